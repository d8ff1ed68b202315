// End-to-end runs on the null driver: the input generator through the input
// ring, the render block and the capture ring; the WAV tap and the WAV
// generator on real files; the offline stop/resume handshake.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "engine/io/io_thread.h"
#include "engine/io/test_tone.h"
#include "io_test_support.h"

namespace vornell {
namespace {

using namespace testing_io;
using nlohmann::json;
namespace fs = std::filesystem;

class NullPath : public ::testing::Test {
 protected:
  NullPath() {
    dir_ = fs::temp_directory_path() /
           ("vornell-io-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~NullPath() override {
    request_shutdown(io);
    io.wait_finished();
    fs::remove_all(dir_);
  }

  Result<json> open_null(uint32_t buffer = 64) {
    AudioConfig c;
    c.driver = "null";
    c.buffer_size = buffer;
    return request_open(io, c);
  }

  // Waits until the capture ring holds at least n samples and returns them.
  std::vector<float> capture(size_t n) {
    std::vector<float> got;
    for (int i = 0; i < 1000 && got.size() < n; ++i) {
      {
        std::lock_guard lock(shared->capture_reader_mutex);
        float v;
        while (shared->capture_reader && shared->capture_reader->pop(v)) got.push_back(v);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
  }

  NullDriverScope scope_{nullptr};
  fs::path dir_;
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  IoSender io = spawn_io_thread(shared);
};

// Two channels of the ramp generator, recorded: every captured frame is a
// ramp frame in the right channel order (or a silent frame where the input
// ran short), for each input sample format.
TEST_F(NullPath, GeneratorReachesTheCaptureRing) {
  for (SampleFormat format : {SampleFormat::I16, SampleFormat::F32, SampleFormat::U16}) {
    auto s = null_driver_settings();
    s.generator = NullGenerator::Ramp;
    s.input_format = format;
    s.pacing = NullPacing::RealTime;
    set_null_driver_settings(s);
    auto r = open_null();
    ASSERT_TRUE(r.ok()) << r.error();
    shared->recording.store(true);
    shared->playing.store(true);
    auto got = capture(2 * 2400);
    shared->playing.store(false);
    shared->recording.store(false);
    ASSERT_GE(got.size(), 2u * 2400u);
    size_t ramp_frames = 0;
    for (size_t f = 0; f + 1 < got.size() / 2; ++f) {
      const float l = got[2 * f], rr = got[2 * f + 1];
      if (l == 0.0f && rr == 0.0f) continue;  // input ran short for that chunk
      const int kl = static_cast<int>(std::lround(l * 256.0f)) + 128;
      const int kr = static_cast<int>(std::lround(rr * 256.0f)) + 128;
      ASSERT_EQ(l, null_ramp_value(static_cast<uint64_t>(kl), 0)) << sample_format_name(format);
      ASSERT_EQ((kl + 16) % 256, kr) << "frame " << f << " " << sample_format_name(format);
      ++ramp_frames;
    }
    EXPECT_GT(ramp_frames, 1000u) << sample_format_name(format);
  }
}

TEST_F(NullPath, WavGeneratorAndWavTapUseRealFiles) {
  // A one-second stereo WAV: left a 1 kHz sine, right its negative.
  const fs::path in_path = dir_ / "in.wav";
  {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(in_path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames(2 * 48000);
    for (size_t i = 0; i < 48000; ++i) {
      frames[2 * i] = 0.5f * std::sin(2.0f * float(M_PI) * 1000.0f * float(i) / 48000.0f);
      frames[2 * i + 1] = -frames[2 * i];
    }
    sf_writef_float(f, frames.data(), 48000);
    sf_close(f);
  }
  const fs::path tap_path = dir_ / "tap.wav";
  auto s = null_driver_settings();
  s.generator = NullGenerator::WavFile;
  s.wav_path = in_path.string();
  s.tap_wav_path = tap_path.string();
  s.pacing = NullPacing::RealTime;
  set_null_driver_settings(s);
  auto r = open_null();
  ASSERT_TRUE(r.ok()) << r.error();
  shared->recording.store(true);
  shared->playing.store(true);
  auto got = capture(2 * 2400);
  ASSERT_GE(got.size(), 2u * 2400u);
  size_t nonzero = 0;
  for (size_t f = 0; f < got.size() / 2; ++f) {
    ASSERT_EQ(got[2 * f + 1], -got[2 * f]);
    ASSERT_LE(std::abs(got[2 * f]), 0.5f);
    if (got[2 * f] != 0.0f) ++nonzero;
  }
  EXPECT_GT(nonzero, 1000u);
  // The chime on the output lands in the tap file too.
  shared->output_running.store(true);
  ASSERT_TRUE(audio_test_tone(*shared, json::object()).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  request_shutdown(io);
  io.wait_finished();
  SF_INFO info{};
  SNDFILE* f = sf_open(tap_path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 48000);
  std::vector<float> tapped(size_t(info.frames) * 2);
  sf_readf_float(f, tapped.data(), info.frames);
  sf_close(f);
  float peak = 0;
  for (float v : tapped) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f);
  EXPECT_LE(peak, std::pow(10.0f, -14.0f / 20.0f) * 1.25f * 0.62f * 1.5f);
}

TEST_F(NullPath, OfflineWorkStopsAndResumesTheAudioThread) {
  auto s = null_driver_settings();
  s.pacing = NullPacing::RealTime;
  set_null_driver_settings(s);
  ASSERT_TRUE(open_null(256).ok());
  shared->playing.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(stop_audio_thread(*shared).ok());
  EXPECT_FALSE(shared->in_callback.load());
  EXPECT_FALSE(shared->playing.load());
  const uint64_t pos = shared->position.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(shared->position.load(), pos);  // nothing plays while stopped
  resume_audio_thread(*shared);
  EXPECT_FALSE(shared->output_stopped.load());
  shared->playing.store(true);
  for (int i = 0; i < 500 && shared->position.load() == pos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(shared->position.load(), pos);
}

}  // namespace
}  // namespace vornell
