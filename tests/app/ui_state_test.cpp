// The window's state files: what ux.json restores, and files that cannot be
// read set aside with the defaults used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(UxState, EachKeyRestoresOrFallsBack) {
  struct Case {
    const char* what;
    json file;
    bool news, sounds_open, audition;
    std::vector<std::string> recent;
    json layouts;
  } cases[] = {
      {"an array", json::array(), false, false, true, {}, json::object()},
      {"a text", json("x"), false, false, true, {}, json::object()},
      {"everything set", json{{"news_seen", "0.3-create"}, {"sounds_open", true}, {"audition", false},
                              {"recent", {"Piano"}}, {"layouts", {{"Mix", {{"tab", 1}}}}}},
       true, true, false, {"Piano"}, json{{"Mix", {{"tab", 1}}}}},
      {"an older note", json{{"news_seen", "0.2-mix"}}, false, false, true, {}, json::object()},
      {"the note in other case", json{{"news_seen", "0.3-CREATE"}}, false, false, true, {}, json::object()},
      {"recent with odd elements", json{{"recent", {"A", 3, nullptr, "B"}}}, false, false, true, {"A", "B"},
       json::object()},
      {"layouts as an array", json{{"layouts", json::array({1})}}, false, false, true, {}, json::object()},
      {"sounds_open as text", json{{"sounds_open", "true"}}, false, false, true, {}, json::object()},
  };
  for (const Case& c : cases) {
    UxState s = read_ux_state(c.file);
    EXPECT_EQ(s.news_seen, c.news) << c.what;
    EXPECT_EQ(s.sounds_open, c.sounds_open) << c.what;
    EXPECT_EQ(s.audition, c.audition) << c.what;
    EXPECT_EQ(s.picker_recent, c.recent) << c.what;
    EXPECT_EQ(s.layouts, c.layouts) << c.what;
  }
  SoundPrefs p = read_sound_prefs(json{{"favorites", {"kick", 2}}, {"folders", "/x"}});
  EXPECT_EQ(p.favorites, (std::vector<std::string>{"kick"}));
  EXPECT_TRUE(p.folders.empty());
}

class StateFiles : public testing_support::AppTest {
 protected:
  void write(const char* name, const std::string& text) { std::ofstream(settings_ / name) << text; }
};

TEST_F(StateFiles, UnreadableFilesAreSetAsideAndTheWriteKeepsFiveKeys) {
  write("ux.json", "{ broken");
  write("sounds.json", R"({"favorites": ["kick", "snare"], "folders": ["/samples"]})");
  auto app = App::create(engine_, g_.gui, LaunchOptions{}, DemoIds{});
  EXPECT_FALSE(app->news_seen);
  EXPECT_TRUE(app->audition);
  EXPECT_FALSE(fs::exists(settings_ / "ux.json"));
  EXPECT_TRUE(fs::exists(settings_ / "ux.json.unreadable"));
  EXPECT_EQ(app->sound_prefs.favorites, (std::vector<std::string>{"kick", "snare"}));
  EXPECT_EQ(app->preset_root, settings_ / "presets");

  app->news_seen = true;
  app->picker_recent = {"Piano"};
  app->save_ux_state();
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
  EXPECT_TRUE(app->news_seen);
  EXPECT_TRUE(app->sounds);
  app.reset();

  // A capture run reads none of them and writes nothing back.
  LaunchOptions capture;
  capture.screenshot = (dir_ / "shot.png").string();
  app = App::create(engine_, g_.gui, capture, DemoIds{});
  EXPECT_FALSE(app->news_seen);
  EXPECT_FALSE(app->ux_path);
  app->save_ux_state();
}

}  // namespace
}  // namespace vornell
