// The real-time audit: the audio threads of the null driver never allocate or
// free while another thread swaps graphs underneath them. Global operator
// new and delete are replaced in this test program to count calls made on
// threads that the null driver marks as its clock (audio) threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/graph/graph.h"
#include "engine/io/io_thread.h"
#include "engine/io/test_tone.h"
#include "alloc_counter.h"
#include "io_test_support.h"


namespace vornell {
namespace {

using namespace testing_io;
using nlohmann::json;

std::atomic<uint64_t> g_blocks{0};

// Reads the graph it is given (a freed graph would show up under the
// sanitizers) and writes a signal that depends on it.
void audit_renderer(const Graph* graph, const GraphBlock& b) {
  const float level = graph ? graph->master_gain * 0.001f : 0.0f;
  const bool loop = graph && graph->loop_enabled;
  for (size_t i = 0; i < b.frames; ++i) {
    b.left[i] = level + (loop ? 0.0f : 0.0001f);
    b.right[i] = b.input_count > 0 ? b.inputs[0][i] * 0.5f : 0.0f;
  }
  g_blocks.fetch_add(1, std::memory_order_relaxed);
}

// From the next stream on, allocations and frees on the null driver's clock
// threads are counted.
void count_on_clock_threads(NullGenerator generator) {
  test_alloc::reset();
  auto s = null_driver_settings();
  s.generator = generator;
  s.on_clock_thread = [] { test_alloc::counting = true; };
  set_null_driver_settings(s);
}

AudioConfig null_output(bool with_input) {
  AudioConfig cfg;
  cfg.driver = "null";
  cfg.buffer_size = 64;
  if (!with_input) cfg.input = "none";
  return cfg;
}

struct AuditCase {
  const char* name;
  BlockRenderFn renderer;  // nullptr: the engine's graph renderer
};

class RealTimeAudit : public ::testing::TestWithParam<AuditCase> {};

TEST_P(RealTimeAudit, NoAllocationOrFreeOnTheAudioThreadsWhileGraphsAreSwapped) {
  NullDriverScope scope(GetParam().renderer);
  // Clock threads of earlier tests free their thread state as they end.
  count_on_clock_threads(NullGenerator::Sine);

  auto shared = AudioShared::create(48000.0f);
  IoSender io = spawn_io_thread(shared);
  auto opened = request_open(io, null_output(true));
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_EQ((*opened)["input_channels"], 2);
  shared->playing.store(true);
  shared->output_running.store(true);
  ASSERT_TRUE(audio_test_tone(*shared, json::object()).ok());

  std::weak_ptr<Graph> first_swapped;
  std::thread swapper([&] {
    for (int i = 0; i < 10000; ++i) {
      std::shared_ptr<Graph> g = Graph::empty(48000.0f);
      g->master_gain = float(i % 7);
      g->loop_enabled = (i % 3) == 0;
      g->loop_start = 0;
      g->loop_end = 4800 + i;
      if (i == 0) first_swapped = g;
      shared->swap_graph(std::move(g));
      if (i % 50 == 0) {
        shared->push_live_midi(pack_live_midi(0, 0x90, 60, 100));
        shared->recording.store((i / 50) % 2 == 0);
        shared->seek_request.store(i);
      }
      if (i % 1000 == 0) (void)audio_test_tone(*shared, json::object());
    }
  });
  swapper.join();
  // Let the audio threads run on for a moment with the last graph.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const uint64_t allocs = test_alloc::allocations.load();
  const uint64_t frees = test_alloc::frees.load();
  if (GetParam().renderer) {
    EXPECT_GT(g_blocks.load(), 100u);
  }
  EXPECT_GT(shared->position.load(), 0u);
  EXPECT_EQ(allocs, 0u);
  EXPECT_EQ(frees, 0u);

  request_shutdown(io);
  io.wait_finished();
  // Every graph swapped out was released, off the audio thread.
  shared->reclaimer.drain();
  EXPECT_TRUE(first_swapped.expired());
}

// Preview voices handed over, stopped and counted in while the output runs:
// old buffers are let go off the audio thread.
TEST(RealTimeAuditPreview, NoAllocationOrFreeAcrossHandOversAndStops) {
  NullDriverScope scope(silent_renderer);
  count_on_clock_threads(NullGenerator::Silence);

  auto shared = AudioShared::create(48000.0f);
  IoSender io = spawn_io_thread(shared);
  ASSERT_TRUE(request_open(io, null_output(false)).ok());
  std::weak_ptr<const StereoBuffer> first;
  for (int i = 0; i < 10000; ++i) {
    auto b = std::make_shared<StereoBuffer>();
    b->left.assign(200 + size_t(i % 300), 0.25f);
    b->right.assign(200 + size_t(i % 250), -0.25f);
    if (i == 0) first = b;
    shared->preview.play(std::move(b), i % 5 == 0);
    if (i % 3 == 0) shared->preview.stop();
    if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (i % 1000 == 0) shared->collect_retired();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(test_alloc::allocations.load(), 0u);
  EXPECT_EQ(test_alloc::frees.load(), 0u);
  EXPECT_GT(shared->position.load() + shared->preview.handovers.load(), 0u);
  request_shutdown(io);
  io.wait_finished();
  shared->reclaimer.drain();
  EXPECT_TRUE(first.expired());
}

INSTANTIATE_TEST_SUITE_P(Renderers, RealTimeAudit,
                         ::testing::Values(AuditCase{"graph", nullptr},
                                           AuditCase{"test_renderer", audit_renderer}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vornell
