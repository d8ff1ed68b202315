// A rebuild never waits for the audio thread: while the audio thread holds a
// track's delay state, a keyed device's delays or a device it plays, a
// rebuild that changes none of their sizes finishes without touching them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

TEST(RebuildLocks, ARebuildDoesNotWaitForWhatTheAudioThreadHolds) {
  Harness h;
  Track kick = track("trk_kick");
  kick.chain.push_back(plugin("fx_lat"));
  Track bass = track("trk_bass");
  Plugin comp = plugin("fx_comp", "compressor");
  comp.sidechain = SideKey{"trk_kick", false};
  bass.chain.push_back(comp);
  h.project.tracks = {kick, bass};
  h.instances["fx_lat"] = device(std::make_unique<LatencyDevice>(64));
  h.instances["fx_comp"] = device(std::make_unique<KeyedDucker>());
  std::shared_ptr<Graph> g = h.build();
  ASSERT_TRUE(g);
  // One real-time block: the audio thread now owns the devices it played.
  Player p;
  p.play(*g, 256);

  const LayoutEntry& k = g->entries[h.position_of(*g, "trk_kick")];
  const LayoutEntry& b = g->entries[h.position_of(*g, "trk_bass")];
  ASSERT_TRUE(b.compensation.devices[0].pre);
  struct Held {
    const char* what;
    std::function<void()> lock, unlock;
  };
  std::vector<Held> held = {
      {"the kick's delay state", [&] { k.compensation.track_delay->mutex.lock(); },
       [&] { k.compensation.track_delay->mutex.unlock(); }},
      {"the keyed device's pre delay", [&] { b.compensation.devices[0].pre->mutex.lock(); },
       [&] { b.compensation.devices[0].pre->mutex.unlock(); }},
      {"the latency device's dry delay", [&] { k.compensation.devices[0].dry->mutex.lock(); },
       [&] { k.compensation.devices[0].dry->mutex.unlock(); }},
      {"the latency device itself", [&] { h.instances["fx_lat"]->mutex.lock(); },
       [&] { h.instances["fx_lat"]->mutex.unlock(); }},
  };
  for (const Held& x : held) {
    x.lock();
    std::future<std::shared_ptr<Graph>> rebuilt = std::async(std::launch::async, [&] { return h.build(); });
    const bool finished = rebuilt.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    x.unlock();
    EXPECT_TRUE(finished) << "the rebuild waited for " << x.what;
    std::shared_ptr<Graph> next = rebuilt.get();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->graph_latency, 64u) << x.what;
  }

  // Rings that must grow are handed over: the build does not wait, and the
  // audio thread swaps them in (history kept) at its next block.
  auto* lat = dynamic_cast<LatencyDevice*>(h.instances["fx_lat"]->device.get());
  lat->set_latency(20000);
  tell_latency(*h.instances["fx_lat"]);
  // The bass's keyed compressor now waits 20000 samples for the kick's key.
  Locked<TapDelay>& pre = *b.compensation.devices[0].pre;
  Locked<TapDelay>& dry = *k.compensation.devices[0].dry;
  const std::size_t old_len = pre.value.line.len();
  pre.mutex.lock();
  dry.mutex.lock();
  std::future<std::shared_ptr<Graph>> grown = std::async(std::launch::async, [&] { return h.build(); });
  const bool finished = grown.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  dry.mutex.unlock();
  pre.mutex.unlock();
  EXPECT_TRUE(finished) << "the rebuild waited to grow rings";
  std::shared_ptr<Graph> next = grown.get();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->graph_latency, 20000u);
  EXPECT_EQ(pre.value.line.len(), old_len) << "not swapped in before the audio thread plays";
  p.play(*next, 64);
  EXPECT_GE(pre.value.line.len(), 20000u + 64u);
  EXPECT_GE(dry.value.line.len(), 20000u + 64u);
}

}  // namespace
}  // namespace vornell::testing
