// The audio device commands through the one entry, on the null driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/io/null_driver.h"
#include "engine_fixture.h"

namespace vornell {
namespace {

class AudioCommands : public testing_support::EngineCommandTest {
 protected:
  void SetUp() override {
    NullDriverSettings s;
    s.pacing = NullPacing::Freewheel;
    set_null_driver_settings(s);
    EngineCommandTest::SetUp();
  }
  void TearDown() override {
    engine.reset();
    set_null_driver_settings(NullDriverSettings{});
  }
};

TEST_F(AudioCommands, ConfigureListFallBackAndPlayTheTone) {
  json opened = ok("audio_configure", {{"driver", "null"}, {"sample_rate", 48000}, {"buffer_size", 256}});
  json devices = ok("audio_devices");
  EXPECT_EQ(devices["current"]["driver"], "null");
  EXPECT_EQ(devices["current"]["sample_rate"], 48000);

  // A device that is in use: the error says so and the previous device stays.
  NullDriverSettings s = null_driver_settings();
  s.output_fault = NullFault::InUse;
  s.fault_times = 2;
  set_null_driver_settings(s);
  std::string refused = error("audio_configure", {{"output", "Null Output"}, {"sample_rate", 44100}});
  EXPECT_NE(refused.find("is in use"), std::string::npos) << refused;
  EXPECT_TRUE(refused.ends_with("; kept the previous device")) << refused;
  EXPECT_EQ(ok("audio_devices")["current"]["sample_rate"], 48000);

  // The chime plays through the preview voice into the output. The device
  // freewheels, so the tap is long enough to hold the whole chime whenever
  // it starts.
  const size_t kTapFrames = 48000 * 30;
  null_tap().arm(kTapFrames, 2);
  ok("audio_test_tone");
  for (int i = 0; i < 5000 && null_tap().frames() < kTapFrames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::vector<float> tapped = null_tap().samples();
  null_tap().disarm();
  float peak = 0.0f;
  for (float v : tapped) peak = std::max(peak, std::fabs(v));
  // The default level is -14 dB: the chime is heard and stays below it.
  EXPECT_GT(peak, 0.01f);
  EXPECT_LE(peak, std::pow(10.0f, -14.0f / 20.0f) + 1e-3f);
}

}  // namespace
}  // namespace vornell
