// ux.json: reading with defaults, the compact byte-ordered text, pruning,
// and the App applying and saving its per-project layouts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/app_actions.h"
#include "app/layout.h"
#include "app/layout_math.h"
#include "app/ux_state.h"
#include "app_fixture.h"
#include "child_process.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-ux-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path dir_;
};

using UxFile = TempDir;

TEST_F(UxFile, MissingOrDamagedFilesGiveEveryDefault) {
  for (const char* text : {"", "not json", "[1,2]", "{\"audition\": \"yes\", \"news_seen\": \"0.2-old\"}",
                           "{\"news_seen\": 3}", "{\"news_seen\": null, \"layouts\": []}"}) {
    write(dir_ / "ux.json", text);
    UxState s = read_ux_state(dir_ / "ux.json");
    EXPECT_TRUE(s.audition) << text;
    EXPECT_FALSE(s.news_seen) << text;
    EXPECT_FALSE(s.sounds_open) << text;
    EXPECT_TRUE(s.recent.empty()) << text;
    EXPECT_EQ(s.layouts, json::object()) << text;
  }
  UxState none = read_ux_state(dir_ / "nothing.json");
  EXPECT_TRUE(none.audition);
}

TEST_F(UxFile, KeysOfTheRightTypeAreTaken) {
  write(dir_ / "ux.json",
        R"({"audition":false,"news_seen":"0.3-create","recent":["synth",4,"drums"],"sounds_open":true,)"
        R"("layouts":{"untitled":{"left_w":300}}})");
  UxState s = read_ux_state(dir_ / "ux.json");
  EXPECT_FALSE(s.audition);
  EXPECT_TRUE(s.news_seen);
  EXPECT_EQ(s.recent, (std::vector<std::string>{"synth", "drums"}));
  EXPECT_TRUE(s.sounds_open);
  EXPECT_EQ(s.layouts["untitled"]["left_w"], 300);
}

TEST_F(UxFile, TextIsCompactWithKeysInByteOrder) {
  UxState s;
  s.layouts = {{"untitled", {{"tab", "mixer"}, {"left_w", 326.0}}}};
  s.news_seen = true;
  s.recent = {"a"};
  EXPECT_EQ(ux_state_text(s),
            R"({"audition":true,"layouts":{"untitled":{"left_w":326.0,"tab":"mixer"}},"news_seen":"0.3-create",)"
            R"("recent":["a"],"sounds_open":false})");
}

TEST_F(UxFile, LayoutsOfGoneFoldersArePrunedAndTheOldestDropBeyondTheCap) {
  fs::create_directories(dir_ / "kept");
  json layouts = {{"untitled", json::object()},
                  {(dir_ / "kept").string(), json::object()},
                  {(dir_ / "gone").string(), json::object()}};
  std::vector<std::string> order = {(dir_ / "gone").string(), "untitled", (dir_ / "kept").string()};
  prune_layouts(layouts, order);
  EXPECT_FALSE(layouts.contains((dir_ / "gone").string()));
  EXPECT_EQ(order, (std::vector<std::string>{"untitled", (dir_ / "kept").string()}));
  prune_layouts(layouts, order, 1);
  EXPECT_EQ(layouts.size(), 1u);
  EXPECT_TRUE(layouts.contains((dir_ / "kept").string()));
}

class UxApp : public testing_support::AppFixture {
 protected:
  UxApp() { start_in_setup_ = false; }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string ux_text() { return testing_support::slurp(settings_ / "ux.json"); }
};

