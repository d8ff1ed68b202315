// Compiled automation lanes and their application inside blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

Lane lane(std::string param, std::vector<Point> points, bool read = true) {
  Lane l;
  l.param = std::move(param);
  l.read = read;
  l.points = std::move(points);
  return l;
}

Point pt(double t, double v, double bend = 0.0, PointCurve curve = PointCurve::linear) {
  Point p;
  p.t = t;
  p.v = v;
  p.bend = bend;
  p.curve = curve;
  return p;
}

TEST(Automation, SubBlockSplitting) {
  struct Case {
    std::size_t frames;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {{130, {44, 43, 43}}, {100, {50, 50}}, {64, {64}}, {65, {33, 32}}, {1, {1}},
                        {1024, std::vector<std::size_t>(16, 64)}, {0, {}}};
  for (const Case& c : cases) {
    std::size_t sizes[32];
    std::size_t n = sub_block_sizes(c.frames, sizes, 32);
    EXPECT_EQ(std::vector<std::size_t>(sizes, sizes + n), c.pieces) << c.frames;
  }
}

TEST(Automation, LaneValuesAtTheEdges) {
  CompiledLane one = compile_points(lane("volume", {pt(1.0, -6.0)}), kRate, -60, 12);
  EXPECT_EQ(lane_value_at_frame(one, 0), -6.0f);
  EXPECT_EQ(lane_value_at_frame(one, 1e9), -6.0f);

  CompiledLane two = compile_points(lane("volume", {pt(0.0, -12.0), pt(1.0, 0.0)}), kRate, -60, 12);
  EXPECT_FLOAT_EQ(lane_value_at_frame(two, 24000), -6.0f);  // linear midway
  EXPECT_EQ(lane_value_at_frame(two, 48000), 0.0f);
  EXPECT_EQ(lane_value_at_frame(two, 1e7), 0.0f);
  EXPECT_FLOAT_EQ(lane_value_at_frame(two, 12000), -9.0f);  // walking back from the cursor

  // Two points at the same time: a hold, then a jump at that frame.
  CompiledLane same = compile_points(lane("pan", {pt(0.0, -1.0), pt(0.5, -0.5), pt(0.5, 0.5), pt(1.0, 1.0)}),
                                     kRate, -1, 1);
  EXPECT_TRUE(same.points[1].step);
  EXPECT_FLOAT_EQ(lane_value_at_frame(same, 23999), -1.0f + 0.5f * 23999.0f / 24000.0f);
  EXPECT_FLOAT_EQ(lane_value_at_frame(same, 24000), 0.5f);
  // A hold point keeps its value to the next point.
  CompiledLane hold = compile_points(lane("mute", {pt(0.0, 0.0, 0.0, PointCurve::hold), pt(1.0, 1.0)}), kRate, 0, 1);
  EXPECT_EQ(lane_value_at_frame(hold, 47999), 0.0f);
  EXPECT_EQ(lane_value_at_frame(hold, 48000), 1.0f);
}

TEST(Automation, CurvesFromBend) {
  struct Case {
    double bend;
    float curve;
  };
  for (Case c : {Case{0.0005, 0.0f}, Case{1.0, 6.0f}, Case{-1.0, -6.0f}, Case{3.0, 6.0f}, Case{0.5, 3.0f}}) {
    CompiledLane l = compile_points(lane("pan", {pt(0.0, 0.0, c.bend), pt(1.0, 1.0)}), kRate, -1, 1);
    EXPECT_FLOAT_EQ(l.points[0].curve, c.curve) << c.bend;
    // Curves meet both end values; a positive curve starts slowly.
    EXPECT_NEAR(lane_value_at_frame(l, 0), 0.0f, 1e-6);
    EXPECT_NEAR(lane_value_at_frame(l, 47999.999), 1.0f, 1e-4);
    float mid = lane_value_at_frame(l, 24000);
    if (c.curve > 0) {
      EXPECT_LT(mid, 0.5f);
    } else if (c.curve < 0) {
      EXPECT_GT(mid, 0.5f);
    } else {
      EXPECT_FLOAT_EQ(mid, 0.5f);
    }
    if (c.curve != 0) {
      double k = c.curve;
      EXPECT_NEAR(mid, (std::exp(k * 0.5) - 1) / (std::exp(k) - 1), 1e-5);
    }
  }
}

TEST(Automation, ValuesAreClampedToTheParameterRange) {
  Harness h;
  Track t = track("trk_a");
  t.automation.lanes.push_back(lane("volume", {pt(0.0, 20.0)}));
  h.project.tracks = {t};
  h.project.master.automation.lanes.push_back(lane("volume", {pt(0.0, 20.0)}));
  auto g = h.build();
  ASSERT_TRUE(g->entries[0].automation);
  EXPECT_EQ(g->entries[0].automation->volume->points[0].value, 12.0f);
  ASSERT_TRUE(g->master_automation);
  EXPECT_EQ(g->master_automation->volume->points[0].value, 6.0f);
}

TEST(Automation, LaneWithReadOffGivesNoCompiledBlock) {
  Harness h;
  Track t = track("trk_a");
  t.automation.lanes.push_back(lane("volume", {pt(0.0, -6.0)}, false));
  h.project.tracks = {t};
  EXPECT_FALSE(h.build()->entries[0].automation);
}

TEST(Automation, SendLaneIsFoundByBusId) {
  Harness h;
  Track bus = track("trk_bus", TrackKind::bus);
  bus.name = "Reverb";
  Track t = track("trk_a");
  t.sends.push_back(TrackSend{"trk_bus", 0.0});
  t.automation.lanes.push_back(lane("send:Reverb", {pt(0.0, -6.0)}));
  h.project.tracks = {t, bus};
  EXPECT_FALSE(h.build()->entries[0].automation);
  h.project.tracks[0].automation.lanes[0].param = "send:trk_bus";
  auto g = h.build();
  ASSERT_TRUE(g->entries[0].automation);
  ASSERT_EQ(g->entries[0].automation->sends.size(), 1u);
  EXPECT_TRUE(g->entries[0].automation->sends[0].has_value());
}

// A volume lane ramp from -60 dB to 0 dB over one second renders the gain
// curve 10^(dB/20) sample by sample.
TEST(Automation, VolumeLaneRampRendersTheGainCurve) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 96000);
  Track t = track("trk_a");
  t.clips = {audio_clip("dc", 0.0, 2.0)};
  t.automation.lanes.push_back(lane("volume", {pt(0.0, -60.0), pt(1.0, 0.0)}));
  h.project.tracks = {t};
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 60000, RenderMode::Mix, 0, true);
  EXPECT_EQ(out.left[0], 0.0f);  // -60 dB is silence
  for (std::size_t i = 1000; i < 60000; i += 487) {
    double db = std::min(-60.0 + 60.0 * i / 48000.0, 0.0);
    ASSERT_NEAR(out.left[i], std::pow(10.0, db / 20.0), 2e-5) << i;
    ASSERT_NEAR(out.right[i], std::pow(10.0, db / 20.0), 2e-5) << i;
  }
}

