// A device that goes away under the engine: the loss is noticed and
// reported, nothing waits on the dead stream, and the device lists look
// again for devices that appeared since.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine/io/io_thread.h"
#include "engine/io/test_tone.h"
#include "io_test_support.h"
#include "jack_server.h"

namespace vornell {
namespace {

using namespace testing_io;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using testing_jack::JackTestServer;

class DeviceLoss : public ::testing::Test {
 protected:
  DeviceLoss() {
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    // A test must never start a JACK server of the user's by accident.
    setenv("JACK_NO_START_SERVER", "1", 1);
  }
  ~DeviceLoss() override {
    request_shutdown(io);
    io.wait_finished();
  }

  static AudioConfig driver(const char* id) {
    AudioConfig c;
    c.driver = id;
    return c;
  }

  // Polls the device list until it reports a lost output; the time it took.
  Clock::duration wait_for_loss(std::string& sentence) {
    const auto began = Clock::now();
    while (Clock::now() - began < std::chrono::seconds(5)) {
      json list = request_device_list(io);
      if (list["output_lost"].is_string()) {
        sentence = list["output_lost"];
        return Clock::now() - began;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Clock::now() - began;
  }

  // The loss as every caller sees it, then a new open that does not wait on
  // the dead stream.
  void expect_loss_reported_and_recoverable(const std::string& name) {
    std::string sentence;
    EXPECT_LT(wait_for_loss(sentence), std::chrono::seconds(1));
    ASSERT_FALSE(sentence.empty());
    EXPECT_NE(sentence.find(name), std::string::npos) << sentence;
    EXPECT_FALSE(shared->output_running.load());
    EXPECT_EQ(shared->output_lost(), sentence);
    auto tone = audio_test_tone(*shared, json::object());
    ASSERT_FALSE(tone.ok()) << tone->dump();
    EXPECT_EQ(tone.error(), sentence);

    const auto began = Clock::now();
    auto reopened = request_open(io, driver("null"));
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_TRUE(shared->output_running.load());
    EXPECT_EQ(shared->output_lost(), "");
    EXPECT_TRUE(request_device_list(io)["output_lost"].is_null());
  }

  NullDriverScope scope_;
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  IoSender io = spawn_io_thread(shared);
};

TEST_F(DeviceLoss, NullStreamWhoseServerDies) {
  auto s = null_driver_settings();
  s.pacing = NullPacing::RealTime;
  // Closing the dead stream would take a minute, as a dead server's can.
  s.lost_close_ms = 60000;
  set_null_driver_settings(s);
  auto opened = request_open(io, driver("null"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(request_device_list(io)["output_lost"].is_null());

  null_driver_lose_streams();
  expect_loss_reported_and_recoverable("Null Output");
}

TEST_F(DeviceLoss, JackServerStartedLaterThenKilled) {
  if (!JackTestServer::installed()) GTEST_SKIP() << "jackd is not installed (scripts/setup installs jackd2)";
  JackTestServer server(JackTestServer::unique_name("loss"));
  setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);

  // No server yet: nothing to open.
  auto before = request_open(io, driver("jack"));
  EXPECT_FALSE(before.ok());

  if (auto failure = server.start()) GTEST_SKIP() << "no JACK server can run here: " << *failure;
  // The server started after the first look is found now.
  auto opened = request_open(io, driver("jack"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ((*opened)["driver"], "jack");
  const std::string output = (*opened)["output"];

  // The server calls the engine back before it dies.
  const auto began = Clock::now();
  while (shared->cpu_load.load() == 0.0f && Clock::now() - began < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(shared->cpu_load.load(), 0.0f);

  server.kill_hard();
  expect_loss_reported_and_recoverable(output);

  // The io thread ends promptly although the dead stream is never closed.
  request_shutdown(io);
  auto ended = std::async(std::launch::async, [this] { io.wait_finished(); });
  if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the io thread did not end";
    std::_Exit(1);  // a stuck thread would hang the test run
  }
}

}  // namespace
}  // namespace vornell
