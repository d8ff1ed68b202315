// The automation commands on a real engine: points, ramps, offsets, reads,
// clearing, lanes, modes and listings, each an undoable edit.
#include <cmath>

#include "engine/automation/lanes.h"
#include "fixture.h"

namespace vornell {
namespace {

using nlohmann::json;

class AutomationCommands : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Project p;
    p.bpm = 120;
    p.time_sig = {4, 4};
    Track vox = Track::create(TrackKind::audio, "Vox", 0);
    vox.volume_db = -6;
    p.tracks.push_back(vox);
    vox_ = vox.id;
    load(p);
  }
  const Lane* lane(const std::string& key) {
    project_ = project();
    const Automation* a = automation_of(project_, vox_);
    return a ? find_lane(*a, key) : nullptr;
  }
  std::string vox_;
  Project project_;
};

TEST_F(AutomationCommands, RampWritesAFadeShapeAndGetReadsItsValue) {
  json r = ok("automation_ramp", {{"target", "Vox"}, {"to", -60}, {"start", 10}, {"end", 20}});
  ASSERT_EQ(r["points"].size(), 2u);
  EXPECT_EQ(r["points"][0], (json{{"time", 10.0}, {"value", -6.0}, {"bend", 0.5}, {"at", "bar 6"}, {"text", "-6.0 dB"}}));
  EXPECT_EQ(r["points"][1]["value"], -60.0);
  EXPECT_EQ(r["points"][1]["text"], "-\u221e dB");
  EXPECT_EQ(undo_depth(), 1u);

  json g = ok("automation_get", {{"target", "Vox"}, {"param", "volume"}, {"at", 15}});
  // -6 + (-54) × (e^1.5 - 1) / (e^3 - 1)
  double expected = -6.0 - 54.0 * (std::exp(1.5) - 1.0) / (std::exp(3.0) - 1.0);
  EXPECT_NEAR(g["value_at"]["value"].get<double>(), expected, 5e-4);
  EXPECT_EQ(g["value_at"]["value"], -15.851);
  EXPECT_EQ(g["value_at"]["text"], "-15.9 dB");
  EXPECT_EQ(g["mode"], "read");
}

TEST_F(AutomationCommands, RampFromIsAValueEvenWhenWrittenAsText) {
  // A text `from` is no time: the command reads numbers only and falls back
  // to the lane's value, so nothing turns "3" into seconds behind its back.
  json r = ok("automation_ramp", {{"target", "Vox"}, {"from", "bar 2"}, {"to", 0}, {"start", 10}, {"end", 20}});
  ASSERT_EQ(r["points"].size(), 2u);  // no jump to a `from` of 2 (seconds) at the start
  EXPECT_EQ(r["points"][0]["value"], -6.0);
  EXPECT_EQ(error("automation_ramp", {{"target", "Vox"}, {"to", "3"}, {"start", 1}, {"end", 2}}),
            "missing number 'to'");
}

TEST_F(AutomationCommands, OffsetOnAnEmptyLaneRampsInAndOutAndUndoesInOneStep) {
  json r = ok("automation_offset", {{"target", "Vox"}, {"delta", 3}, {"start", 10}, {"end", 20}});
  std::vector<std::pair<double, double>> got;
  for (const json& p : r["points"]) got.emplace_back(p["time"].get<double>(), p["value"].get<double>());
  EXPECT_EQ(got, (std::vector<std::pair<double, double>>{{9.92, -6}, {10, -3}, {20, -3}, {20.08, -6}}));
  ok("undo");
  EXPECT_EQ(lane("volume"), nullptr);
}

