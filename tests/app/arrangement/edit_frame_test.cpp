// The tempo lane, the automation lanes and the track headers in headless
// frames of the whole window, on a real engine: gestures reach the engine as
// commands and the engine's answers show what the lanes drew.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/arrangement/arrangement.h"
#include "app/arrangement/automation_lane.h"
#include "app/arrangement/tempo_lane.h"
#include "app/arrangement/track_headers.h"
#include "app_fixture.h"
#include "engine/commands/command.h"

namespace vornell {
namespace {

using nlohmann::json;

class ArrangeEditFrame : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
    app_->snap = false;
    frame_at(ImVec2(-1, -1), false);
  }
  ArrangeAreas areas() {
    const Project& p = *app_->snapshot();
    return arrange_areas(app_->ui.arrange_rect, tempo_lane_shown(app_->arrange.tempo_lane_mode, p), p.video.has_value());
  }
  std::vector<std::pair<std::string, json>> sent;
  void tap_commands() {
    app_->command_tap = [this](const std::string& n, const json& a) { sent.emplace_back(n, a); };
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& s : sent) n += s.first == name;
    return n;
  }
  std::string add_track(const char* kind) {
    CommandResult r = execute_command(*engine_, "track_add", {{"kind", kind}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value().value("id", "") : "";
  }
};

// The first tempo point dragged up with Alt held moves in tenths of a bpm,
// and the engine then reports the tempo the lane drew.
TEST_F(ArrangeEditFrame, AltTempoDragStepsInTenthsAndLandsWhereTheEngineSaysIt) {
  app_->arrange.tempo_lane_mode = 1;
  frame_at(ImVec2(-1, -1), false);
  tap_commands();
  const Box lane = areas().tempo_lane;
  const TempoPlot plot = tempo_plot(lane.y0, lane.y1);
  const TempoScale scale{105, 135};  // one point at 120
  // The toolkit floors pointer positions: stay on whole pixels.
  const float x = std::floor(areas().lanes.x0 + 1), y = std::floor(bpm_to_y(scale, plot, 120));
  struct Case {
    float up;  // pixels
    bool alt;
  } cases[] = {{1, true}, {2, true}, {10, true}, {10, false}, {3, false}};
  std::vector<double> results;
  for (const Case& c : cases) {
    // Every case starts from 120 again.
    ASSERT_TRUE(execute_command(*engine_, "tempo_point_set", {{"index", 0}, {"bpm", 120}}).ok());
    frame_at(ImVec2(-1, -1), false);
    settle();
    sent.clear();
    if (c.alt) g_.press(GLFW_KEY_LEFT_ALT);
    frame_at(ImVec2(x, y), false);
    frame_at(ImVec2(x, y), true);
    frame_at(ImVec2(x, y - c.up), true);
    frame_at(ImVec2(x, y - c.up), false);
    g_.release_modifiers();
    ASSERT_EQ(count("tempo_point_set"), 1u) << c.up;
    const json& args = sent.back().second;
    EXPECT_EQ(args["index"], 0);
    EXPECT_FALSE(args.contains("qn"));  // the first point never moves
    // The drag's scale is that of the point at 120 as it was pressed.
    const double bpm = *bpm_from_pointer(scale, plot, y - c.up, c.alt);
    const double step = c.alt ? 0.1 : 0.5;
    EXPECT_NEAR(std::remainder(bpm, step), 0, 1e-9);
    EXPECT_NEAR(args["bpm"].get<double>(), bpm, 1e-9) << c.up << " alt " << c.alt;

    settle();
    for (int i = 0; i < 100 && std::abs(displayed_tempo_points(*app_->snapshot())[0].bpm - bpm) > 1e-9; ++i)
      frame_at(ImVec2(-1, -1), false);
    CommandResult got = execute_command(*engine_, "tempo_get", {{"qn", 0}});
    ASSERT_TRUE(got.ok());
    EXPECT_NEAR(got.value()["at"]["bpm"].get<double>(), bpm, 1e-9);
    // The lane shows its point where the engine has it.
    EXPECT_NEAR(displayed_tempo_points(*app_->snapshot())[0].bpm, bpm, 1e-9);
    results.push_back(bpm);
  }
  // With Alt every pixel is its own tenth; without it the steps are halves.
  EXPECT_NE(results[0], results[1]);
  EXPECT_NE(std::remainder(results[0], 0.5), 0);
}

// A pencil stroke of three samples on a volume lane is one command, the
// project then holds the three points, and one undo takes them all away.
TEST_F(ArrangeEditFrame, PencilStrokeIsOneGestureAndOneUndo) {
  const std::string id = add_track("audio");
  ASSERT_TRUE(
      execute_command(*engine_, "automation_lane", {{"target", id}, {"param", "volume"}, {"shown", true}}).ok());
  frame_at(ImVec2(-1, -1), false);
  settle();
  for (int i = 0; i < 100 && app_->snapshot()->tracks.empty(); ++i) frame_at(ImVec2(-1, -1), false);
  ASSERT_EQ(app_->snapshot()->tracks.size(), 1u);
  const ArrangeAreas a = areas();
  const RowMetrics m = row_metrics(*app_->snapshot(), app_->track_h, {});
  const float lane_top = a.lanes.y0 + m.row_offsets[1] - app_->scroll_y - 60;
  ASSERT_LT(lane_top + 60, a.lanes.y1);
  app_->arrange_edit.automation.pencil = true;
  tap_commands();
  const float x0 = a.lanes.x0 + 100;
  frame_at(ImVec2(x0, lane_top + 20), false);
  frame_at(ImVec2(x0, lane_top + 20), true);
  frame_at(ImVec2(x0 + 40, lane_top + 40), true);
  frame_at(ImVec2(x0 + 80, lane_top + 30), true);
  frame_at(ImVec2(x0 + 80, lane_top + 30), false);
  ASSERT_EQ(count("automation_set"), 1u);
  EXPECT_EQ(sent.back().second["mode"], "all");
  EXPECT_EQ(sent.back().second["points"].size(), 3u);
  settle();
  auto volume_points = [&]() -> json {
    CommandResult doc = execute_command(*engine_, "project_get", json::object());
    EXPECT_TRUE(doc.ok());
    for (const json& lane : doc.value()["tracks"][0]["automation"]["lanes"])
      if (lane.value("param", "") == "volume") return lane.value("points", json::array());
    return json::array();
  };
  json pts = volume_points();
  ASSERT_EQ(pts.size(), 3u) << pts.dump();
  // Left to right, the middle one lowest (drawn 20 px further down).
  const double pps = app_->pps;
  EXPECT_NEAR(pts[1].value("t", pts[1].value("time", 0.0)) - pts[0].value("t", pts[0].value("time", 0.0)), 40 / pps,
              1e-4);
  // One undo removes the whole stroke.
  app_->arrange_edit.automation.pencil = false;
  g_.tap(GLFW_KEY_Z, GLFW_MOD_CONTROL);
  frame_at(ImVec2(-1, -1), false);
  g_.release_modifiers();
  settle();
  EXPECT_EQ(volume_points().size(), 0u);
}

// Header chips send the negated value; a click on a header selects its track.
TEST_F(ArrangeEditFrame, HeaderChipsAndSelection) {
  const std::string a = add_track("audio"), b = add_track("audio");
  for (int i = 0; i < 100 && app_->snapshot()->tracks.size() < 2; ++i) frame_at(ImVec2(-1, -1), false);
  ASSERT_EQ(app_->snapshot()->tracks.size(), 2u);
  tap_commands();
  const ArrangeAreas ar = areas();
  const RowMetrics m = row_metrics(*app_->snapshot(), app_->track_h, {});
  const float top = std::floor(ar.lanes.y0 + m.row_offsets[1] - app_->scroll_y);  // second row
  const HeaderLayout h = header_layout(Box{ar.headers.x0, top, ar.headers.x1, top + app_->track_h},
                                       TrackKind::audio, false);
  const ImVec2 mute((h.chips[0].rect.x0 + h.chips[0].rect.x1) / 2, (h.chips[0].rect.y0 + h.chips[0].rect.y1) / 2);
  frame_at(mute, false);
  frame_at(mute, true);
  frame_at(mute, false);
  ASSERT_EQ(count("track_set"), 1u);
  EXPECT_EQ(sent.back().second, (json{{"track", b}, {"mute", true}}));
  // A click on the name area selects; Shift extends to the first track.
  const ImVec2 name(h.name.x0 + 10, (h.name.y0 + h.name.y1) / 2);
  frame_at(name, false);
  frame_at(name, true);
  frame_at(name, false);
  EXPECT_EQ(app_->selection.track, b);
  const ImVec2 first(name.x, name.y - (m.row_offsets[1] - m.row_offsets[0]));
  g_.press(GLFW_KEY_LEFT_SHIFT);
  frame_at(first, false);
  frame_at(first, true);
  frame_at(first, false);
  g_.release_modifiers();
  EXPECT_EQ(app_->selection.track, b);
  EXPECT_EQ(app_->selected_track_ids, (std::vector<std::string>{a, b}));
}


// A stroke on a lane whose track another edit removed meanwhile fails with
// the engine's sentence as an error notice and changes nothing.
TEST_F(ArrangeEditFrame, AStrokeOnAVanishedLaneFailsAndChangesNothing) {
  const std::string id = add_track("audio");
  const std::string other = add_track("audio");
  ASSERT_TRUE(
      execute_command(*engine_, "automation_lane", {{"target", id}, {"param", "volume"}, {"shown", true}}).ok());
  for (int i = 0; i < 100 && (app_->snapshot()->tracks.size() < 2 ||
                              app_->snapshot()->tracks[0].automation.lanes.empty());
       ++i)
    frame_at(ImVec2(-1, -1), false);
  // The stroke the window drew, sent after another edit removed the track
  // (the window still shows it: its reply has not come back yet).
  tap_commands();
  ASSERT_TRUE(execute_command(*engine_, "track_remove", {{"track", id}}).ok());
  const json before = execute_command(*engine_, "project_get", json::object()).value();
  LaneDrag stroke;
  stroke.kind = LaneDragKind::draw_start;
  stroke.target = id, stroke.key = "volume";
  lane_draw_sample(stroke, 1, -6, false, 100);
  lane_draw_sample(stroke, 2, 0, false, 100);
  const json args = lane_points_args(id, "volume", *lane_drag_result(stroke));
  app_->send_command("automation_set", args);
  ASSERT_EQ(count("automation_set"), 1u);
  settle();
  ASSERT_TRUE(app_->notice);
  EXPECT_TRUE(app_->notice->is_error);
  CommandResult direct = execute_command(*engine_, "automation_set", args);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(app_->notice->text, direct.error());
  const json after = execute_command(*engine_, "project_get", json::object()).value();
  EXPECT_EQ(after["tracks"], before["tracks"]);
  EXPECT_EQ(after["tracks"].size(), 1u);
  EXPECT_EQ(after["tracks"][0].value("id", ""), other);
}


// A double-click on the marker strip adds a section there; dragging its
// start moves it (snapped off), and a click on it seeks.
TEST_F(ArrangeEditFrame, MarkerStripAddsMovesAndSeeks) {
  tap_commands();
  const Box strip = areas().marker_strip;
  const float y = std::floor((strip.y0 + strip.y1) / 2);
  const float x = std::floor(areas().lanes.x0 + 2 * app_->pps);  // 2 s
  for (int i = 0; i < 2; ++i) {
    frame_at(ImVec2(x, y), false);
    frame_at(ImVec2(x, y), true);
  }
  frame_at(ImVec2(x, y), false);
  ASSERT_EQ(count("marker_add"), 1u);
  EXPECT_EQ(sent.back().second["name"], "Section 1");
  EXPECT_NEAR(sent.back().second["time"].get<double>(), (x - areas().lanes.x0) / app_->pps, 1e-6);
  settle();
  for (int i = 0; i < 100 && app_->snapshot()->markers.empty(); ++i) frame_at(ImVec2(-1, -1), false);
  ASSERT_EQ(app_->snapshot()->markers.size(), 1u);
  const double start = app_->snapshot()->markers[0].time;
  // Drag the section's start 58 px (one second) to the right.
  const float hx = std::floor(areas().lanes.x0 + float(start * app_->pps)) + 4;
  sent.clear();
  frame_at(ImVec2(hx, y), false);
  frame_at(ImVec2(hx, y), true);
  for (int i = 1; i <= 4; ++i) frame_at(ImVec2(hx + 14.5f * float(i), y), true);
  frame_at(ImVec2(hx + 58, y), false);
  ASSERT_EQ(count("marker_set"), 1u);
  EXPECT_EQ(count("transport_seek"), 0u);  // a drag is no click
  EXPECT_NEAR(sent.back().second["time"].get<double>(), start + 58 / app_->pps, 1e-4);
  settle();
  for (int i = 0; i < 100 && std::abs(app_->snapshot()->markers[0].time - start) < 1e-9; ++i)
    frame_at(ImVec2(-1, -1), false);
  const double moved = app_->snapshot()->markers[0].time;
  EXPECT_NEAR(moved, start + 58 / app_->pps, 1e-4);
  // A plain click on it seeks there.
  sent.clear();
  const float cx = std::floor(areas().lanes.x0 + float(moved * app_->pps)) + 4;
  frame_at(ImVec2(cx, y), false);
  frame_at(ImVec2(cx, y), true);
  frame_at(ImVec2(cx, y), false);
  ASSERT_EQ(count("transport_seek"), 1u);
  EXPECT_DOUBLE_EQ(sent.back().second["time"].get<double>(), moved);
}

}  // namespace
}  // namespace vornell
