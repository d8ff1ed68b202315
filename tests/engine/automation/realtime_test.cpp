// Device parameters following their lanes on the audio path: an audible gain
// move through the real utility device, the hosted refresh, and instrument
// sub-blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/automation/device_params.h"
#include "engine/dsp/factory.h"
#include "engine/graph/automation_lanes.h"
#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

Lane lane(std::string key, std::vector<Point> points) {
  Lane l;
  l.param = std::move(key);
  l.points = std::move(points);
  return l;
}

double rms_db(const std::vector<float>& x, double from_s, double to_s) {
  std::size_t a = static_cast<std::size_t>(from_s * kRate), b = static_cast<std::size_t>(to_s * kRate);
  double sum = 0.0;
  for (std::size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
  return 10.0 * std::log10(sum / static_cast<double>(b - a));
}

TEST(DeviceAutomation, AGainLaneOnTheUtilityIsHeardInAnOfflineRender) {
  Harness h;
  const std::size_t frames = static_cast<std::size_t>(10 * kRate);
  auto sine = std::make_shared<DecodedAudio>();
  sine->sample_rate = kRate;
  sine->channels.assign(2, std::vector<float>(frames));
  const double amp = std::pow(10.0, -6.0 / 20.0);
  for (std::size_t i = 0; i < frames; ++i)
    sine->channels[0][i] = sine->channels[1][i] =
        static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
  h.assets["ast_sine"] = sine;
  Track t = track("trk_a");
  t.clips.push_back(audio_clip("ast_sine", 0.0, 10.0));
  t.chain.push_back(plugin("fx_util", "utility"));
  t.automation.lanes.push_back(lane("fx:fx_util:gain_db", {{0.0, -20.0, PointCurve::hold, 0.0}, {5.0, 0.0}}));
  h.project.tracks = {t};
  auto util = create_builtin("utility");
  util->prepare(static_cast<float>(kRate), 512);
  h.instances["fx_util"] = device(std::move(util));
  auto g = h.build();
  ASSERT_TRUE(g);
  StereoAudio out = render_graph_offline(*g, 0, frames, RenderMode::Mix, 0, true);
  ASSERT_EQ(out.left.size(), frames);
  const double quiet = rms_db(out.left, 1.0, 4.0), loud = rms_db(out.left, 6.0, 9.0);
  EXPECT_NEAR(loud - quiet, 20.0, 0.2);
  // The loud part is the sine itself: a sine's RMS is its amplitude over √2.
  EXPECT_NEAR(loud, 20.0 * std::log10(amp / std::sqrt(2.0)), 0.5);
}

// Counts what the automation hands over.
class CountingDevice final : public BuiltinProcessor {
 public:
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override { ++maps; }
  void queue_param(uint32_t, double) override { ++queued; }
  bool set_param_at(uint32_t, double v) override {
    ++single;
    values.push_back(v);
    return true;
  }
  void process(std::span<float> l, std::span<float>, const ProcessContext&) override { pieces.push_back(l.size()); }
  void reset() override {}
  int maps = 0, queued = 0, single = 0;
  std::vector<double> values;
  std::vector<std::size_t> pieces;
};

DeviceLanes held_lanes(bool hosted) {
  DeviceLanes lanes;
  lanes.hosted = hosted;
  DeviceParamLane p;
  p.name = "gain_db";
  Lane l = lane("fx:x:gain_db", {{0.0, -3.0}});
  p.lane = compile_points(l, kRate, -60.0, 12.0);
  lanes.params.push_back(p);
  lanes.last_sent.assign(1, __builtin_nanf(""));
  return lanes;
}

TEST(DeviceAutomation, OnlyHostedPluginsGetTheirHeldValuesAgainEverySixtyFourthCall) {
  for (bool hosted : {false, true}) {
    auto* counting = new CountingDevice;
    SharedDevice dev{std::unique_ptr<BuiltinProcessor>(counting)};
    DeviceLanes lanes = held_lanes(hosted);
    for (int call = 0; call < 130; ++call) ASSERT_TRUE(apply_param_automation(lanes, 256.0 * call, dev, false, true));
    if (hosted) {
      EXPECT_EQ(counting->queued, 3);  // the first call, the 64th and the 128th
      EXPECT_EQ(counting->single, 0);
    } else {
      EXPECT_EQ(counting->single, 1);
      EXPECT_EQ(counting->queued, 0);
    }
    // An offline render's first call sends whatever was sent before.
    int before = hosted ? counting->queued : counting->single;
    ASSERT_TRUE(apply_param_automation(lanes, 0.0, dev, true, true));
    EXPECT_EQ((hosted ? counting->queued : counting->single), before + 1);
  }
}

TEST(DeviceAutomation, AnInstrumentBlockOf150FramesIsAutomatedAt0And50And100) {
  Harness h;
  Track t = track("trk_i", TrackKind::instrument);
  t.instrument = plugin("fx_inst", "utility");
  // A ramp changes at every frame, so every part hands a new value.
  t.automation.lanes.push_back(lane("fx:fx_inst:gain_db", {{0.0, -24.0}, {1.0, 24.0}}));
  h.project.tracks = {t};
  auto* inst = new CountingDevice;
  h.instances["fx_inst"] = device(std::unique_ptr<BuiltinProcessor>(inst));
  auto g = h.build();
  ASSERT_TRUE(g);
  Player p;
  p.play(*g, 150, 150);
  EXPECT_EQ(inst->pieces, (std::vector<std::size_t>{50, 50, 50}));
  ASSERT_EQ(inst->values.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(inst->values[k], -24.0 + 48.0 * (50.0 * k) / kRate, 1e-3) << k;
}

TEST(DeviceAutomation, AutomatedParameterMapTakesPlayingLanesUnclamped) {
  Plugin eq = plugin("fx_eq", "eq");
  eq.params = {{"output_db", 1.0}, {"scale", 1.0}};
  Automation a;
  a.lanes.push_back(lane("fx:fx_eq:output_db", {{0.0, 0.0}, {2.0, 100.0}}));
  Lane off = lane("fx:fx_eq:scale", {{0.0, 2.0}});
  off.read = false;
  a.lanes.push_back(off);
  a.lanes.push_back(lane("fx:fx_other:scale", {{0.0, 2.0}}));
  auto map = automated_plugin_params(a, eq, 1.0);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("output_db"), 50.0);
  EXPECT_EQ(map->at("scale"), 1.0);
  EXPECT_FALSE(automated_plugin_params(a, plugin("fx_none", "eq"), 1.0));
}

}  // namespace
}  // namespace vornell::testing
