#include <gtest/gtest.h>

#include <vector>

#include "engine/graph/graph.h"
#include "engine/io/render_block.h"
#include "io_test_support.h"

namespace vornell {
namespace {

using namespace testing_io;

class RenderBlock : public ::testing::Test {
 protected:
  RenderBlock() : scope_(known_signal_renderer) {}

  std::vector<float> render(CallbackState& state, size_t frames) {
    std::vector<float> out(frames * std::max<size_t>(state.channels, 1), -9.0f);
    render_block(state, out.data(), out.size());
    return out;
  }

  void use_loop(uint64_t start, uint64_t end) {
    auto g = std::make_shared<Graph>();
    g->loop_enabled = true;
    g->loop_start = start;
    g->loop_end = end;
    shared->swap_graph(g);
  }

  std::vector<RenderCall> calls() const {
    return std::vector<RenderCall>(g_calls, g_calls + std::min(g_call_count.load(), kMaxCalls));
  }

  NullDriverScope scope_;
  AudioSharedPtr shared = AudioShared::create(48000.0f);
};

TEST_F(RenderBlock, ChannelLayouts) {
  shared->playing.store(true);
  struct Case { uint16_t channels; };
  for (auto c : std::vector<Case>{{1}, {2}, {10}}) {
    shared->position.store(0);
    auto state = CallbackState::create(shared, c.channels);
    auto out = render(*state, 300);
    for (size_t i = 0; i < 300; ++i) {
      const float l = signal_at(i), r = signal_at(i) * 0.5f;
      if (c.channels == 1) {
        ASSERT_FLOAT_EQ(out[i], (l + r) * 0.5f);
        continue;
      }
      ASSERT_EQ(out[i * c.channels], l);
      ASSERT_EQ(out[i * c.channels + 1], r);
      for (size_t ch = 2; ch < c.channels; ++ch) ASSERT_EQ(out[i * c.channels + ch], 0.0f);
    }
  }
}

TEST_F(RenderBlock, SeekAndResetApplyAtTheFirstChunkOnly) {
  auto state = CallbackState::create(shared, 2);
  shared->playing.store(true);
  shared->seek_request.store(1000);
  shared->reset_request.store(true);
  render(*state, 2048);
  auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].block_start, 1000u);
  EXPECT_TRUE(c[0].reset);
  EXPECT_EQ(c[0].frames, 1024u);
  EXPECT_EQ(c[1].block_start, 2024u);
  EXPECT_FALSE(c[1].reset);
  EXPECT_EQ(shared->position.load(), 3048u);
  EXPECT_EQ(shared->seek_request.load(), -1);
  // A seek of 0 is a seek.
  reset_calls();
  shared->seek_request.store(0);
  render(*state, 10);
  EXPECT_EQ(calls()[0].block_start, 0u);
  EXPECT_TRUE(calls()[0].reset);
}

TEST_F(RenderBlock, StoppedTransportDoesNotAdvance) {
  auto state = CallbackState::create(shared, 2);
  shared->position.store(77);
  render(*state, 512);
  EXPECT_EQ(shared->position.load(), 77u);
}

TEST_F(RenderBlock, LoopWrapsAndCutsChunksAtTheLoopEnd) {
  use_loop(100, 600);
  auto state = CallbackState::create(shared, 2);
  shared->playing.store(true);
  shared->position.store(1000);  // beyond the loop end when play starts
  render(*state, 1024);
  auto c = calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].block_start, 100u);
  EXPECT_TRUE(c[0].reset);
  EXPECT_EQ(c[0].frames, 500u);
  EXPECT_EQ(c[1].block_start, 100u);
  EXPECT_TRUE(c[1].reset);
  EXPECT_EQ(c[2].frames, 24u);
  EXPECT_EQ(shared->position.load(), 124u);
}