// A jump of the lane from silence to unity moves the gain by at most
// 1/63.84 per frame at 48 kHz: 64 frames to get there.
TEST(Automation, FaderGainIsStepLimited) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 96000);
  Track t = track("trk_a");
  t.clips = {audio_clip("dc", 0.0, 2.0)};
  t.automation.lanes.push_back(lane("volume", {pt(0.0, -60.0, 0.0, PointCurve::hold), pt(0.5, 0.0)}));
  h.project.tracks = {t};
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 25000, RenderMode::Mix, 0, true);
  const float step = 1.0f / 63.84f;
  EXPECT_EQ(out.left[23999], 0.0f);
  for (std::size_t k = 0; k < 63; ++k) EXPECT_NEAR(out.left[24000 + k], step * (k + 1), 1e-5) << k;
  EXPECT_FLOAT_EQ(out.left[24064], 1.0f);
}

TEST(Automation, MuteLaneThreshold) {
  for (double v : {0.49, 0.5}) {
    Harness h;
    h.assets["dc"] = constant_audio(1.0f, 48000);
    Track t = track("trk_a");
    t.clips = {audio_clip("dc", 0.0, 1.0)};
    t.automation.lanes.push_back(lane("mute", {pt(0.0, v)}));
    h.project.tracks = {t};
    auto g = h.build();
    StereoAudio out = render_graph_offline(*g, 0, 100, RenderMode::Mix, 0, true);
    EXPECT_NEAR(out.left[50], v < 0.5 ? 1.0f : 0.0f, 1e-6) << v;
  }
}

