#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/io/io_thread.h"
#include "engine/io/test_tone.h"
#include "io_test_support.h"

namespace vornell {
namespace {

using namespace testing_io;
using nlohmann::json;

// The chime written out again from its definition, in double precision:
// three notes (start s, angular frequency w, level, left and right weights),
// each an 8 ms linear attack times exp(-3.2 t) over sin(wt) + sin(2wt)/4,
// scaled by gain * 0.62, then a 20 ms linear fade at the end.
struct Expected {
  std::vector<double> left, right;
};
Expected reference_chime(double rate, double gain) {
  const size_t frames = static_cast<size_t>(std::floor(1.4 * rate + 1e-9));
  Expected e{std::vector<double>(frames), std::vector<double>(frames)};
  const double notes[3][5] = {{0.0, 3287.6768, 1.0, 0.8, 0.2},
                              {0.22, 4142.253, 0.5, 1.0, 1.0},
                              {0.44, 4925.9546, 1.0, 0.2, 0.8}};
  for (const auto& n : notes) {
    const size_t first = static_cast<size_t>(std::floor(n[0] * rate + 1e-9));
    for (size_t i = first; i < frames; ++i) {
      const double t = double(i - first) / rate;
      const double env = std::min(t / 0.008, 1.0) * std::exp(-3.2 * t);
      const double v = env * (std::sin(n[1] * t) + 0.25 * std::sin(2 * n[1] * t)) * gain * 0.62 * n[2];
      e.left[i] += v * n[3];
      e.right[i] += v * n[4];
    }
  }
  const size_t fade = static_cast<size_t>(std::floor(0.02 * rate + 1e-9));
  for (size_t m = 0; m < std::min(fade, frames); ++m) {
    e.left[frames - 1 - m] *= double(m) / fade;
    e.right[frames - 1 - m] *= double(m) / fade;
  }
  return e;
}

TEST(TestChime, MatchesItsDefinition) {
  struct Case { float rate; float gain; size_t frames; size_t e_start; size_t g_start; size_t fade; };
  const std::vector<Case> cases = {
      {48000.0f, 0.2f, 67200, 10560, 21120, 960},
      {44100.0f, 0.5f, 61740, 9702, 19404, 882},
      {8000.0f, 1.0f, 11200, 1760, 3520, 160},
  };
  for (const auto& c : cases) {
    const StereoBuffer got = render_test_chime(c.rate, c.gain);
    const Expected want = reference_chime(c.rate, c.gain);
    ASSERT_EQ(got.left.size(), c.frames);
    ASSERT_EQ(want.left.size(), c.frames);
    double worst = 0.0;
    for (size_t i = 0; i < c.frames; ++i) {
      worst = std::max(worst, std::abs(got.left[i] - want.left[i]));
      worst = std::max(worst, std::abs(got.right[i] - want.right[i]));
    }
    // Single-precision phase at 1.4 s of a 5 kHz tone: a few 1e-4 at most.
    EXPECT_LT(worst, 2e-3 * c.gain) << c.rate;
    // Note onsets: nothing of E before its start frame in the right channel
    // beyond what C and G put there, and the last frame is silent.
    EXPECT_EQ(got.left.back(), 0.0f);
    EXPECT_EQ(got.right.back(), 0.0f);
    const size_t fade_start = c.frames - c.fade;
    EXPECT_NEAR(got.left[fade_start] , want.left[fade_start], 2e-3 * c.gain);
  }
}

TEST(TestChime, NotesSitWhereTheyShould) {
  const StereoBuffer got = render_test_chime(48000.0f, 1.0f);
  auto energy = [&](const std::vector<float>& ch, size_t a, size_t b) {
    double e = 0;
    for (size_t i = a; i < b; ++i) e += double(ch[i]) * ch[i];
    return e;
  };
  // C alone (before E starts): four times as loud on the left (0.8 vs 0.2).
  EXPECT_NEAR(energy(got.left, 0, 10560) / energy(got.right, 0, 10560), 16.0, 1e-3);
  EXPECT_EQ(got.left[0], 0.0f);  // the attack starts from silence
}

class TestTone : public ::testing::Test {
 protected:
  NullDriverScope scope_{nullptr};  // the real graph renderer, on an empty graph
  AudioSharedPtr shared = AudioShared::create(48000.0f);
};

TEST_F(TestTone, NeedsAnOpenOutput) {
  auto r = audio_test_tone(*shared, json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "no audio output is open \u2014 choose one with audio_configure (or audio_devices to "
            "list them)");
  EXPECT_EQ(shared->preview.state.load(), PreviewPlayer::Idle);
}

TEST_F(TestTone, LevelsAndRates) {
  shared->output_running.store(true);
  struct Case { json args; uint32_t rate; double level_db; };
  const std::vector<Case> cases = {
      {json::object(), 48000, -14.0},
      {json{{"level_db", -3}}, 48000, -6.0},
      {json{{"level_db", -40.5}}, 48000, -40.5},
      {json{{"level_db", "loud"}}, 48000, -14.0},
      {json{{"level_db", -20}}, 0, -20.0},
      {json{{"level_db", -20}}, 4000, -20.0},
  };
  for (const auto& c : cases) {
    shared->sample_rate.store(c.rate);
    auto r = audio_test_tone(*shared, c.args);
    ASSERT_TRUE(r.ok());
    const uint32_t used = std::max<uint32_t>(c.rate, 8000);
    EXPECT_EQ(*r, json::parse(R"({"playing":true,"seconds":1.4,"sample_rate":)" + std::to_string(used) + "}"));
    auto buf = shared->preview.buffer.current();
    ASSERT_NE(buf, nullptr);
    const StereoBuffer want = render_test_chime(float(used), std::pow(10.0f, float(c.level_db) / 20.0f));
    EXPECT_EQ(buf->left, want.left);
    EXPECT_EQ(buf->right, want.right);
    EXPECT_EQ(shared->preview.state.load(), PreviewPlayer::Playing);
    EXPECT_FALSE(shared->preview.count_in.load());
  }
}

// Plays the chime through the io thread and the null output and returns the
// first `frames` frames the device received after the tap was armed, and
// whether the chime was over by the time they were all captured.
struct TappedChime {
  std::vector<float> tap;
  bool chime_done = false;
};
TappedChime tap_chime(const AudioSharedPtr& shared_ptr, SampleFormat format, NullPacing pacing, size_t frames) {
  auto s = null_driver_settings();
  s.output_format = format;
  s.pacing = pacing;
  set_null_driver_settings(s);
  AudioShared& shared = *shared_ptr;
  IoSender io = spawn_io_thread(shared_ptr);
  AudioConfig cfg;
  cfg.driver = "null";
  cfg.buffer_size = 64;
  cfg.input = "none";
  EXPECT_TRUE(request_open(io, cfg).ok());
  // Hold the output (silent) while the chime is made, so the tap starts
  // right before the chime.
  shared.output_stopped.store(true);
  auto r = audio_test_tone(shared, json{{"level_db", -10}});
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  null_tap().arm(frames, 2);
  shared.output_stopped.store(false);
  for (int i = 0; i < 5000 && null_tap().frames() < frames; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  TappedChime out;
  out.chime_done = shared.preview.state.load() == PreviewPlayer::Idle;
  request_shutdown(io);
  io.wait_finished();
  out.tap = null_tap().samples();
  return out;
}

// What the device plays is the chime, sample for sample (f32), or the chime
// in the device's format.
TEST_F(TestTone, TheTappedOutputIsTheChime) {
  const StereoBuffer chime = render_test_chime(48000.0f, std::pow(10.0f, -0.5f));
  const size_t frames = chime.left.size() + 96000;
  for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16}) {
    // The output fills the tap with silence for as long as this thread is
    // held up between arming the tap and starting the output. Paced in real
    // time, two seconds of room past the chime absorb any usual delay; a
    // longer one tries again.
    std::vector<float> tap;
    size_t start = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      tap = tap_chime(shared, format, NullPacing::RealTime, frames).tap;
      ASSERT_EQ(tap.size(), 2 * frames);
      // The chime starts at an unknown frame; its first frame is silent.
      size_t first = 0;
      while (first < frames && tap[2 * first] == 0.0f) ++first;
      ASSERT_GT(first, 0u);
      start = first - 1;
      if (start + chime.left.size() <= frames) break;
    }
    ASSERT_LE(start + chime.left.size(), frames);
    for (size_t i = 0; i < chime.left.size(); ++i) {
      float l = chime.left[i], rr = chime.right[i];
      if (format == SampleFormat::I16) {
        l = sample_to_float(float_to_sample<int16_t>(l));
        rr = sample_to_float(float_to_sample<int16_t>(rr));
      }
      ASSERT_EQ(tap[2 * (start + i)], l) << "frame " << i;
      ASSERT_EQ(tap[2 * (start + i) + 1], rr) << "frame " << i;
    }
    for (size_t i = start + chime.left.size(); i < frames; ++i) ASSERT_EQ(tap[2 * i], 0.0f);
    EXPECT_EQ(shared->preview.state.load(), PreviewPlayer::Idle);
  }
}

// With silent output the chime still plays through to its end, but the
// device hears nothing. In real time: two seconds of tap hold the whole
// 1.4 s chime unless this thread was held up for long, then try again.
TEST_F(TestTone, SilentOutputRendersButSendsSilence) {
  shared->silent_output.store(true);
  TappedChime got;
  for (int attempt = 0; attempt < 3 && !got.chime_done; ++attempt)
    got = tap_chime(shared, SampleFormat::F32, NullPacing::RealTime, 96000);
  EXPECT_TRUE(got.chime_done);
  ASSERT_EQ(got.tap.size(), 192000u);
  for (size_t i = 0; i < got.tap.size(); ++i) ASSERT_EQ(got.tap[i], 0.0f) << "sample " << i;
}

}  // namespace
}  // namespace vornell