TEST_F(AutomationCommands, SetOnASwitchLeadsWithAHoldPointAndChecksItsInput) {
  json r = ok("automation_set", {{"target", "Vox"}, {"param", "mute"}, {"points", {{{"time", 10}, {"value", 1}}}}});
  ASSERT_EQ(r["points"].size(), 2u);
  EXPECT_EQ(r["points"][0]["time"], 0.0);
  EXPECT_EQ(r["points"][0]["value"], 0.0);
  EXPECT_EQ(r["points"][0]["curve"], "hold");
  EXPECT_EQ(r["points"][1]["time"], 10.0);
  EXPECT_EQ(r["points"][1]["curve"], "hold");

  Project before = project();
  EXPECT_EQ(error("automation_set", {{"target", "Vox"}, {"param", "pan"},
                                     {"points", {{{"time", 1}, {"value", 0.5}, {"curve", "Hold"}}}}}),
            "unknown curve 'Hold' \u2014 use linear or hold");
  EXPECT_EQ(error("automation_set", {{"target", "Vox"}, {"param", "pan"}, {"mode", "swap"},
                                     {"points", {{{"time", 1}, {"value", 0.5}}}}}),
            "unknown mode 'swap' \u2014 use replace, merge or all");
  EXPECT_EQ(project(), before);

  for (int n : {64, 65}) {
    json points = json::array();
    for (int i = 0; i < n; ++i) points.push_back({{"time", i}, {"value", -(i % 7)}});
    json s = ok("automation_set", {{"target", "Vox"}, {"points", points}, {"mode", "all"}});
    EXPECT_EQ(s.contains("points"), n == 64) << n;
    EXPECT_EQ(s["points_total"], n);
  }
}

TEST_F(AutomationCommands, ClearKeepsTheEdgesAndCountsRemovedPoints) {
  ok("automation_set", {{"target", "Vox"}, {"mode", "all"},
                        {"points", {{{"time", 0}, {"value", 0}}, {{"time", 10}, {"value", -10}}, {{"time", 20}, {"value", 0}}}}});
  json c = ok("automation_clear", {{"target", "Vox"}, {"start", 5}, {"end", 15}});
  EXPECT_EQ(c, (json{{"lanes", 1}, {"points_removed", 0}}));  // one in, two edges back
  const Lane* l = lane("volume");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->points.size(), 4u);
  EXPECT_NEAR(*lane_value_at(l->points, 5), -5.0, 1e-9);
  EXPECT_NEAR(*lane_value_at(l->points, 10), -5.0, 1e-9);
  json all = ok("automation_clear", {{"target", "Vox"}, {"start", 0}, {"end", 30}});
  EXPECT_EQ(all["points_removed"], 4);
  EXPECT_EQ(lane("volume"), nullptr);
  EXPECT_EQ(error("automation_clear", {{"target", "Vox"}, {"param", "pan"}}), "Pan on Vox has no automation");
}

TEST_F(AutomationCommands, LanesModesAndTargets) {
  EXPECT_EQ(ok("automation_lane", {{"target", "Vox"}}),
            (json{{"lane", "volume"}, {"points", 0}, {"read", true}, {"shown", false}}));
  EXPECT_EQ(undo_depth(), 0u);
  ok("automation_lane", {{"target", "Vox"}, {"param", "pan"}, {"shown", true}});
  ASSERT_TRUE(lane("pan"));
  EXPECT_TRUE(lane("pan")->shown);

  json m = ok("automation_mode", {{"mode", "LATCH"}, {"target", "vox"}});
  EXPECT_EQ(m["modes"][0], (json{{"target", "master"}, {"name", "Master"}, {"mode", "read"}}));
  EXPECT_EQ(m["modes"][1]["mode"], "latch");
  EXPECT_EQ(error("automation_mode", {{"mode", " touch"}, {"follow_clips", false}}),
            "unknown mode ' touch' \u2014 use read, touch, latch or write");
  EXPECT_TRUE(project().automation_follows_clips);

  json t = ok("automation_targets", {{"target", "master"}});
  ASSERT_TRUE(t.is_array());
  EXPECT_EQ(t[0], (json{{"lane", "volume"}, {"device", "Master"}, {"parameter", "Volume"}, {"min", -60.0},
                        {"max", 6.0}, {"value", 0.0}, {"text", "0.0 dB"}, {"unit", "dB"}}));
}

TEST_F(AutomationCommands, TheFamilyAnswersEveryNameItIsHanded) {
  EXPECT_EQ(error("automation_wobble", json::object()), "unknown command 'automation_wobble'");
}

}  // namespace
}  // namespace vornell
