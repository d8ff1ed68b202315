// Lanes, value scales and targets as plain functions of a project.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"
#include "engine/automation/targets.h"
#include "engine/runtime/engine.h"

namespace vornell {
namespace {

Point pt(double t, double v, double bend = 0.0, PointCurve curve = PointCurve::linear) { return {t, v, curve, bend}; }

TEST(LaneValue, CurvesMatchTheClosedForm) {
  struct Case {
    std::vector<Point> points;
    double at;
    double expected;
  };
  // (e^(k u) - 1) / (e^k - 1) with k = 6 × bend, u = 0.5.
  const double up = (std::exp(3.0) - 1.0) / (std::exp(6.0) - 1.0);
  const double down = (std::exp(-3.0) - 1.0) / (std::exp(-6.0) - 1.0);
  const Case cases[] = {
      {{pt(1, 0), pt(2, 10)}, 1.5, 5.0},
      {{pt(1, 0, 1), pt(2, 10)}, 1.5, 10 * up},
      {{pt(1, 0, -1), pt(2, 10)}, 1.5, 10 * down},
      {{pt(1, 0, 0.0009), pt(2, 10)}, 1.5, 5.0},
      {{pt(1, 0, 0, PointCurve::hold), pt(2, 10)}, 1.999, 0.0},
      {{pt(1, 0, 0, PointCurve::hold), pt(2, 10)}, 2.0, 10.0},
      {{pt(1, 4), pt(2, 10)}, -5.0, 4.0},
      {{pt(1, 4), pt(2, 10)}, 50.0, 10.0},
      {{pt(2, 0), pt(3, 0), pt(3, 1)}, 3.0, 1.0},
      {{pt(2, 1), pt(3, 0), pt(3, 1)}, 2.999999, 1e-6},
  };
  for (const Case& c : cases) EXPECT_NEAR(*lane_value_at(c.points, c.at), c.expected, 1e-9) << c.at;
  EXPECT_NEAR(10 * up, 0.474, 5e-4);
  EXPECT_NEAR(10 * down, 9.526, 5e-4);
  EXPECT_FALSE(lane_value_at({}, 1.0));
}

TEST(LaneHygiene, NormalizeAndClearRange) {
  std::vector<Point> triple = {pt(2, 1), pt(2, 2), pt(2, 3)};
  normalize_points(triple);
  EXPECT_EQ(triple, (std::vector<Point>{pt(2, 1), pt(2, 3)}));

  std::vector<Point> repeat = {pt(1.0, 5), pt(1.0000005, 5, 0.5)};
  normalize_points(repeat);
  EXPECT_EQ(repeat, (std::vector<Point>{pt(1.0000005, 5, 0.5)}));

  std::vector<Point> dirty = {pt(3, NAN), pt(-1, 2, 3)};
  normalize_points(dirty);
  EXPECT_EQ(dirty, (std::vector<Point>{pt(0, 2, 1)}));

  std::vector<Point> lane = {pt(1.9999995, 1), pt(1.999998, 2), pt(3, 3), pt(5, 4)};
  clear_lane_range(lane, 2, 4);
  EXPECT_EQ(lane, (std::vector<Point>{pt(1.999998, 2), pt(5, 4)}));
}

TEST(LaneWrites, MissingTrackChangesNothingAndReadOffDictatesNothing) {
  Project p;
  Track t = Track::create(TrackKind::audio, "Vox", 0);
  p.tracks.push_back(t);
  Project before = p;
  set_lane_points(p, "trk_none", "volume", {pt(1, 1)});
  EXPECT_EQ(p, before);
  set_lane_points(p, t.id, "pan", {pt(1, 0.5)});
  ASSERT_EQ(p.tracks[0].automation.lanes.size(), 1u);
  EXPECT_TRUE(p.tracks[0].automation.lanes[0].shown);
  EXPECT_TRUE(p.tracks[0].automation.lanes[0].read);
  EXPECT_EQ(automated_value_at(p, t.id, "pan", 3.0), 0.5);
  p.tracks[0].automation.lanes[0].read = false;
  EXPECT_FALSE(automated_value_at(p, t.id, "pan", 3.0));
}

ParamTarget target(std::string key, std::string unit, double lo, double hi, bool stepped = false) {
  ParamTarget t;
  t.key = std::move(key);
  t.unit = std::move(unit);
  t.min = lo;
  t.max = hi;
  t.stepped = stepped;
  return t;
}

TEST(Scales, PositionsAndTexts) {
  ParamTarget vol = target("volume", "dB", -60, 12);
  EXPECT_NEAR(automation_value_to_unit(vol, -6), std::pow(54.0 / 72.0, 2.6), 1e-12);
  EXPECT_NEAR(automation_value_to_unit(vol, -6), 0.4733, 5e-5);
  EXPECT_NEAR(automation_value_to_unit(vol, 0), 0.6225, 5e-5);
  EXPECT_NEAR(automation_unit_to_value(vol, 0.5), -4.85, 5e-3);
  ParamTarget hz = target("fx:a:f", "Hz", 20, 20000);
  EXPECT_NEAR(automation_value_to_unit(hz, 1000), std::log(50.0) / std::log(1000.0), 1e-12);
  EXPECT_EQ(automation_value_to_unit(target("x", "", 3, 3), 7), 0.0);
  EXPECT_EQ(automation_unit_to_value(target("x", "enum", 0, 4, true), 0.3), 1.0);
  EXPECT_EQ(automation_value_to_unit(target("x", "dB", -24, 24), 0), 0.5);

  struct Case {
    ParamTarget t;
    double v;
    const char* text;
  };
  const Case cases[] = {
      {vol, -60, "-\u221e dB"},        {vol, -59.9, "-59.9 dB"},        {vol, -0.04, "-0.0 dB"},
      {vol, 3, "+3.0 dB"},             {vol, 0, "0.0 dB"},              {vol, -6.26, "-6.3 dB"},
      {target("pan", "", -1, 1), 0.125, "R13"}, {target("pan", "", -1, 1), 0.004, "C"},
      {target("pan", "", -1, 1), -0.25, "L25"}, {target("mute", "bool", 0, 1), 0.5, "Muted"},
      {hz, 999.6, "1000 Hz"},          {hz, 1000, "1.00 kHz"},          {hz, 440, "440 Hz"},
      {target("x", "ms", 0, 5000), 12.5, "12.5 ms"}, {target("x", "ms", 0, 5000), 2500, "2.50 s"},
      {target("x", ":1", 1, 20), 4, "4.0:1"},        {target("x", "", 0, 1), 0.5, "50 %"},
      {target("x", "", 0, 2), 0.5, "0.50"},          {target("x", "st", -12, 12), 2, "2.00 st"},
      {target("fx:a:pan", "", -1, 1), 0.5, "0.50"},  {target("x", "bool", 0, 1), 0.2, "Off"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_automation_value(c.t, c.v), c.text) << c.v;
}

class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    Track vox = Track::create(TrackKind::audio, "Vox", 0);
    vox.volume_db = -6;
    Plugin eq;
    eq.id = "fx_eq0001";
    eq.type = "eq";
    eq.name = "EQ";
    eq.params = {{"b3_on", 1.0}, {"b2_on", 0.2}};
    vox.chain.push_back(eq);
    state_.project.tracks.push_back(vox);
    id_ = vox.id;
  }
  Result<std::optional<AutomationTarget>> of(nlohmann::json args, bool volume = true) {
    return automation_target_of(state_, args, volume);
  }
  EngineState state_;
  std::string id_;
};

TEST_F(Targets, ResolvesArgumentsWithTheirSentences) {
  auto gain = of({{"target", "MIX"}, {"param", "Gain"}});
  ASSERT_TRUE(gain.ok()) << gain.error();
  EXPECT_EQ((*gain)->param.min, -60);
  EXPECT_EQ((*gain)->param.max, 6);
  EXPECT_EQ((*gain)->target, "master");
  auto level = of({{"target", "vox"}, {"param", "LEVEL"}});
  ASSERT_TRUE(level.ok()) << level.error();
  EXPECT_EQ((*level)->param.max, 12);
  EXPECT_EQ((*level)->param.value, -6);

  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"param", "pan"}}, "missing 'target' (a track or bus id/name, or \"master\")"},
      {{{"target", "master"}, {"param", "pan"}},
       "the master has a volume lane and its plugins' parameters; pan and mute are per track"},
      {{{"target", "master"}, {"send", "Vox"}}, "the master has no sends"},
      {{{"target", "Vox"}, {"send", "Vox"}}, "Vox has no send to Vox \u2014 add it first with track_set sends"},
      {{{"target", "Vox"}, {"param", "Wobble"}},
       "unknown parameter 'wobble'. Use volume, pan or mute; for a plugin parameter give 'plugin' too; for a send give "
       "'send'"},
      {{{"target", "Vox"}, {"param", "fx:fx_eq0001"}}, "nothing to automate at 'fx:fx_eq0001' on Vox"},
      {{{"target", "Vox"}, {"plugin", "EQ"}}, "which parameter of EQ? Give 'param' (see automation_targets or fx_params)"},
  };
  for (const Case& c : cases) {
    auto r = of(c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  auto upper = of({{"target", "Vox"}, {"plugin", "EQ"}, {"param", "B3_GAIN"}});
  ASSERT_TRUE(upper.ok()) << upper.error();
  EXPECT_EQ((*upper)->param.key, "fx:fx_eq0001:b3_gain");
  EXPECT_FALSE(of({{"target", "Vox"}, {"param", "fx:fx_eq0001:B3_GAIN"}}).ok());
  auto none = of({{"target", "Vox"}}, false);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

TEST_F(Targets, ListsOnlyTheBandsThatAreOn) {
  auto rows = list_automation_targets(state_, "Vox", false);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 17u);  // volume, pan, mute, four EQ rows, band 3's ten
  EXPECT_EQ((*rows)[7].key, "fx:fx_eq0001:b3_on");
  EXPECT_EQ((*rows)[16].key, "fx:fx_eq0001:b3_bypass");
  auto master = list_automation_targets(state_, "master", false);
  ASSERT_TRUE(master.ok());
  ASSERT_EQ(master->size(), 1u);
  EXPECT_EQ((*master)[0].group, "Master");
}

}  // namespace
}  // namespace vornell