TEST_F(RenderBlock, RecordingMarksLoopWrapsOnlyWithLoopTakes) {
  for (bool loop_takes : {true, false}) {
    reset_calls();
    use_loop(100, 600);
    auto state = CallbackState::create(shared, 2);
    shared->position.store(100);
    shared->loop_takes.store(loop_takes);
    shared->recording.store(true);
    shared->playing.store(true);
    render(*state, 1024);
    std::vector<uint64_t> marks;
    uint64_t m;
    while (shared->loop_mark_reader.pop(m)) marks.push_back(m);
    if (loop_takes) {
      EXPECT_EQ(marks, (std::vector<uint64_t>{500, 1000}));
      EXPECT_EQ(shared->position.load(), 124u);
    } else {
      EXPECT_TRUE(marks.empty());
      ASSERT_EQ(calls().size(), 1u);
      EXPECT_EQ(shared->position.load(), 1124u);  // the transport runs on
    }
  }
}

TEST_F(RenderBlock, OutputStoppedGivesSilenceAndDrainsInput) {
  auto state = CallbackState::create(shared, 2);
  auto ring = SampleRing<float>::make(100000);
  for (int i = 0; i < 5000; ++i) ring.writer.push(1.0f);
  shared->set_input_reader(std::move(ring.reader));
  shared->input_channels.store(2);
  shared->cpu_load.store(0.5f);
  shared->output_stopped.store(true);
  shared->playing.store(true);
  auto out = render(*state, 1000);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(ring.writer.size(), 3000u);
  EXPECT_EQ(shared->cpu_load.load(), 0.5f);
  EXPECT_EQ(g_call_count.load(), 0u);
  EXPECT_FALSE(shared->in_callback.load());
}

TEST_F(RenderBlock, InputIsDeinterleavedOrSilentWhenShort) {
  auto state = CallbackState::create(shared, 2);
  auto ring = SampleRing<float>::make(1 << 20);
  shared->set_input_reader(ring.reader);
  shared->input_channels.store(2);
  // Too little input: the graph hears silence and nothing is taken.
  for (int i = 0; i < 100; ++i) ring.writer.push(0.75f);
  render(*state, 256);
  EXPECT_EQ(calls()[0].input_count, 2u);
  EXPECT_EQ(calls()[0].first_input, 0.0f);
  EXPECT_EQ(ring.writer.size(), 100u);
  // Enough input: frames are taken in order.
  reset_calls();
  for (int i = 0; i < 1000; ++i) ring.writer.push(0.75f);
  render(*state, 256);
  EXPECT_EQ(calls()[0].first_input, 0.75f);
  EXPECT_EQ(ring.writer.size(), 1100u - 512u);
  // Far behind: only the newest frames are kept.
  reset_calls();
  ring.reader.discard(ring.reader.size());
  for (int i = 0; i < 100000; ++i) ring.writer.push(static_cast<float>(i / 2));
  render(*state, 256);
  // big = max(input_block_max (0), 256) = 256: keep 256 + 256 frames.
  EXPECT_EQ(calls()[0].first_input, static_cast<float>(50000 - 512));
  EXPECT_EQ(ring.writer.size(), 512u);
}

TEST_F(RenderBlock, PreviewPlaysAndFadesOverThreeHundredEightyFourFrames) {
  set_block_renderer(silent_renderer);
  auto state = CallbackState::create(shared, 2);
  auto buf = std::make_shared<StereoBuffer>();
  buf->left.assign(10000, 1.0f);
  buf->right.assign(10000, 0.5f);
  shared->preview.play(buf, false);
  auto out = render(*state, 100);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.5f);
  shared->preview.stop();
  out = render(*state, 500);
  for (size_t k = 0; k < 500; ++k) {
    const float want = k < 383 ? 1.0f - float(k + 1) / 384.0f : 0.0f;
    ASSERT_NEAR(out[2 * k], want, 1e-5) << k;
  }
  EXPECT_EQ(shared->preview.state.load(), PreviewPlayer::Idle);
  EXPECT_EQ(shared->preview.read_pos.load(), 10000u);
}

