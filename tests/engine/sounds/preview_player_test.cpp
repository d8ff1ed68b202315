// The preview voice as the audio callback plays it: mixed after the master,
// faded on a stop, replaced at once by a new buffer, and its progress as the
// status reports it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/io/io_thread.h"
#include "engine/io/null_driver.h"
#include "engine/io/render_block.h"
#include "engine/runtime/engine.h"

namespace vornell {
namespace {

using nlohmann::json;

// A mix the player is added to: left 0.25, right -0.125 on every frame.
void steady_mix(const Graph*, const GraphBlock& b) {
  for (size_t i = 0; i < b.frames; ++i) {
    b.left[i] = 0.25f;
    b.right[i] = -0.125f;
  }
}
void silent_mix(const Graph*, const GraphBlock& b) {
  for (size_t i = 0; i < b.frames; ++i) b.left[i] = b.right[i] = 0.0f;
}

struct DriverScope {
  explicit DriverScope(BlockRenderFn fn) {
    NullDriverSettings s;
    s.pacing = NullPacing::Freewheel;
    set_null_driver_settings(s);
    set_block_renderer(fn);
    null_tap().disarm();
  }
  ~DriverScope() {
    set_null_driver_settings(NullDriverSettings{});
    set_block_renderer(nullptr);
    null_tap().disarm();
  }
};

std::shared_ptr<StereoBuffer> make_buffer(size_t left, size_t right, float (*fn)(size_t, int)) {
  auto b = std::make_shared<StereoBuffer>();
  for (size_t i = 0; i < left; ++i) b->left.push_back(fn(i, 0));
  for (size_t i = 0; i < right; ++i) b->right.push_back(fn(i, 1));
  return b;
}
float wobble(size_t i, int ch) { return ch == 0 ? float(i % 97) / 128.0f : -float(i % 61) / 64.0f; }

// Starts the null output on `shared`, held silent until `go`, and captures
// `frames` frames of what the device receives.
class TapRun {
 public:
  TapRun(const AudioSharedPtr& shared, size_t frames) : shared_(shared), frames_(frames) {
    io_ = spawn_io_thread(shared);
    AudioConfig cfg;
    cfg.driver = "null";
    cfg.buffer_size = 256;
    cfg.input = "none";
    shared->output_stopped.store(true);
    EXPECT_TRUE(request_open(io_, cfg).ok());
  }
  // The first `frames` frames after the output was let go: blocks the clock
  // thread had begun while it was still held are silent and dropped.
  std::vector<float> go() {
    const size_t room = frames_ + 8192;
    null_tap().arm(room, 2);
    shared_->output_stopped.store(false);
    for (int i = 0; i < 5000 && null_tap().frames() < room; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<float> tap = null_tap().samples();
    size_t first = 0;
    while (2 * first + 1 < tap.size() && tap[2 * first] == 0.0f && tap[2 * first + 1] == 0.0f) ++first;
    EXPECT_LE(first + frames_, tap.size() / 2);
    tap.erase(tap.begin(), tap.begin() + static_cast<std::ptrdiff_t>(2 * first));
    tap.resize(2 * frames_);
    return tap;
  }
  ~TapRun() {
    request_shutdown(io_);
    io_.wait_finished();
  }

 private:
  AudioSharedPtr shared_;
  size_t frames_;
  IoSender io_;
};

TEST(PreviewPlayerOnTheTap, AddsTheBufferToTheMixSampleForSample) {
  DriverScope scope(steady_mix);
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  auto buf = make_buffer(5000, 5000, wobble);
  TapRun run(shared, 6000);
  shared->preview.play(buf, false);
  const std::vector<float> tap = run.go();
  ASSERT_EQ(tap.size(), 12000u);
  for (size_t k = 0; k < 6000; ++k) {
    const float l = k < 5000 ? 0.25f + buf->left[k] : 0.25f;
    const float r = k < 5000 ? -0.125f + buf->right[k] : -0.125f;
    ASSERT_EQ(tap[2 * k], l) << k;
    ASSERT_EQ(tap[2 * k + 1], r) << k;
  }
  EXPECT_EQ(shared->preview.state.load(), PreviewPlayer::Idle);
  EXPECT_EQ(shared->preview.read_pos.load(), 5000u);
}

TEST(PreviewPlayerOnTheTap, AStopFadesOverThreeHundredEightyFourFrames) {
  DriverScope scope(silent_mix);
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  auto buf = make_buffer(48000, 48000, [](size_t, int ch) { return ch == 0 ? 0.5f : -0.75f; });
  TapRun run(shared, 1000);
  shared->preview.play(buf, false);
  shared->preview.stop();
  const std::vector<float> tap = run.go();
  ASSERT_EQ(tap.size(), 2000u);
  for (size_t k = 0; k < 1000; ++k) {
    const double g = k < 384 ? 1.0 - double(k + 1) / 384.0 : 0.0;
    ASSERT_NEAR(tap[2 * k], 0.5 * g, 1e-5) << k;
    ASSERT_NEAR(tap[2 * k + 1], -0.75 * g, 1e-5) << k;
    if (k >= 383) {
      ASSERT_EQ(tap[2 * k], 0.0f) << k;
    }
  }
  EXPECT_EQ(shared->preview.state.load(), PreviewPlayer::Idle);
  EXPECT_EQ(shared->preview.read_pos.load(), 48000u);
}

// The player driven block by block through the callback's renderer.
class PreviewBlocks : public ::testing::Test {
 protected:
  PreviewBlocks() : scope_(silent_mix) {}
  std::vector<float> render(size_t frames) {
    std::vector<float> out(frames * 2, -9.0f);
    render_block(*state_, out.data(), out.size());
    return out;
  }
  DriverScope scope_;
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  std::unique_ptr<CallbackState> state_ = CallbackState::create(shared, 2);
};

TEST_F(PreviewBlocks, StopsHandOversAndOddBuffers) {
  PreviewPlayer& pv = shared->preview;
  // A stop while idle changes nothing.
  pv.stop();
  EXPECT_EQ(pv.state.load(), PreviewPlayer::Idle);
  EXPECT_FALSE(pv.count_in.load());

  // A new buffer replaces a playing one from frame 0, at full gain.
  auto a = make_buffer(10000, 10000, [](size_t, int) { return 0.5f; });
  auto b = make_buffer(10000, 10000, wobble);
  pv.play(a, false);
  render(300);
  pv.play(b, false);
  std::vector<float> out = render(200);
  for (size_t k = 0; k < 200; ++k) {
    ASSERT_EQ(out[2 * k], b->left[k]) << k;
    ASSERT_EQ(out[2 * k + 1], b->right[k]) << k;
  }

  // A shorter right channel ends playback at its end.
  pv.play(make_buffer(1000, 600, [](size_t, int) { return 0.25f; }), false);
  out = render(1000);
  EXPECT_EQ(out[2 * 599], 0.25f);
  EXPECT_EQ(out[2 * 600], 0.0f);
  EXPECT_EQ(pv.state.load(), PreviewPlayer::Idle);
  EXPECT_EQ(pv.read_pos.load(), 600u);

  // An empty buffer goes idle on the first block.
  pv.play(std::make_shared<StereoBuffer>(), false);
  out = render(64);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(pv.state.load(), PreviewPlayer::Idle);
}

TEST_F(PreviewBlocks, EveryHandOverDuringPlaybackStartsAtFrameZero) {
  // Left carries the buffer's number, right the frame + 1: whenever the
  // output moves on to another buffer, that buffer must begin at frame 0 and
  // then run on frame by frame.
  constexpr int kHandOvers = 10000;
  constexpr size_t kLength = 3000;
  std::vector<std::shared_ptr<StereoBuffer>> buffers;
  for (int n = 0; n < kHandOvers; ++n) {
    auto b = std::make_shared<StereoBuffer>();
    b->left.assign(kLength, float(n + 1));
    for (size_t i = 0; i < kLength; ++i) b->right.push_back(float(i + 1));
    buffers.push_back(std::move(b));
  }
  std::atomic<bool> done{false};
  std::atomic<size_t> faults{0};
  std::atomic<size_t> starts{0};
  std::thread audio([&] {
    std::vector<float> out(128 * 2);
    float last_id = 0.0f, last_frame = 0.0f;
    while (!done.load()) {
      render_block(*state_, out.data(), out.size());
      for (size_t k = 0; k < 128; ++k) {
        const float id = out[2 * k], frame = out[2 * k + 1];
        if (id == 0.0f) continue;  // idle
        if (id != last_id) {
          starts.fetch_add(1);
          if (frame != 1.0f) faults.fetch_add(1);
        } else if (frame != last_frame + 1.0f) {
          faults.fetch_add(1);
        }
        last_id = id;
        last_frame = frame;
      }
    }
  });
  for (int n = 0; n < kHandOvers; ++n) {
    shared->preview.play(buffers[size_t(n)], false);
    if (n % 8 == 0) std::this_thread::yield();
  }
  // The audio thread may not have run at all yet on a loaded machine: wait
  // (bounded) for the last buffer to play out.
  for (int i = 0; i < 1000 && shared->preview.read_pos.load() != kLength; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done.store(true);
  audio.join();
  EXPECT_EQ(faults.load(), 0u);
  EXPECT_GT(starts.load(), 0u);
  // The last buffer handed over plays from its start to its end.
  EXPECT_EQ(shared->preview.read_pos.load(), kLength);
  shared->collect_retired();
}

TEST(PreviewStatus, ReportsProgressInSeconds) {
  DriverScope scope(silent_mix);
  std::shared_ptr<Engine> engine = Engine::start(false);
  AudioSharedPtr shared = engine->audio;
  shared->sample_rate.store(48000);
  EXPECT_TRUE(engine_status(*engine)["preview"].is_null());
  shared->preview.play(make_buffer(96000, 96000, wobble), false);
  EXPECT_EQ(engine_status(*engine)["preview"], json::array({0.0, 2.0}));
  auto state = CallbackState::create(shared, 2);
  std::vector<float> out(2 * 1024);
  double last = 0.0;
  for (int i = 0; i < 93; ++i) {
    render_block(*state, out.data(), out.size());
    const json p = engine_status(*engine)["preview"];
    ASSERT_TRUE(p.is_array()) << i;
    EXPECT_GT(p[0].get<double>(), last);
    EXPECT_LT(p[0].get<double>(), 2.0);
    EXPECT_EQ(p[1].get<double>(), 2.0);
    last = p[0].get<double>();
  }
  render_block(*state, out.data(), out.size());
  EXPECT_TRUE(engine_status(*engine)["preview"].is_null());
}

}  // namespace
}  // namespace vornell