TEST(Automation, MasterVolumeLane) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 48000);
  Track t = track("trk_a");
  t.clips = {audio_clip("dc", 0.0, 1.0)};
  h.project.tracks = {t};
  h.project.master.volume_db = -20.0;  // the lane wins over the static level
  h.project.master.automation.lanes.push_back(lane("volume", {pt(0.0, -6.0)}));
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 100, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[50], std::pow(10.0, -6.0 / 20.0), 1e-6);
}

// A chain with automated device parameters runs in sub-blocks of at most 64
// frames, the parameters applied before each one at their compensated frame.
TEST(Automation, DeviceLanesSplitTheChainIntoSubBlocks) {
  Harness h;
  Track t = track("trk_a");
  Plugin u = plugin("fx_util", "utility");
  t.chain.push_back(u);
  t.automation.lanes.push_back(lane("fx:fx_util:gain_db", {pt(0.0, -24.0), pt(1.0, 24.0)}));
  t.automation.lanes.push_back(lane("fx:fx_util:no_such_param", {pt(0.0, 1.0)}));
  h.project.tracks = {t};
  auto* gain = new GainDevice(1.0f);
  h.instances["fx_util"] = device(std::unique_ptr<BuiltinProcessor>(gain));
  auto g = h.build();
  ASSERT_TRUE(g->entries[0].automation);
  ASSERT_EQ(g->entries[0].automation->devices.size(), 1u);
  ASSERT_TRUE(g->entries[0].automation->devices[0]);
  EXPECT_EQ(g->entries[0].automation->devices[0]->params.size(), 1u);
  Player p;
  p.play(*g, 130, 130);
  EXPECT_EQ(gain->piece_sizes, (std::vector<std::size_t>{44, 43, 43}));
  ASSERT_EQ(gain->applied.size(), 3u);  // every value changed, so each piece hands it over
  EXPECT_NEAR(gain->applied[0], -24.0, 1e-6);
  EXPECT_NEAR(gain->applied[1], -24.0 + 48.0 * 44 / 48000.0, 1e-4);
  EXPECT_NEAR(gain->applied[2], -24.0 + 48.0 * 87 / 48000.0, 1e-4);
}

TEST(Automation, DeviceLaneOffsetFollowsEarlierLatency) {
  Harness h;
  Track t = track("trk_a");
  t.chain = {plugin("fx_lat"), plugin("fx_util", "utility")};
  t.automation.lanes.push_back(lane("fx:fx_util:polarity", {pt(0.0, 1.4)}));
  h.project.tracks = {t};
  h.instances["fx_lat"] = device(std::make_unique<LatencyDevice>(100));
  h.instances["fx_util"] = device(std::make_unique<GainDevice>());
  auto g = h.build();
  const auto& lanes = g->entries[0].automation->devices[1];
  ASSERT_TRUE(lanes);
  EXPECT_EQ(lanes->offset, 100u);
  EXPECT_TRUE(lanes->params[0].stepped);
  EXPECT_EQ(lanes->base.at("gain_db"), 0.0);  // catalogue default filled in
}

}  // namespace
}  // namespace vornell::testing