TEST_F(RenderBlock, CountInStartsRecordingWhereItsAudioEnds) {
  auto state = CallbackState::create(shared, 2);
  auto buf = std::make_shared<StereoBuffer>();
  buf->left.assign(300, 0.0f);
  buf->right.assign(300, 0.0f);
  shared->preview.play(buf, true);
  render(*state, 1024);
  auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].frames, 300u);
  EXPECT_FALSE(c[0].playing);
  EXPECT_EQ(c[1].frames, 724u);
  EXPECT_TRUE(c[1].playing);
  EXPECT_TRUE(shared->recording.load());
  EXPECT_TRUE(shared->playing.load());
  EXPECT_FALSE(shared->preview.count_in.load());
  EXPECT_EQ(shared->position.load(), 724u);
}

TEST_F(RenderBlock, LiveMidiGoesToTheFirstChunkAndIsCaptured) {
  auto state = CallbackState::create(shared, 2);
  shared->position.store(5000);
  shared->recording.store(true);
  shared->playing.store(true);
  ASSERT_TRUE(shared->push_live_midi(pack_live_midi(3, 0xC2, 7, 0)));
  ASSERT_TRUE(shared->push_live_midi(pack_live_midi(1, 0x90, 60, 100)));
  render(*state, 2048);
  auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].midi_count, 2u);
  EXPECT_EQ(c[0].first_midi_len, 2u);  // program change
  EXPECT_EQ(c[1].midi_count, 0u);
  std::vector<CapturedMidi> got;
  CapturedMidi m;
  while (shared->midi_capture_reader.pop(m)) got.push_back(m);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].time, 5000u);
  EXPECT_EQ(got[0].port, 3);
  EXPECT_EQ(got[0].status, 0xC2);
  EXPECT_EQ(got[1].port, 1);
  EXPECT_EQ(got[1].data1, 60);
  EXPECT_EQ(got[1].data2, 100);
  // More than a buffer's worth waits for the next buffer instead of growing.
  reset_calls();
  for (int i = 0; i < 300; ++i) shared->push_live_midi(pack_live_midi(0, 0x90, 1, 1));
  render(*state, 64);
  EXPECT_EQ(calls()[0].midi_count, kLiveMidiCapacity);
  reset_calls();
  render(*state, 64);
  EXPECT_EQ(calls()[0].midi_count, 300u - kLiveMidiCapacity);
}

TEST_F(RenderBlock, LoadIsSmoothed) {
  auto state = CallbackState::create(shared, 2);
  shared->cpu_load.store(1.0f);
  const float load = render_block(*state, std::vector<float>(2048).data(), 2048);
  EXPECT_EQ(load, shared->cpu_load.load());
  EXPECT_GE(load, 0.9f);  // 0.9 of the previous value plus a non-negative part
  EXPECT_LT(load, 1.0f + 0.1f * 1000.0f);
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

// Offline work must never run the devices of a callback that is still in its
// block: a stop that cannot wait the callback out fails and undoes itself.
TEST(StopAudioThread, FailsAndUndoesWhenTheCallbackDoesNotLeave) {
  auto shared = AudioShared::create(48000.0f);
  shared->output_running.store(true);
  shared->in_callback.store(true);
  Status stopped = stop_audio_thread(*shared);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "the audio output did not pause in time for the render; try again");
  EXPECT_FALSE(shared->output_stopped.load());
  ASSERT_TRUE(shared->render_lock.try_lock());
  shared->render_lock.unlock();

  shared->in_callback.store(false);
  ASSERT_TRUE(stop_audio_thread(*shared).ok());
  EXPECT_TRUE(shared->output_stopped.load());
  resume_audio_thread(*shared);
  EXPECT_FALSE(shared->output_stopped.load());
}

}  // namespace
}  // namespace vornell