TEST_F(UxApp, AStoredLayoutIsAppliedKeyByKey) {
  write(settings_ / "ux.json", R"({"layouts":{"untitled":{"left_w":9999,"tab":"reference","pps":50}}})");
  start();
  app_->ui.mix_inserts = app_->ui.mix_sends = app_->ui.mix_io = false;
  app_->scroll_x = 12;
  frame();
  EXPECT_FLOAT_EQ(app_->left_w, 520);
  EXPECT_EQ(app_->tab, 3);
  EXPECT_DOUBLE_EQ(app_->pps, 50);
  EXPECT_DOUBLE_EQ(app_->scroll_x, 0);
  EXPECT_TRUE(app_->ui.mix_inserts);
  EXPECT_TRUE(app_->ui.mix_sends);
  EXPECT_TRUE(app_->ui.mix_io);
  EXPECT_FALSE(app_->ui.header_inserts_hidden);
}

TEST_F(UxApp, StoredValuesOfTheWrongTypeOrRangeAreIgnoredOrClamped) {
  start();
  struct Case {
    json stored;
    float want_left;
    double want_pps;
  } cases[] = {
      {{{"left_w", 100}}, 280, 58},
      {{{"left_w", "wide"}}, 326, 58},
      {{{"scroll_x", 40}}, 326, 58},  // scroll without zoom is not read
      {{{"pps", 1e9}, {"scroll_x", -5}}, 326, 4000},
  };
  for (const Case& c : cases) {
    app_->left_w = 326;
    app_->pps = 58;
    app_->scroll_x = 7;
    app_->lower_full = true;
    apply_ui_layout(*app_, c.stored);
    EXPECT_FLOAT_EQ(app_->left_w, c.want_left) << c.stored;
    EXPECT_DOUBLE_EQ(app_->pps, c.want_pps) << c.stored;
    EXPECT_DOUBLE_EQ(app_->scroll_x, c.stored.contains("pps") ? 0.0 : 7.0) << c.stored;
    EXPECT_FALSE(app_->lower_full) << c.stored;
  }
  json full = current_ui_layout(*app_);
  EXPECT_EQ(full.size(), 19u);
  app_->left_w = NAN;
  EXPECT_TRUE(current_ui_layout(*app_)["left_w"].is_null());
}

TEST_F(UxApp, AChangeIsSavedOnlyAfterTheDelayOnceThePointerIsUp) {
  start();
  frame();
  ASSERT_FALSE(fs::exists(settings_ / "ux.json"));
  run_layout_action(*app_, "lower_fold");
  for (int i = 0; i < 30; ++i) frame(0.1, true);  // 3 s with a button held
  EXPECT_FALSE(fs::exists(settings_ / "ux.json"));
  frame(0.1);
  std::string text = ux_text();
  json doc = json::parse(text);
  EXPECT_TRUE(doc["layouts"]["untitled"]["lower_collapsed"].get<bool>());
  EXPECT_EQ(text.find(' '), std::string::npos);
  // A second change: nothing before 1.2 s, saved after.
  run_layout_action(*app_, "lower_fold");
  frame(0.5);
  EXPECT_EQ(ux_text(), text);
  frame(0.5);
  frame(0.3);
  EXPECT_FALSE(json::parse(ux_text())["layouts"]["untitled"]["lower_collapsed"].get<bool>());
}

// The strip's three buttons run their named actions: the sounds panel,
// the palette and the shortcuts overlay.
TEST_F(UxApp, TheStatusStripButtonsRunTheirActions) {
  start();
  auto click = [&](float x) {
    const float y = ImGui::GetIO().DisplaySize.y - layout_size::kStatus / 2;
    frame_at(ImVec2(x, y), false);
    frame_at(ImVec2(x, y), true);
    frame_at(ImVec2(x, y), false);
  };
  frame_at(ImVec2(-1, -1), false);
  ASSERT_FALSE(app_->sounds);
  click(17);
  EXPECT_TRUE(app_->sounds);
  EXPECT_TRUE(json::parse(ux_text())["sounds_open"].get<bool>());
  ASSERT_FALSE(app_->keys_overlay);
  click(65);
  EXPECT_TRUE(app_->keys_overlay);
  ASSERT_FALSE(app_->palette_open);
  click(41);
  EXPECT_TRUE(app_->palette_open);
}

