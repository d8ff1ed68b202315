// The clip lanes inside the App, driven by pointer frames: a click selects a
// clip, a double-click on an instrument row makes a one-bar clip, a drag
// sends its move, Escape puts the cut tool away.
#include <gtest/gtest.h>

#include "app/arrangement/timeline.h"
#include "app/snapshot_lookups.h"
#include "app_fixture.h"
#include "engine/commands/transaction.h"

namespace vornell {
namespace {

using json = nlohmann::json;

class Lanes : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
    track_ = (*execute_command(*engine_, "track_add", {{"kind", "instrument"}}))["id"];
    json notes = json::array({{{"pitch", 60}, {"start", 0}, {"length", 1}}});
    clip_ = (*execute_command(*engine_, "midi_clip_create", {{"track", track_}, {"start", 0}, {"length", 2}, {"notes", notes}}))["id"];
    app_->command_tap = [this](const std::string& name, const json& args) { sent_.emplace_back(name, args); };
    frame();
    frame();
    const Box a = app_->ui.arrange_rect;
    lanes_ = arrange_areas(a, false, false).lanes;
  }
  ImVec2 at(double t, float row_y) const {
    return ImVec2(lanes_.x0 + static_cast<float>((t - app_->scroll_x) * app_->pps), lanes_.y0 + row_y);
  }
  void click(ImVec2 p) {
    frame_at(p, false);
    frame_at(p, true);
    frame_at(p, false);
  }
  std::string track_, clip_;
  Box lanes_;
  std::vector<std::pair<std::string, json>> sent_;
};

TEST_F(Lanes, ClicksSelectAndADoubleClickOnAnInstrumentRowMakesABar) {
  click(at(1.0, 40));
  EXPECT_EQ(app_->selection.clip, std::optional<std::string>(clip_));
  EXPECT_EQ(app_->selection.track, std::optional<std::string>(track_));
  // Empty space of the row: the clip selection goes, the track stays.
  click(at(3.0, 40));
  EXPECT_FALSE(app_->selection.clip);
  EXPECT_EQ(app_->selection.track, std::optional<std::string>(track_));
  // A double-click 5.3 s in at 120 bpm: a clip on the bar from 4 s, 2 s long.
  const ImVec2 p = at(5.3, 40);
  click(p);
  frame_at(p, true);
  frame_at(p, false);
  settle();
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_.back().first, "midi_clip_create");
  EXPECT_EQ(sent_.back().second, (json{{"track", track_}, {"start", 4.0}, {"length", 2.0}}));
  frame();
  ASSERT_EQ(app_->snapshot()->tracks[0].clips.size(), 2u);
  EXPECT_EQ(app_->selection.clip, std::optional<std::string>(app_->snapshot()->tracks[0].clips[1].id));
}

TEST_F(Lanes, ADragSendsOneMoveAndTheGhostHoldsUntilTheNextState) {
  const ImVec2 from = at(1.0, 40);
  frame_at(from, false);
  frame_at(from, true);
  for (int dx = 10; dx <= 58; dx += 12) frame_at(ImVec2(from.x + static_cast<float>(dx), from.y), true);
  frame_at(ImVec2(from.x + 58, from.y), true);
  frame_at(ImVec2(from.x + 58, from.y), false);
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_.back().first, "clip_move");
  EXPECT_EQ(sent_.back().second, (json{{"clip", clip_}, {"start", 1.0}}));
  EXPECT_TRUE(app_->arrange.clip_drop_ghost);
  settle();
  frame();
  EXPECT_FALSE(app_->arrange.clip_drop_ghost);
  EXPECT_DOUBLE_EQ(app_->snapshot()->tracks[0].clips[0].start, 1.0);
}

TEST_F(Lanes, TheRulerSeeksOnTheGridAndTheLoopBandMovesTheLoop) {
  const Box a = app_->ui.arrange_rect;
  auto ruler_at = [&](double t, float y) {
    return ImVec2(lanes_.x0 + static_cast<float>((t - app_->scroll_x) * app_->pps), a.y0 + y);
  };
  // At 58 px/s the automatic grid is an eighth note: 3.3 s seeks to 3.25 s.
  click(ruler_at(3.3, 22));
  ASSERT_FALSE(sent_.empty());
  EXPECT_EQ(sent_.back(), (std::pair<std::string, json>{"transport_seek", json{{"time", 3.25}}}));
  // The default loop (0 .. 8 s, off) dragged by its inside 2 s later: moved,
  // the same length, and turned on.
  sent_.clear();
  const ImVec2 from = ruler_at(2.0, 5);
  frame_at(from, false);
  frame_at(from, true);
  for (int dx = 20; dx <= 116; dx += 24) frame_at(ImVec2(from.x + static_cast<float>(dx), from.y), true);
  frame_at(ImVec2(from.x + 116, from.y), true);
  frame_at(ImVec2(from.x + 116, from.y), false);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_.back().first, "transport_set");
  EXPECT_EQ(sent_.back().second, (json{{"loop_start", 2.0}, {"loop_end", 10.0}, {"loop_enabled", true}}));
}

TEST_F(Lanes, EscapePutsTheCutToolAway) {
  app_->acts.cut_tool_active = true;
  frame();
  EXPECT_TRUE(app_->acts.cut_tool_active);
  g_.tap(GLFW_KEY_ESCAPE);
  frame();
  EXPECT_FALSE(app_->acts.cut_tool_active);
}

}  // namespace
}  // namespace vornell
