// The tempo lane's plain parts: its scale, pointer heights to bpm steps,
// point drags and the commands they make, texts and meter flag targets.
#include <gtest/gtest.h>

#include <cmath>

#include "app/arrangement/tempo_lane.h"

namespace vornell {
namespace {

TEST(TempoLane, ScaleIsPaddedInStepsOfFiveAndNeverUnder20) {
  struct Case {
    std::vector<double> bpms;
    double low, high;
  } cases[] = {{{120}, 105, 135}, {{90, 150}, 75, 165}, {{25}, 20, 40}, {{60, 200}, 25, 235}};
  for (const Case& c : cases) {
    std::vector<TempoPoint> pts;
    for (double b : c.bpms) pts.push_back({0, b, false});
    TempoScale s = tempo_scale(pts);
    EXPECT_DOUBLE_EQ(s.low, c.low) << c.bpms[0];
    EXPECT_DOUBLE_EQ(s.high, c.high) << c.bpms[0];
  }
}

TEST(TempoLane, PointerHeightGivesHalfBpmStepsOrTenthsWithAlt) {
  const TempoScale s{105, 135};
  const TempoPlot p = tempo_plot(0, 54);  // 13..48, 35 px for 30 bpm
  EXPECT_FLOAT_EQ(bpm_to_y(s, p, 120), 30.5f);
  struct Case {
    float y;
    bool fine;
    double bpm;
  } cases[] = {
      {30.5f, false, 120},   {30.5f, true, 120},
      {30.0f, false, 120.5},  // 120.43 → 120.5
      {30.0f, true, 120.4},   // 120.43 → 120.4
      {29.0f, false, 121.5},  // 121.29 → 121.5
      {29.0f, true, 121.3},
      {-5000, false, 400},    // far above the plot: at most 400
      {5000, true, 20},       // far below: at least 20
  };
  for (const Case& c : cases) {
    std::optional<double> got = bpm_from_pointer(s, p, c.y, c.fine);
    ASSERT_TRUE(got) << c.y;
    EXPECT_NEAR(*got, c.bpm, 1e-9) << c.y << " fine " << c.fine;
    // Every value is on its step.
    const double step = c.fine ? 0.1 : 0.5;
    EXPECT_NEAR(std::remainder(*got, step), 0, 1e-9);
  }
  EXPECT_FALSE(bpm_from_pointer(s, p, NAN, false));
}

TEST(TempoLane, DragOfTheFirstPointSendsOnlyItsBpm) {
  std::vector<TempoPoint> pts{{0, 120, false}, {8, 140, true}};
  TempoPointDrag d{0, 0, 120, TempoPointDrag::unchanged};
  update_tempo_drag(d, pts, 3.7, 121.3);
  EXPECT_DOUBLE_EQ(d.beat, 0);
  std::optional<nlohmann::json> args = finish_tempo_drag(d);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (nlohmann::json{{"index", 0}, {"bpm", 121.3}}));
  EXPECT_FALSE(d.active());
}

TEST(TempoLane, DragStaysAQuarterBeatInsideItsNeighbours) {
  std::vector<TempoPoint> pts{{0, 120, false}, {4, 130, false}, {8, 140, false}, {8.3, 100, false}};
  EXPECT_DOUBLE_EQ(clamp_drag_beat(pts, 1, 100), 7.75);
  EXPECT_DOUBLE_EQ(clamp_drag_beat(pts, 1, -3), 0.25);
  EXPECT_DOUBLE_EQ(clamp_drag_beat(pts, 1, 5.5), 5.5);
  EXPECT_DOUBLE_EQ(clamp_drag_beat(pts, 2, 9), 8.05);  // neighbours 4 and 8.3 leave 4.25..8.05
  EXPECT_DOUBLE_EQ(clamp_drag_beat(pts, 3, 100), 100);  // the last point has no upper bound
  std::vector<TempoPoint> close{{0, 120, false}, {4, 130, false}, {4.2, 140, false}, {4.4, 150, false}};
  EXPECT_DOUBLE_EQ(clamp_drag_beat(close, 2, 4.3), 4.25);  // neighbours 0.4 beat apart: after the previous one
}

TEST(TempoLane, UnchangedDragSendsNothingAndAReturningOneStillSends) {
  std::vector<TempoPoint> pts{{0, 120, false}, {4, 130, false}};
  TempoPointDrag still{1, 4, 130, TempoPointDrag::unchanged};
  update_tempo_drag(still, pts, 4, 130);
  EXPECT_FALSE(finish_tempo_drag(still));
  TempoPointDrag back{1, 4, 130, TempoPointDrag::unchanged};
  update_tempo_drag(back, pts, 5.123456, 131);
  update_tempo_drag(back, pts, 4, 130);
  std::optional<nlohmann::json> args = finish_tempo_drag(back);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (nlohmann::json{{"index", 1}, {"bpm", 130.0}, {"qn", 4.0}}));
  // A position is rounded to 1/10,000 of a quarter note.
  TempoPointDrag moved{1, 4, 130, TempoPointDrag::unchanged};
  update_tempo_drag(moved, pts, 5.123456, 131);
  EXPECT_DOUBLE_EQ(finish_tempo_drag(moved)->at("qn").get<double>(), 5.1235);
}

