// The arrangement's geometry: bands, the time mapping, row tops, zoom to fit,
// zoom about the pointer, the vertical clamp and following the playhead.
#include <gtest/gtest.h>

#include "app/arrangement/timeline.h"
#include "engine/model/project.h"

namespace vornell {
namespace {

Project project_with_tracks(size_t n) {
  Project p;
  for (size_t i = 0; i < n; ++i) {
    Track t;
    t.id = "trk_" + std::to_string(i);
    p.tracks.push_back(t);
  }
  return p;
}

TEST(Timeline, TimeAndXAreInverseAndShareTheLanesLeftEdge) {
  TimelineView v{Box{304, 100, 1304, 700}, 10.0, 50.0};
  EXPECT_FLOAT_EQ(v.x_of(10.0), 304.0f);
  EXPECT_FLOAT_EQ(v.x_of(12.0), 404.0f);
  EXPECT_DOUBLE_EQ(v.time_at(404.0f), 12.0);
  // Far into a long song the product keeps its precision before the addition.
  TimelineView far{Box{304, 0, 1304, 10}, 36000.0, 4000.0};
  EXPECT_FLOAT_EQ(far.x_of(36000.25), 1304.0f);
}

TEST(Timeline, BandsOfTheArrangement) {
  Box a{0, 50, 1200, 650};
  ArrangeAreas plain = arrange_areas(a, false, false);
  EXPECT_EQ(plain.corner, (Box{0, 50, 304, 80}));
  EXPECT_EQ(plain.ruler, (Box{304, 50, 1200, 80}));
  EXPECT_EQ(plain.marker_strip, (Box{0, 80, 1200, 98}));
  EXPECT_EQ(plain.lanes, (Box{304, 98, 1200, 650}));
  EXPECT_EQ(plain.headers, (Box{0, 98, 304, 650}));
  ArrangeAreas full = arrange_areas(a, true, true);
  EXPECT_EQ(full.tempo_lane, (Box{0, 80, 1200, 134}));
  EXPECT_EQ(full.video_lane, (Box{0, 152, 1200, 198}));
  EXPECT_FLOAT_EQ(full.lanes.y0, 198.0f);
}

TEST(Timeline, TempoLaneShowsByModeAndTheProjectsTempoTrack) {
  Project p;
  EXPECT_FALSE(tempo_lane_shown(2, p));
  EXPECT_TRUE(tempo_lane_shown(1, p));
  p.tempo.sigs.push_back(SigPoint{4, {3, 4}});
  EXPECT_TRUE(tempo_lane_shown(2, p));
  EXPECT_FALSE(tempo_lane_shown(0, p));
}

TEST(RowLayout, OffsetsGrowWithShownAutomationAndTakeLanes) {
  Project p = project_with_tracks(3);
  EXPECT_EQ(automation_lane_offsets(p), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(track_row_tops(0, 3, 68, take_lane_offsets(p, {}), automation_lane_offsets(p)),
            (std::vector<float>{0, 68, 136, 204}));
  Lane shown;
  shown.shown = true;
  Lane hidden;
  p.tracks[0].automation.lanes = {shown, hidden, shown};
  EXPECT_EQ(automation_lane_offsets(p), (std::vector<float>{0, 120, 120, 120}));
  // Take lanes of a comped clip with 2 takes on the second track: 22 + 72.
  Clip c;
  c.takes = TakeGroup{};
  c.takes->takes.resize(2);
  p.tracks[1].clips.push_back(c);
  EXPECT_EQ(take_lane_offsets(p, {"trk_1"}), (std::vector<float>{0, 0, 94, 94}));
  EXPECT_EQ(take_lane_offsets(p, {}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_TRUE(track_row_tops(3, 2, 68, {}, {}).empty());
  RowMetrics m = row_metrics(p, 50, {"trk_1"});
  EXPECT_EQ(m.row_offsets, (std::vector<float>{0, 170, 314, 364}));
  EXPECT_FLOAT_EQ(m.content_height, 364 + 44);
  p.master.automation.lanes = {shown, shown};
  EXPECT_FLOAT_EQ(row_metrics(p, 50, {}).content_height, 270 + 44 + 22 + 120);

  RowLayout rows;
  rows.row_offsets = {0, 50, 100};
  rows.rect = Box{304, 100, 1000, 600};
  rows.scroll_y = 20;
  EXPECT_FLOAT_EQ(rows.row_top(1), 130.0f);
  EXPECT_FLOAT_EQ(rows.row_top(9), 180.0f);  // past the end: the bottom of the last row
  EXPECT_EQ(rows.lane_row_at(131, 30), std::optional<size_t>(1));
  EXPECT_EQ(rows.lane_row_at(165, 30), std::nullopt);  // below the main lane of row 1
}

TEST(ViewRules, ZoomToFit) {
  struct Case {
    const char* what;
    float width;
    double end;
    bool pending_after;
    double pps_after;
  } cases[] = {
      {"clips ending at 20 s fill the lanes", 1028, 20.0, false, 50.0},
      {"clips within the first second leave the view", 1028, 0.9, false, 77.0},
      {"a narrow lane keeps the request", 50, 20.0, true, 77.0},
      {"a tiny end is clamped to the most zoom", 1028, 1.1, false, 909.0909090909},
  };
  for (const Case& c : cases) {
    ViewState v{77.0, 5.0, 0, true};
    zoom_to_fit(v, c.width, c.end);
    EXPECT_EQ(v.fit_pending, c.pending_after) << c.what;
    EXPECT_NEAR(v.pps, c.pps_after, 1e-6) << c.what;
  }
  ViewState far{77.0, 5.0, 0, true};
  zoom_to_fit(far, 1028, 1e6);
  EXPECT_DOUBLE_EQ(far.pps, 3.0);
  EXPECT_DOUBLE_EQ(far.scroll_x, 0.0);
}

TEST(ViewRules, ZoomKeepsTheTimeUnderThePointerAndStopsAt4000) {
  const Box arrange{0, 0, 1304, 600};
  const ArrangeAreas areas = arrange_areas(arrange, false, false);
  ViewState v{100.0, 10.0, 0, false};
  ScrollInput in;
  in.pointer_x = 804;
  in.pointer_y = 300;
  in.zoom = 2;
  const double before = 10.0 + 500.0 / 100.0;
  apply_zoom_scroll(v, in, areas, arrange);
  EXPECT_DOUBLE_EQ(v.pps, 200.0);
  EXPECT_NEAR(v.scroll_x + 500.0 / v.pps, before, 1e-9);
  in.zoom = 100;
  apply_zoom_scroll(v, in, areas, arrange);
  EXPECT_DOUBLE_EQ(v.pps, 4000.0);
  EXPECT_NEAR(v.scroll_x + 500.0 / v.pps, before, 1e-9);
  // Scrolling left past the start stops at 0; over the headers only rows scroll.
  in.zoom = 1;
  in.dx = 1e9;
  apply_zoom_scroll(v, in, areas, arrange);
  EXPECT_DOUBLE_EQ(v.scroll_x, 0.0);
  ScrollInput head;
  head.pointer_x = 100;
  head.pointer_y = 300;
  head.dx = -500;
  head.dy = -30;
  head.zoom = 3;
  apply_zoom_scroll(v, head, areas, arrange);
  EXPECT_DOUBLE_EQ(v.scroll_x, 0.0);
  EXPECT_DOUBLE_EQ(v.pps, 4000.0);
  EXPECT_FLOAT_EQ(v.scroll_y, 30.0f);
}

TEST(ViewRules, VerticalClampAndFollowingThePlayhead) {
  EXPECT_FLOAT_EQ(clamp_scroll_y(50, 300, 400), 0.0f);  // rows shorter than the view
  EXPECT_FLOAT_EQ(clamp_scroll_y(700, 1000, 400), 600.0f);
  EXPECT_FLOAT_EQ(clamp_scroll_y(500, 1000, 400), 500.0f);
  EXPECT_FLOAT_EQ(clamp_scroll_y(-5, 1000, 400), 0.0f);
  // 1000 px at 100 px/s: 10 s visible; past 9.7 s the page jumps, 0.8 s before.
  EXPECT_DOUBLE_EQ(follow_playhead(0, 9.6, 100, 1000), 0.0);
  EXPECT_DOUBLE_EQ(follow_playhead(0, 9.8, 100, 1000), 9.0);
  EXPECT_DOUBLE_EQ(follow_playhead(20, 3, 100, 1000), 2.2);
  EXPECT_DOUBLE_EQ(follow_playhead(20, 0.1, 100, 1000), 0.0);
}

}  // namespace
}  // namespace vornell
