// The real-time audit of a realistic song: the null driver's audio thread
// plays 24 tracks (EQ and compressor on each, a keyed compressor, sends to
// buses, automation lanes, a synth under the sustain pedal, a master limiter
// whose latency the graph compensates, the metronome and a loop) in 64-frame
// blocks while the command thread edits, rebuilds and swaps graphs and the
// transport seeks. The audio thread and the workers that play its tracks in
// parallel allocate nothing, free nothing and take no lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "alloc_counter.h"
#include "engine/graph/block_workers.h"
#include "engine/io/io_thread.h"
#include "engine/io/null_driver.h"
#include "lock_counter.h"
#include "realtime_rig.h"

namespace vornell::testing_rt {
namespace {

void mark_audio_thread() {
  test_alloc::counting = true;
  test_locks::counting = true;
}

std::atomic<int> g_workers_marked{0};
void mark_worker_thread() {
  mark_audio_thread();
  g_workers_marked.fetch_add(1);
}

TEST(RealTimeAudit, ARealisticSongPlaysWithoutAllocationFreeOrLockWhileItIsEdited) {
  NullDriverSettings s;
  s.pacing = NullPacing::RealTime;
  s.default_buffer = kBlock;
  s.on_clock_thread = mark_audio_thread;
  set_null_driver_settings(s);
  g_workers_marked.store(0);
  set_block_worker_hook(mark_worker_thread);

  Rig rig(realistic_song(20, 4.0));
  ASSERT_EQ(rig.state.project.tracks.size(), 24u);
  {
    std::shared_ptr<Graph> g = rig.audio->load_graph();
    ASSERT_TRUE(g);
    ASSERT_EQ(g->entries.size(), 24u);
    EXPECT_GT(g->graph_latency, 0u) << "the master limiter's latency is compensated";
  }
  IoSender io = spawn_io_thread(rig.audio);
  AudioConfig cfg;
  cfg.driver = "null";
  cfg.buffer_size = kBlock;
  auto opened = request_open(io, cfg);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // Let the first blocks take the devices over before counting starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  test_alloc::reset();
  test_locks::reset();
  const std::uint64_t start = rig.audio->position.load();

  for (int i = 0; i < 120; ++i) {
    rig.edit([&](Project& p) {
      Track& t = p.tracks[static_cast<std::size_t>(2 + i % 18)];
      t.chain[1].params["threshold_db"] = -30.0 + (i % 10);  // heard at once
      t.volume_db = -6.0 - (i % 3);
      p.tracks[21].mute = (i % 2) == 0;                        // the silent track
      p.master.volume_db = -3.0 - 0.1 * (i % 5);
      if (i % 10 == 0) p.tracks[3].automation.lanes[0].points[1].v = -12.0 + i % 7;
    });
    if (i % 15 == 0) rig.audio->seek_request.store(static_cast<std::int64_t>((i * 7919) % 150000));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const std::uint64_t allocations = test_alloc::allocations.load();
  const std::uint64_t frees = test_alloc::frees.load();
  const std::uint64_t locks = test_locks::locks.load();
  EXPECT_NE(rig.audio->position.load(), start) << "the song played";
  EXPECT_GT(g_workers_marked.load(), 0) << "workers played the song's tracks with the audio thread";
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  if (test_locks::available) {
    EXPECT_EQ(locks, 0u);
  }

  request_shutdown(io);
  io.wait_finished();
  set_null_driver_settings(NullDriverSettings{});
  set_block_worker_hook(nullptr);
  rig.audio->reclaimer.drain();
}

}  // namespace
}  // namespace vornell::testing_rt
