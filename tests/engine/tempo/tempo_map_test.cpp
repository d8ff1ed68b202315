#include "engine/tempo/tempo_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vornell {
namespace {

TempoMap make(double bpm, std::vector<TempoPointInput> points, std::vector<SigPointInput> sigs = {},
              uint32_t num = 4, uint32_t den = 4) {
  return TempoMap::from_inputs(bpm, num, den, points, sigs);
}

// Seconds for x beats into a linear ramp from a to b bpm over L beats.
double ramp_seconds(double a, double b, double len, double x) {
  double k = (b - a) / len;
  return 60.0 / k * std::log(1.0 + k * x / a);
}

TEST(TempoMap, ConstantTempoConversions) {
  TempoMap map = make(120, {});
  ASSERT_EQ(map.tempo_segments().size(), 1u);
  ASSERT_EQ(map.meter_segments().size(), 1u);
  EXPECT_TRUE(std::isinf(map.tempo_segments()[0].len_beats));
  EXPECT_DOUBLE_EQ(map.beat_to_seconds(8), 4.0);
  EXPECT_DOUBLE_EQ(map.bar_to_beat(1), 4.0);
  EXPECT_DOUBLE_EQ(map.bar_to_seconds(16), 32.0);
  EXPECT_DOUBLE_EQ(map.seconds_to_beat(-1), -2.0);  // before the start: first tempo extrapolated
  BarPosition p = map.position_at_seconds(-0.001);
  EXPECT_EQ(p.bar, -1);
}

TEST(TempoMap, FirstPointLaterThanStartGetsAnAnchor) {
  TempoMap map = make(120, {{4, 90, false}});
  EXPECT_DOUBLE_EQ(map.beat_to_seconds(4), 2.0);
  EXPECT_NEAR(map.beat_to_seconds(8), 2.0 + 4 * 60.0 / 90.0, 1e-12);
}

TEST(TempoMap, NearDuplicatePointsKeepTheFirst) {
  TempoMap map = make(120, {{0, 120, false}, {8, 60, false}, {8 + 5e-10, 240, false}});
  EXPECT_EQ(map.tempo_segments().size(), 2u);
  EXPECT_DOUBLE_EQ(map.bpm_at_beat(10), 60.0);
}

TEST(TempoMap, TemposAreMadeValid) {
  struct Case {
    double bpm;
    double expected;
  };
  for (Case c : {Case{0, 20}, Case{5000, 999}, Case{std::nan(""), 120},
                 Case{std::numeric_limits<double>::infinity(), 120}}) {
    TempoMap map = make(120, {{0, c.bpm, false}});
    EXPECT_DOUBLE_EQ(map.bpm_at_beat(3), c.expected) << c.bpm;
  }
}

TEST(TempoMap, RampMatchesClosedForm) {
  TempoMap map = make(100, {{0, 100, true}, {4, 200, false}});
  double end = 60.0 / 25.0 * std::log(2.0);
  EXPECT_NEAR(map.beat_to_seconds(4), end, 1e-12);
  EXPECT_NEAR(map.seconds_to_beat(end), 4.0, 1e-9);
  EXPECT_NEAR(map.bpm_at_beat(2), 150.0, 1e-12);
  // Past the ramp the time continues at the end tempo.
  EXPECT_NEAR(map.beat_to_seconds(6), end + 2 * 60.0 / 200.0, 1e-12);
  EXPECT_NEAR(map.bpm_at_seconds(map.beat_to_seconds(1)), 125.0, 1e-9);
}

TEST(TempoMap, RampBetweenBarsNineAndThirteen) {
  // 120 from bar 1, 100 at bar 9 gliding to 120 at bar 13 (4/4).
  TempoMap map = make(120, {{0, 120, false}, {32, 100, true}, {48, 120, false}});
  double bar9 = 32 * 60.0 / 120.0;
  double bar11 = bar9 + ramp_seconds(100, 120, 16, 8);
  double bar13 = bar9 + ramp_seconds(100, 120, 16, 16);
  EXPECT_NEAR(map.bar_to_seconds(10), bar11, 1e-9);
  EXPECT_NEAR(map.bar_to_seconds(12), bar13, 1e-9);
  EXPECT_NEAR(map.bar_to_seconds(10), 20.575, 1e-3);
  EXPECT_NEAR(map.bar_to_seconds(12), 24.751, 1e-3);
  // Round trips through holds and ramps.
  for (double beat : {0.0, 10.0, 32.0, 33.3, 40.0, 47.99, 48.0, 60.5}) {
    EXPECT_NEAR(map.seconds_to_beat(map.beat_to_seconds(beat)), beat, 1e-9) << beat;
  }
}

TEST(TempoMap, RampFlagOnLastPointChangesNothing) {
  TempoMap a = make(120, {{0, 120, false}, {8, 90, true}});
  TempoMap b = make(120, {{0, 120, false}, {8, 90, false}});
  EXPECT_DOUBLE_EQ(a.beat_to_seconds(20), b.beat_to_seconds(20));
}

TEST(TempoMap, MeterSegments) {
  TempoMap sixeight = make(120, {}, {}, 6, 8);
  BarPosition p = sixeight.position_at_beat(4.5);
  EXPECT_EQ(p.bar, 1);
  EXPECT_DOUBLE_EQ(p.beat_in_bar, 3.0);

  TempoMap bar0 = make(120, {}, {{0, 3, 4}});
  EXPECT_EQ(bar0.meter_at_beat(0), (std::pair<uint32_t, uint32_t>{3, 4}));
  EXPECT_DOUBLE_EQ(bar0.bar_to_beat(2), 6.0);

  TempoMap repeats = make(120, {}, {{4, 4, 4}});
  EXPECT_EQ(repeats.meter_segments().size(), 1u);

  TempoMap twice = make(120, {}, {{4, 3, 4}, {4, 6, 8}});
  ASSERT_EQ(twice.meter_segments().size(), 2u);
  EXPECT_EQ(twice.meter_segments()[1].num, 3u);
  EXPECT_DOUBLE_EQ(twice.meter_segments()[1].beat, 16.0);

  TempoMap clamped = make(120, {}, {{2, 0, 0}, {3, 65, 128}});
  EXPECT_EQ(clamped.meter_segments()[1].num, 1u);
  EXPECT_EQ(clamped.meter_segments()[1].den, 1u);
  EXPECT_EQ(clamped.meter_segments()[2].num, 64u);
  EXPECT_EQ(clamped.meter_segments()[2].den, 64u);
}

TEST(TempoMap, HairBeforeABarLineCountsAsThatBar) {
  TempoMap map = make(120, {});
  BarPosition p = map.position_at_beat(8 - 1e-12);
  EXPECT_EQ(p.bar, 2);
  EXPECT_LT(p.beat_in_bar, 0.0);
}

TEST(TempoMap, SnapBeat) {
  TempoMap four = make(120, {});
  EXPECT_DOUBLE_EQ(four.snap_beat(3.9, 1), 4.0);
  EXPECT_DOUBLE_EQ(four.snap_beat(-3, 0), -3.0);
  EXPECT_DOUBLE_EQ(four.snap_beat(-3, 1), 0.0);
  EXPECT_DOUBLE_EQ(four.snap_beat(std::nan(""), 1), 0.0);
  TempoMap seven = make(120, {}, {}, 7, 8);
  struct Case {
    double offset, expected;
  };
  for (Case c : {Case{3.3, 3.5}, Case{3.2, 3.0}, Case{3.25, 3.0}}) {
    EXPECT_DOUBLE_EQ(seven.snap_beat(3.5 + c.offset, 1), 3.5 + c.expected) << c.offset;
  }
  EXPECT_NEAR(four.snap_seconds(1.9, 1), 2.0, 1e-12);
}

TEST(TempoMap, NextGridLine) {
  TempoMap map = make(120, {});
  struct Case {
    double seconds;
    GridLineKind kind;
    double at;
  };
  for (Case c : {Case{0, GridLineKind::Bar, 0}, Case{0.1, GridLineKind::Sub, 0.25},
                 Case{0.3, GridLineKind::Beat, 0.5}, Case{1.8, GridLineKind::Bar, 2.0}}) {
    auto [kind, at] = map.next_grid_line(c.seconds, 2);
    EXPECT_EQ(kind, c.kind) << c.seconds;
    EXPECT_NEAR(at, c.at, 1e-12) << c.seconds;
  }
  // A 7/8 bar after two bars of 4/4: a time just after the last eighth-line
  // before the change returns the change itself as a bar line.
  TempoMap changes = make(120, {}, {{2, 7, 8}, {3, 4, 4}});
  double change_at = changes.bar_to_seconds(3);
  auto [kind, at] = changes.next_grid_line(change_at - 0.01, 1);
  EXPECT_EQ(kind, GridLineKind::Bar);
  EXPECT_DOUBLE_EQ(at, change_at);
}

TEST(TempoMap, TempoChangePoints) {
  TempoMap map = make(120, {{0, 120, false}, {2, 100, true}, {4, 140, false}});
  std::vector<double> out{-1};
  map.tempo_change_points(0, 8, out);
  EXPECT_EQ(out, (std::vector<double>{-1, 2, 2.5, 3, 3.5, 4}));
}

TEST(TempoMap, TempoChangePointsFarOutEnd) {
  // A ramp so far out that half a beat is below the float spacing.
  TempoMap map = make(120, {{0, 120, false}, {1e17, 100, true}, {1e17 + 1e6, 140, false}});
  std::vector<double> out;
  map.tempo_change_points(1e17 - 10, 1e17 + 10, out);
  EXPECT_LE(out.size(), 2u);
}

TEST(TempoMap, TempoAndMeterAtSample) {
  TempoMap map = make(120, {{0, 120, false}, {8, 60, false}}, {{1, 3, 4}});
  TempoAndMeter early = map.tempo_and_meter_at_sample(48000, 48000.0f);
  EXPECT_DOUBLE_EQ(early.bpm, 120);
  EXPECT_EQ(early.num, 4u);
  TempoAndMeter late = map.tempo_and_meter_at_sample(48000 * 5, 48000.0f);
  EXPECT_DOUBLE_EQ(late.bpm, 60);
  EXPECT_EQ(late.num, 3u);
}

TEST(TempoMap, ExtremeArgumentsStayDefined) {
  TempoMap map = make(120, {});
  BarPosition p = map.position_at_beat(1e300);
  EXPECT_EQ(p.bar, std::numeric_limits<int64_t>::max());
  p = map.position_at_beat(-1e300);
  EXPECT_EQ(p.bar, std::numeric_limits<int64_t>::min());
  p = map.position_at_beat(std::nan(""));
  EXPECT_EQ(p.bar, 0);
  EXPECT_TRUE(std::isfinite(map.bar_to_beat(std::numeric_limits<int64_t>::min())));
}

}  // namespace
}  // namespace vornell
