// The window's state files: what ux.json restores, and files that cannot be
// read set aside with the defaults used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/state_files.h"
#include "app/ux_state.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(SoundPrefsFile, TextListsKeepOnlyTexts) {
  SoundPrefs p = read_sound_prefs(json{{"favorites", {"kick", 2}}, {"folders", "/x"}});
  EXPECT_EQ(p.favorites, (std::vector<std::string>{"kick"}));
  EXPECT_TRUE(p.folders.empty());
}

class StateFiles : public testing_support::AppFixture {
 protected:
  StateFiles() { start_in_setup_ = false; }
  void write(const char* name, const std::string& text) { std::ofstream(settings_ / name) << text; }
};

TEST_F(StateFiles, UnreadableFilesAreSetAsideAndTheWriteKeepsFiveKeys) {
  write("ux.json", "{ broken");
  write("sounds.json", R"({"favorites": ["kick", "snare"], "folders": ["/samples"]})");
  auto app = App::create(engine_, g_.gui, LaunchOptions{}, DemoIds{});
  EXPECT_FALSE(app->ui.news_seen);
  EXPECT_TRUE(app->ui.audition);
  EXPECT_FALSE(fs::exists(settings_ / "ux.json"));
  EXPECT_TRUE(fs::exists(settings_ / "ux.json.unreadable"));
  EXPECT_EQ(app->sound_prefs.favorites, (std::vector<std::string>{"kick", "snare"}));
  EXPECT_EQ(app->preset_root, settings_ / "presets");

  app->ui.news_seen = true;
  app->ui.picker_recent = {"Piano"};
  save_ux_state(*app);
  app.reset();
  std::ifstream in(settings_ / "ux.json");
  json written = json::parse(in);
  EXPECT_EQ(written.size(), 5u);
  EXPECT_EQ(written["news_seen"], "0.3-create");
  // No temporary file is left beside it.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(settings_)) files += e.path().filename().string().rfind(".ux.json", 0) == 0;
  EXPECT_EQ(files, 0u);

  write("ux.json", R"({"news_seen": "0.3-create", "sounds_open": true, "extra": 1})");
  app = App::create(engine_, g_.gui, LaunchOptions{}, DemoIds{});
  EXPECT_TRUE(app->ui.news_seen);
  EXPECT_TRUE(app->sounds);
  app.reset();

  // A capture run reads none of them and writes nothing back.
  LaunchOptions capture;
  capture.screenshot = (dir_ / "shot.png").string();
  app = App::create(engine_, g_.gui, capture, DemoIds{});
  EXPECT_FALSE(app->ui.news_seen);
  EXPECT_FALSE(app->ui.ux_path);
  save_ux_state(*app);
}

}  // namespace
}  // namespace vornell