TEST_F(UxApp, DraggingTheLowerSplitterResizesTheDockAndIsSaved) {
  start();
  auto at = [&](float x, float y, bool down, double dt = 1.0 / 60.0) { frame_at(ImVec2(x, y), down, dt); };
  at(-1, -1, false);
  const float edge = app_->ui.arrange_rect.y1;
  const float before = app_->lower_h;
  at(600, edge, false);
  at(600, edge, true);
  for (int i = 1; i <= 10; ++i) at(600, edge - 10.0f * i, true);
  EXPECT_FLOAT_EQ(app_->lower_h, before + 100);
  EXPECT_FALSE(fs::exists(settings_ / "ux.json"));
  at(600, edge - 100, false);
  at(600, edge - 100, false, 1.0);
  at(600, edge - 100, false, 0.3);
  ASSERT_TRUE(fs::exists(settings_ / "ux.json"));
  EXPECT_EQ(json::parse(ux_text())["layouts"]["untitled"]["lower_h"], before + 100);
  EXPECT_FLOAT_EQ(app_->ui.arrange_rect.y1, edge - 100);
}

TEST_F(UxApp, PanelActionsAndTheSqueezedRail) {
  start();
  frame();
  // The inspector action on a dock with room toggles the column; on a
  // cramped one it switches the overlay and unfolds the dock.
  app_->inspector = true;
  app_->ui.inspector_cramped = false;
  run_layout_action(*app_, "inspector");
  EXPECT_FALSE(app_->inspector);
  app_->ui.inspector_cramped = true;
  app_->lower_collapsed = true;
  run_layout_action(*app_, "inspector");
  EXPECT_TRUE(app_->inspector);
  EXPECT_TRUE(app_->ui.inspector_overlay);
  EXPECT_FALSE(app_->lower_collapsed);
  run_layout_action(*app_, "inspector");
  EXPECT_FALSE(app_->ui.inspector_overlay);
  EXPECT_TRUE(app_->ui.layout_dirty);
  // Folding and full height exclude each other.
  run_layout_action(*app_, "lower_full");
  run_layout_action(*app_, "lower_fold");
  EXPECT_TRUE(app_->lower_collapsed);
  EXPECT_FALSE(app_->lower_full);

  // A 1000-wide window with both side panels at their widest: the rail.
  app_->lower_collapsed = false;
  g_.resize(1000, 1000);
  app_->ui.files_open = true;
  app_->left_w = 520;
  app_->assistant = true;
  app_->rail = false;
  app_->right_w = 640;
  frame();
  EXPECT_TRUE(app_->ui.assistant_squeezed);
  EXPECT_FLOAT_EQ(app_->ui.arrange_rect.width(), 676);
  // Its open button closes the left panel and gives the column its room.
  const float top = app_->menu_bar_height + 50;
  const ImVec2 open(1000 - 44 + 22, top + 23);
  ImGui::SetCurrentContext(g_.context());
  ImGui::GetIO().MousePos = open;
  frame();
  frame(1.0 / 60.0, true);
  frame();
  EXPECT_FALSE(app_->ui.files_open);
  EXPECT_FALSE(app_->sounds);
  frame();
  EXPECT_FALSE(app_->ui.assistant_squeezed);
  EXPECT_FLOAT_EQ(app_->ui.arrange_rect.width(), 1000 - 400);
}

TEST_F(UxApp, TogglingTheSoundsPanelKeepsTheOtherKeys) {
  write(settings_ / "ux.json", R"({"audition":false,"recent":["x"],"news_seen":"0.3-create"})");
  start();
  frame();
  run_app_action(*app_, "sounds");
  json doc = json::parse(ux_text());
  EXPECT_TRUE(doc["sounds_open"].get<bool>());
  EXPECT_FALSE(doc["audition"].get<bool>());
  EXPECT_EQ(doc["recent"], json::array({"x"}));
  EXPECT_EQ(doc["news_seen"], "0.3-create");
}

}  // namespace
}  // namespace vornell
