// Offline rendering, the device probe, and rebuilding while playing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

// One track with a latency device; `latency` frames of graph latency.
struct LatentRig {
  Harness h;
  explicit LatentRig(std::size_t latency) {
    h.assets["imp"] = impulse_audio(1000, 100000);
    Track t = track("trk_a");
    t.chain.push_back(plugin("fx_lat"));
    t.clips = {audio_clip("imp", 0.0, 2.0)};
    h.project.tracks = {t};
    h.instances["fx_lat"] = device(std::make_unique<LatencyDevice>(latency));
  }
};

TEST(Offline, ResultHasTheRequestedLengthAndStartsAtStart) {
  LatentRig rig(300);
  auto g = rig.h.build();
  ASSERT_EQ(g->graph_latency, 300u);
  StereoAudio out = render_graph_offline(*g, 1000, 49000, RenderMode::Mix, 0, true);
  EXPECT_EQ(out.left.size(), 48000u);
  EXPECT_NEAR(out.left[0], 1.0f, 1e-6);
  // End before start renders only the latency part, which is then removed.
  StereoAudio none = render_graph_offline(*g, 5000, 10, RenderMode::Mix, 0, true);
  EXPECT_TRUE(none.left.empty());
}

TEST(Offline, SinkCancelsAfterItsPiece) {
  LatentRig rig(100);
  auto g = rig.h.build();
  int calls = 0;
  std::size_t handed = 0;
  StereoAudio out = render_graph_offline(*g, 0, 48000, RenderMode::Mix, 0, true,
                                         [&](std::span<const float> l, std::span<const float> r) {
                                           EXPECT_EQ(l.size(), r.size());
                                           handed += l.size();
                                           return ++calls < 2;
                                         });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(out.left.size(), 1024u - 100u);
  EXPECT_EQ(handed, 1024u - 100u);
}

TEST(Offline, DevicesEndInRealTimeModeAndRendersRepeatExactly) {
  struct OfflineFlag final : BuiltinProcessor {
    std::vector<bool> flags;
    void prepare(float, std::size_t) override {}
    void set_params(const ParamMap&) override {}
    void process(std::span<float>, std::span<float>, const ProcessContext&) override {}
    void reset() override {}
    void set_offline(bool o) override { flags.push_back(o); }
  };
  LatentRig rig(64);
  auto* flag = new OfflineFlag();
  rig.h.project.tracks[0].chain.push_back(plugin("fx_flag"));
  rig.h.instances["fx_flag"] = device(std::unique_ptr<BuiltinProcessor>(flag));
  auto g = rig.h.build();
  StereoAudio a = render_graph_offline(*g, 0, 5000, RenderMode::Mix, 0, true);
  StereoAudio b = render_graph_offline(*g, 0, 5000, RenderMode::Mix, 0, true);
  EXPECT_EQ(a.left, b.left);  // delay state is cleared before and after
  ASSERT_GE(flag->flags.size(), 2u);
  EXPECT_TRUE(flag->flags[0]);
  EXPECT_FALSE(flag->flags.back());
}

TEST(Offline, ProbeGivesOneEntryPerChainDevice) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 48000);
  Track t = track("trk_a");
  t.chain = {plugin("fx_half"), plugin("fx_unit")};
  t.clips = {audio_clip("dc", 0.0, 1.0)};
  h.project.tracks = {t};
  h.instances["fx_half"] = device(std::make_unique<GainDevice>(0.5f));
  h.instances["fx_unit"] = device(std::make_unique<GainDevice>(1.0f));
  auto g = h.build();
  arm_device_probe(0);
  render_graph_offline(*g, 0, 1000, RenderMode::TrackPostChain, 0, true);
  std::vector<DeviceStats> stats = take_device_probe();
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].frames, 1000u);
  EXPECT_NEAR(stats[0].energy_in, 1000.0, 1e-6);
  EXPECT_NEAR(stats[0].energy_out, 250.0, 1e-6);
  EXPECT_FLOAT_EQ(stats[1].peak_in, 0.5f);
  EXPECT_FALSE(stats[0].has_activity);
  EXPECT_TRUE(take_device_probe().empty());  // taking disarms
}

TEST(Offline, TrackRenderLeavesOutTheBusItSendsTo) {
  Harness h;
  h.assets["dc"] = constant_audio(0.5f, 48000);
  Track bus = track("trk_bus", TrackKind::bus);
  bus.chain = {plugin("fx_bus")};
  Track t = track("trk_a");
  t.sends = {TrackSend{"trk_bus", 0.0}};
  t.volume_db = -20.0;  // before the fader: not applied
  t.clips = {audio_clip("dc", 0.0, 1.0)};
  h.project.tracks = {t, bus};
  auto* busdev = new GainDevice(1.0f);
  h.instances["fx_bus"] = device(std::unique_ptr<BuiltinProcessor>(busdev));
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::TrackPostChain, 0, true);
  EXPECT_FLOAT_EQ(out.left[10], 0.5f);
  // The bus ran only in the closing block that sends every device its resets.
  std::size_t frames = 0;
  for (std::size_t n : busdev->piece_sizes) frames += n;
  EXPECT_EQ(frames, 64u);
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

// The audio thread keeps playing while the command thread rebuilds with
// growing delay lines: the player never waits and its output stays finite.
TEST(Realtime, RebuildWhilePlaying) {
  Harness h;
  h.assets["dc"] = constant_audio(0.25f, 480000);
  Track a = track("trk_a");
  a.chain.push_back(plugin("fx_lat"));
  Track b = track("trk_b");
  b.clips = {audio_clip("dc", 0.0, 10.0)};
  h.project.tracks = {a, b};
  auto* lat = new LatencyDevice(0);
  h.instances["fx_lat"] = device(std::unique_ptr<BuiltinProcessor>(lat));
  std::atomic<std::shared_ptr<Graph>> slot{h.build()};
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    RenderScratch scratch;
    std::vector<float> l(256), r(256);
    std::uint64_t pos = 0;
    while (!stop.load()) {
      std::shared_ptr<Graph> g = slot.load();
      BlockContext ctx;
      process_graph_block(*g, pos, true, scratch, ctx, l.data(), r.data(), 256);
      for (float v : l)
        if (!std::isfinite(v)) finite = false;
      pos = (pos + 256) % 400000;
      ++blocks;
    }
  });
  // Replaced graphs stay alive until the player has stopped, so that it never
  // drops the last reference itself.
  std::vector<std::shared_ptr<Graph>> retired;
  for (int i = 1; i <= 20; ++i) {
    lat->set_latency(static_cast<std::size_t>(i) * 4000);  // rings must grow
    // The player reads the device's new latency in its next block.
    const int seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
    retired.push_back(slot.exchange(h.build()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (blocks.load() < 50) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_TRUE(finite.load());
  EXPECT_EQ(slot.load()->graph_latency, 80000u);
}

}  // namespace
}  // namespace vornell::testing
