#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"

namespace vornell {
namespace {

// A graph swapped out while the audio thread is inside a buffer stays alive
// until that buffer ends, and is then freed by a collecting thread.
TEST(Reclaim, RetiredGraphOutlivesTheBufferThatMayReadIt) {
  auto shared = AudioShared::create(48000.0f);
  std::weak_ptr<Graph> first = shared->load_graph();
  ASSERT_FALSE(first.expired());

  shared->reclaimer.enter();  // the audio thread starts a buffer
  const Graph* seen = shared->graph_for_render();
  EXPECT_EQ(seen, first.lock().get());
  shared->swap_graph(Graph::empty(48000.0f));
  EXPECT_EQ(shared->collect_retired(), 1u);
  EXPECT_FALSE(first.expired());  // still readable through `seen`
  shared->reclaimer.leave();

  EXPECT_EQ(shared->collect_retired(), 0u);
  EXPECT_TRUE(first.expired());
  EXPECT_NE(shared->graph_for_render(), seen);
}

TEST(Reclaim, SwappedOutsideABufferIsFreedAtOnce) {
  auto shared = AudioShared::create(44100.0f);
  std::weak_ptr<Graph> first = shared->load_graph();
  std::shared_ptr<Graph> old = shared->swap_graph(Graph::empty(44100.0f));
  EXPECT_EQ(old.get(), first.lock().get());
  old.reset();
  EXPECT_TRUE(first.expired());
}

TEST(Reclaim, RingEndsAndPreviewBuffersAreRetiredTheSameWay) {
  auto shared = AudioShared::create(48000.0f);
  auto ring = SampleRing<float>::make(16);
  shared->set_input_reader(ring.reader);
  std::weak_ptr<RingReader<float>> reader = shared->input_reader.current();
  auto buffer = std::make_shared<StereoBuffer>();
  std::weak_ptr<const StereoBuffer> weak_buffer = buffer;
  shared->preview.play(std::move(buffer), false);

  shared->reclaimer.enter();
  shared->set_input_reader(std::nullopt);
  shared->preview.play(std::make_shared<StereoBuffer>(), false);
  shared->collect_retired();
  EXPECT_FALSE(reader.expired());
  EXPECT_FALSE(weak_buffer.expired());
  shared->reclaimer.leave();
  shared->collect_retired();
  EXPECT_TRUE(reader.expired());
  EXPECT_TRUE(weak_buffer.expired());
}

TEST(AudioSharedCreate, RateIsSaturated) {
  struct Case { double rate; uint32_t want; };
  const std::vector<Case> cases = {{48000.0, 48000},
                                   {44100.9, 44100},
                                   {-5.0, 0},
                                   {std::nan(""), 0},
                                   {1e12, 4294967295u}};
  for (const auto& c : cases) EXPECT_EQ(saturate_rate(c.rate), c.want) << c.rate;
  auto shared = AudioShared::create(-1.0f);
  EXPECT_EQ(shared->sample_rate.load(), 0u);
  EXPECT_EQ(shared->seek_request.load(), -1);
  EXPECT_EQ(shared->preview.gain.load(), 1.0f);
  EXPECT_EQ(shared->midi_in_reader.capacity(), 4096u);
  EXPECT_EQ(shared->midi_capture_reader.capacity(), 65536u);
  EXPECT_EQ(shared->loop_mark_reader.capacity(), 4096u);
}

TEST(SampleRingTest, FullAndEmptyNeverBlock) {
  auto ring = SampleRing<int>::make(3);
  EXPECT_TRUE(ring.writer.push(1));
  EXPECT_TRUE(ring.writer.push(2));
  EXPECT_TRUE(ring.writer.push(3));
  EXPECT_FALSE(ring.writer.push(4));  // full: dropped
  EXPECT_EQ(ring.reader.size(), 3u);
  EXPECT_EQ(ring.reader.discard(2), 2u);
  int v = 0;
  EXPECT_TRUE(ring.reader.pop(v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(ring.reader.pop(v));  // empty
  for (int i = 0; i < 10; ++i) {     // wraps around
    EXPECT_TRUE(ring.writer.push(i));
    EXPECT_TRUE(ring.reader.pop(v));
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(ring.reader.discard(5), 0u);
}

}  // namespace
}  // namespace vornell
