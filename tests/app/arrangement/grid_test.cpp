// The view grid: steps by zoom and setting, snapping through the tempo map,
// bars around a time, the grid lines behind the lanes and the menu labels.
#include <gtest/gtest.h>

#include <vector>

#include "app/arrangement/grid.h"
#include "app/arrangement/lane_grid.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {
namespace {

TempoMap map_of(double bpm, uint32_t num, uint32_t den, std::vector<SigPointInput> sigs = {}) {
  return TempoMap::from_inputs(bpm, num, den, {}, sigs);
}

TEST(Snapping, BeatAndBarStepsThroughTheTempoMap) {
  const TempoMap m44 = map_of(120, 4, 4);
  GridStep quarter;
  quarter.beats = 1;
  GridStep step15;
  step15.beats = 1.5;
  GridStep bars4;
  bars4.bar_step = true;
  bars4.bars = 4;
  GridStep zero;
  zero.beats = 0;
  struct Case {
    const char* what;
    GridStep step;
    double t, want;
  } cases[] = {
      {"0.74 s goes down to the half second", quarter, 0.74, 0.5},
      {"an exact half goes to the later point", quarter, 0.75, 1.0},
      {"a negative time snaps as 0", quarter, -3.0, 0.0},
      {"a step of 0 only clamps", zero, 0.7321, 0.7321},
      {"a step of 0 clamps a negative time", zero, -1, 0},
      // 1.5-beat points of a bar are 0, 1.5 and 3; 3.6 is nearer the bar line.
      {"1.5 steps carry to the bar line at 3.6", step15, 3.6 * 0.5, 2.0},
      {"1.5 steps keep the grid point on a tie", step15, 3.5 * 0.5, 1.5},
      // Bar 8 starts at 16 s, bar 12 at 24 s: the midpoint 20 s goes earlier.
      {"bar step ties go to the earlier line", bars4, 20.0, 16.0},
      {"bar 13 chooses between bars 12 and 16", bars4, 13 * 2.0 + 0.1, 24.0},
      {"bar 13 late in the group goes to bar 16", bars4, 14 * 2.0 + 1.9, 32.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(snap_seconds_to_grid(m44, c.step, c.t), c.want, 1e-9) << c.what;
}

TEST(Snapping, TripletStepsRestartAtEveryBarOf5_8) {
  const TempoMap m58 = map_of(120, 5, 8);  // a bar is 2.5 quarter notes, 1.25 s
  const GridStep g = grid_step(m58, SnapSetting::note(8, true), 100, 0);
  EXPECT_NEAR(g.beats, 1.0 / 3.0, 1e-12);
  // In the second bar (from 1.25 s) the points are laid from the bar line.
  EXPECT_NEAR(snap_seconds_to_grid(m58, g, 1.25 + 0.02), 1.25, 1e-9);
  EXPECT_NEAR(snap_seconds_to_grid(m58, g, 1.25 + 0.16), 1.25 + 1.0 / 6.0, 1e-9);
}

TEST(GridStep, AutomaticFollowsTheZoomAndFixedSettingsDoNot) {
  const TempoMap m = map_of(120, 4, 4);
  struct Case {
    SnapSetting s;
    double pps;
    GridStep want;
  } cases[] = {
      // 0.5 s per quarter: 1/8 meter beat is 3.125 px, 1/4 6.25, 1/2 12.5, 1 beat 25 px.
      {SnapSetting::automatic(), 50, GridStep{false, 1.0, 1}},
      {SnapSetting::automatic(), 500, GridStep{false, 0.125, 1}},
      {SnapSetting::automatic(), 10, GridStep{true, 1, 1}},     // one bar is 20 px
      {SnapSetting::automatic(), 3, GridStep{true, 1, 4}},      // 6 px a bar: 4 bars = 24 px
      {SnapSetting::automatic(), 0.01, GridStep{true, 1, 32}},  // nothing reaches 14 px
      {SnapSetting::bars(), 500, GridStep{true, 1, 1}},
      {SnapSetting::note(16), 3, GridStep{false, 0.25, 1}},
      {SnapSetting::note(8, true), 3, GridStep{false, 1.0 / 3.0, 1}},
  };
  for (const Case& c : cases) {
    const GridStep g = grid_step(m, c.s, c.pps, 1.0);
    EXPECT_EQ(g.bar_step, c.want.bar_step) << snap_setting_label(c.s) << " at " << c.pps;
    if (g.bar_step) EXPECT_EQ(g.bars, c.want.bars) << c.pps;
    else EXPECT_NEAR(g.beats, c.want.beats, 1e-12) << c.pps;
  }
}

TEST(BarSpan, SevenEightLastsOneAndThreeQuarterSeconds) {
  const TempoMap m78 = map_of(120, 7, 8);
  auto [start, len] = bar_span_at_seconds(m78, 2.0);
  EXPECT_NEAR(start, 1.75, 1e-12);
  EXPECT_NEAR(len, 1.75, 1e-12);
  // 4/4 at 120: 5.3 s lies in the bar from 4 s, 2 s long.
  auto [s2, l2] = bar_span_at_seconds(map_of(120, 4, 4), 5.3);
  EXPECT_NEAR(s2, 4.0, 1e-12);
  EXPECT_NEAR(l2, 2.0, 1e-12);
  // Negative times take the first bar.
  EXPECT_NEAR(bar_span_at_seconds(map_of(120, 4, 4), -7).first, 0.0, 1e-12);
}

TEST(SnapSetting, LabelsAndTheMenu) {
  EXPECT_EQ(snap_setting_label(SnapSetting::automatic()), "Adaptive");
  EXPECT_EQ(snap_setting_label(SnapSetting::bars()), "Bar");
  EXPECT_EQ(snap_setting_label(SnapSetting::note(16)), "1/16");
  EXPECT_EQ(snap_setting_label(SnapSetting::note(8, true)), "1/8T");
  EXPECT_EQ(snap_setting_label(SnapSetting::note(64)), "1/64");
  const auto menu = grid_menu_settings();
  std::vector<std::string> labels;
  for (SnapSetting s : menu) labels.push_back(snap_setting_label(s));
  EXPECT_EQ(labels, (std::vector<std::string>{"Adaptive", "Bar", "1/2", "1/4", "1/8", "1/16", "1/8T", "1/32"}));
  EXPECT_EQ(menu[6], SnapSetting::note(8, true));
}

// Lines of one bar (0 .. 2 s) in a view that shows exactly it.
std::vector<GridLine> one_bar(const TempoMap& m, SnapSetting s, double pps, double seconds = 2.0) {
  TimelineView v;
  v.rect = Box{0, 0, static_cast<float>(seconds * pps) - 1, 100};
  v.pps = pps;
  return lane_grid_lines(m, s, v);
}

TEST(LaneGrid, StepLinesOnlyWhereTheyAreSixPixelsApart) {
  const TempoMap m = map_of(120, 4, 4);
  // At 50 px/s a bar is 100 px: 16 sixteenths of 6.25 px, 15 lines inside.
  auto lines = one_bar(m, SnapSetting::note(16), 50);
  ASSERT_EQ(lines.size(), 16u);  // 15 steps and the bar line
  int beats = 0, steps = 0;
  for (size_t i = 0; i < 15; ++i) (lines[i].color == grid_color::beat ? beats : steps)++;
  EXPECT_EQ(beats, 3);
  EXPECT_EQ(steps, 12);
  EXPECT_EQ(lines[15].color, grid_color::bar);
  EXPECT_FLOAT_EQ(lines[3].x, 25.0f);  // the first quarter note
  // At 40 px/s the steps are 5 px: only bar lines.
  for (const GridLine& l : one_bar(m, SnapSetting::note(16), 40)) EXPECT_EQ(l.color, grid_color::bar);
  // At 5 px/s bars are 10 px apart: every second bar line.
  auto thin = one_bar(m, SnapSetting::note(16), 5, 40.0);
  ASSERT_GE(thin.size(), 3u);
  EXPECT_FLOAT_EQ(thin[1].x - thin[0].x, 20.0f);
}

TEST(LaneGrid, MeterBeatsOfThreeFourAndSixEight) {
  auto m34 = map_of(120, 3, 4);  // a bar is 1.5 s
  auto lines = one_bar(m34, SnapSetting::note(2), 100, 1.5);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].color, grid_color::beat);
  EXPECT_FLOAT_EQ(lines[0].x, 100.0f);
  auto m68 = map_of(120, 6, 8);
  auto e = one_bar(m68, SnapSetting::note(8), 100, 1.5);
  ASSERT_EQ(e.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(e[i].color, grid_color::beat);
}

}  // namespace
}  // namespace vornell