TEST(TempoLane, NonFiniteOrOutOfRangeValuesNeverLeave) {
  std::vector<TempoPoint> pts{{0, 120, false}};
  TempoPointDrag d{0, 0, 120, TempoPointDrag::unchanged};
  update_tempo_drag(d, pts, 0, NAN);
  update_tempo_drag(d, pts, 0, INFINITY);
  EXPECT_FALSE(finish_tempo_drag(d));
  TempoPointDrag high{0, 0, 120, TempoPointDrag::unchanged};
  update_tempo_drag(high, pts, 0, 1e9);
  EXPECT_DOUBLE_EQ(finish_tempo_drag(high)->at("bpm").get<double>(), 400);
  EXPECT_FALSE(tempo_add_args(NAN, 120));
  EXPECT_EQ(*tempo_add_args(-2, 10), (nlohmann::json{{"qn", 0.0}, {"bpm", 20.0}}));
}

TEST(TempoLane, DisplayedPointsAndTheDragPreview) {
  Project p = Project::create("Song", 48000);
  p.bpm = 97;
  std::vector<TempoPoint> shown = displayed_tempo_points(p);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_DOUBLE_EQ(shown[0].bpm, 97);
  EXPECT_FALSE(shown[0].ramp);
  TempoPointDrag d{0, 0, 150, TempoPointDrag::changed};
  std::vector<TempoPoint> during = points_during_drag(shown, d);
  EXPECT_DOUBLE_EQ(during[0].bpm, 150);
  // The preview map follows the drag at once: 8 beats at 150 bpm last 3.2 s.
  EXPECT_NEAR(preview_tempo_map(p, during).beat_to_seconds(8), 3.2, 1e-9);
}

TEST(TempoLane, Texts) {
  EXPECT_EQ(tempo_summary(1, 0), "one tempo  \u00b7  double-click the lane to add a point");
  EXPECT_EQ(tempo_summary(1, 2), "1 point  \u00b7  2 meter changes");
  EXPECT_EQ(tempo_summary(3, 0), "3 points  \u00b7  0 meter changes");
  EXPECT_EQ(tempo_summary(2, 1), "2 points  \u00b7  1 meter change");
  EXPECT_EQ(tempo_point_label(120, false), "120");
  EXPECT_EQ(tempo_point_label(92.5, true), "92.5 \u2197");
  EXPECT_EQ(tempo_point_label(92.46, false), "92.5");
  // Third beat of bar 17 in 4/4: 64 + 2 quarter notes.
  Project p = Project::create("Song", 48000);
  TempoMap map = preview_tempo_map(p, displayed_tempo_points(p));
  EXPECT_EQ(tempo_drag_readout(map, 66, 128.5), "128.5 bpm  \u00b7  17.3");
  // In 6/8 from bar 3 (beat 8): a bar is 3 quarter notes, beats are eighths.
  p.tempo.sigs = {SigPoint{2, {6, 8}}};
  map = preview_tempo_map(p, displayed_tempo_points(p));
  EXPECT_EQ(tempo_drag_readout(map, 8 + 3 + 1.5, 100), "100.0 bpm  \u00b7  4.4");
}

TEST(TempoLane, HitCurveAndSteps) {
  std::vector<TempoMarker> m{{100, 20}, {104, 22}, {300, 40}};
  EXPECT_EQ(tempo_point_hit(m, 102, 21), 1u);  // two within 8 px: the later one
  EXPECT_EQ(tempo_point_hit(m, 306, 45), 2u);            // 7.8 px away
  EXPECT_EQ(tempo_point_hit(m, 307, 45), std::nullopt);  // 8.6 px away
  std::vector<TempoPoint> pts{{0, 120, false}, {4, 130, true}, {8, 140, false}};
  std::vector<TempoMarker> v = tempo_curve(pts, m, 50, 80, 400);
  // Starts at the lane's left edge when time 0 is to its right; a step after
  // the hold point, a straight line after the ramp; two px past the lane.
  std::vector<TempoMarker> expect{{50, 20}, {100, 20}, {104, 20}, {104, 22}, {300, 40}, {402, 40}};
  ASSERT_EQ(v.size(), expect.size());
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expect[i].x) << i;
    EXPECT_FLOAT_EQ(v[i].y, expect[i].y) << i;
  }
  EXPECT_FLOAT_EQ(tempo_curve(pts, m, 120, 80, 400)[0].x, 80);
}

TEST(MeterFlags, TargetsMoveFromBarLineToBarLine) {
  Project p = Project::create("Song", 48000);  // 120 bpm 4/4: a bar is 2 s
  TempoMap map = preview_tempo_map(p, displayed_tempo_points(p));
  EXPECT_EQ(meter_flag_target(map, 0), 1);  // never the first bar
  EXPECT_EQ(meter_flag_target(map, -50), 1);
  EXPECT_EQ(meter_flag_target(map, 16 + 1.0), 8);        // the middle of bar 9 stays
  EXPECT_EQ(meter_flag_target(map, 16 + 1.01), 9);       // just past it: the next bar line
  EXPECT_EQ(meter_flag_drop(8, 8), std::nullopt);
  EXPECT_EQ(*meter_flag_drop(8, 12), (nlohmann::json{{"bar", 13}, {"from", 9}}));
  EXPECT_EQ(meter_flag_hover(7, 8, 8), "7/8 from bar 9: click to change or remove it, drag it to another bar");
}

}  // namespace
}  // namespace vornell
