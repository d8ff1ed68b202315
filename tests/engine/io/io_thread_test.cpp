#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/io/devices.h"
#include "engine/io/io_thread.h"
#include "io_test_support.h"

namespace vornell {
namespace {

using namespace testing_io;
using nlohmann::json;

class IoThread : public ::testing::Test {
 protected:
  IoThread() { setenv("VORNELL_AUDIO_DRIVER", "null", 1); }
  ~IoThread() override {
    request_shutdown(io);
    io.wait_finished();
  }

  void set(const std::function<void(NullDriverSettings&)>& edit) {
    auto s = null_driver_settings();
    edit(s);
    set_null_driver_settings(s);
  }

  Result<json> open(AudioConfig c) { return request_open(io, std::move(c)); }

  static AudioConfig null_config() {
    AudioConfig c;
    c.driver = "null";
    return c;
  }

  NullDriverScope scope_;
  AudioSharedPtr shared = AudioShared::create(48000.0f);
  IoSender io = spawn_io_thread(shared);
};

TEST_F(IoThread, EmptyOpenUsesTheStartUpDriverDefaults) {
  set([](auto& s) { s.default_rate = 44100; });
  auto r = open(AudioConfig{});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["driver"], "null");
  EXPECT_EQ((*r)["output"], "Null Output");
  EXPECT_EQ((*r)["output_channels"], 2);
  EXPECT_EQ((*r)["input"], "Null Input");
  EXPECT_EQ((*r)["input_channels"], 2);
  EXPECT_EQ((*r)["input_error"], nullptr);
  EXPECT_EQ((*r)["input_converted_from"], nullptr);
  EXPECT_EQ((*r)["sample_rate"], 44100);
  EXPECT_EQ((*r)["buffer_size"], 256);
  EXPECT_EQ((*r)["sample_format"], "f32");
  EXPECT_TRUE(shared->output_running.load());
  EXPECT_EQ(shared->sample_rate.load(), 44100u);
  EXPECT_EQ(shared->input_channels.load(), 2u);
  EXPECT_EQ(r->dump(), json::parse(r->dump()).dump());  // keys in sorted order
}

TEST_F(IoThread, BufferSizesAreClampedAndRatesFallBack) {
  struct Case { uint32_t buffer; std::optional<uint32_t> rate; json want_buffer; uint32_t want_rate; };
  const std::vector<Case> cases = {
      {0, 96000, 32, 96000},
      {10000, std::nullopt, 4096, 96000},  // the stored rate applies again
      {128, 500000, 128, 48000},           // outside every range: device default
  };
  for (const auto& c : cases) {
    auto cfg = null_config();
    cfg.buffer_size = c.buffer;
    cfg.sample_rate = c.rate;
    auto r = open(cfg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["buffer_size"], c.want_buffer);
    EXPECT_EQ((*r)["sample_rate"], c.want_rate);
  }
}

TEST_F(IoThread, BufferTheDriverRefusesFallsBackToItsDefault) {
  set([](auto& s) { s.min_buffer = 1000; s.max_buffer = 2000; });
  auto r = open(null_config());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["buffer_size"], "device default");
}

TEST_F(IoThread, InputNoneAndBack) {
  auto cfg = null_config();
  cfg.input = "none";
  auto r = open(cfg);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["input"], nullptr);
  EXPECT_EQ((*r)["input_channels"], 0);
  EXPECT_EQ(shared->input_channels.load(), 0u);
  EXPECT_EQ(shared->input_reader.current(), nullptr);
  // The stored "input" is null, so a later open takes the default input again.
  r = open(AudioConfig{});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["input"], "Null Input");
  EXPECT_NE(shared->input_reader.current(), nullptr);
}

TEST_F(IoThread, InputChannelsAreCappedAndRingsSized) {
  set([](auto& s) { s.input_channels = 70; });
  auto r = open(null_config());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["input_channels"], 64);
  EXPECT_EQ(shared->input_reader.current()->capacity(), 2u * 48000u * 64u);
  std::lock_guard lock(shared->capture_reader_mutex);
  EXPECT_EQ(shared->capture_reader->capacity(), 4u * 48000u * 64u);
}

TEST_F(IoThread, InputAtAnotherRateIsConverted) {
  set([](auto& s) {
    s.input_only_rate = 44100;
    s.generator = NullGenerator::Sine;
  });
  auto r = open(null_config());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["input_converted_from"], 44100);
  EXPECT_EQ((*r)["input_error"], nullptr);
  EXPECT_EQ((*r)["sample_rate"], 48000);
  // The converted input reaches the ring.
  auto reader = shared->input_reader.current();
  for (int i = 0; i < 200 && reader->size() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(reader->size(), 0u);
}

TEST_F(IoThread, InputErrorsNeverFailTheOpen) {
  struct Case { NullFault fault; std::string want; };
  const std::vector<Case> cases = {
      {NullFault::AccessDenied,
       "The microphone Null Input is blocked by the system: check that your user may use audio "
       "devices, then press Try again."},
      {NullFault::NotAvailable,
       "input unavailable: Null Input would not open at 48000 Hz (the device is not available)"},
  };
  for (const auto& c : cases) {
    set([&](auto& s) { s.input_fault = c.fault; });
    auto r = open(null_config());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["input_error"], c.want);
    EXPECT_EQ((*r)["input"], nullptr);
    EXPECT_EQ((*r)["input_channels"], 0);
  }
}

// The new device fails (both builds of the named output), the previous
// configuration opens again, and the answer says so.
TEST_F(IoThread, AFailedOpenKeepsThePreviousDevice) {
  struct Case { NullFault fault; std::string sentence; };
  const std::vector<Case> cases = {
      {NullFault::InUse,
       "Null Output is in use by another app that took exclusive control of it. Close that app, "
       "or let the system's sound server share the device. (cannot open output: the device is in use by another "
       "program (device busy))"},
      {NullFault::AccessDenied,
       "The system refused access to Null Output: check that your user may use audio devices "
       "(the \"audio\" group or the sound server's permissions). (cannot open output: access to "
       "the device was denied)"},
      {NullFault::NotAvailable,
       "Null Output is not available: it may be unplugged, turned off or disabled. (cannot open output: the "
       "device is not available)"},
      {NullFault::Unsupported,
       "Null Output would not open in a format Vornell can use. Choose another output, or set "
       "its format to 48000 Hz in the system's sound settings. (cannot open output: the stream "
       "configuration is not supported)"},
  };
  auto previous = null_config();
  previous.sample_rate = 96000;
  ASSERT_TRUE(open(previous).ok());
  for (const auto& c : cases) {
    set([&](auto& s) {
      s.output_fault = c.fault;
      s.fault_times = 2;  // the fixed-buffer build and the default-buffer build
    });
    auto named = null_config();
    named.output = "Null Output";
    named.sample_rate = 44100;
    auto r = open(named);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.sentence + "; kept the previous device");
    EXPECT_TRUE(shared->output_running.load());
    EXPECT_EQ(shared->sample_rate.load(), 96000u);
    EXPECT_EQ(request_device_list(io)["current"]["sample_rate"], 96000);
  }
}

// A fault that only hits the new device: the open fails, the previous one
// plays again, and the answer says so.
TEST_F(IoThread, FallbackReopensThePreviousConfiguration) {
  auto first = null_config();
  first.sample_rate = 96000;
  ASSERT_TRUE(open(first).ok());
  auto bad = null_config();
  bad.output = "No Such Output";
  set([](auto& s) { s.default_rate = 22050; s.output_fault = NullFault::None; });
  // Unknown names fall back to the default output, which opens: no error.
  auto r = open(bad);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["output"], "Null Output");
  // Now a driver id that does not exist, after a working configuration.
  auto unknown = AudioConfig{};
  unknown.driver = "Coreaudio";
  r = open(unknown);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "unknown audio driver type 'coreaudio' (this build has: alsa, jack, null); kept the "
            "previous device");
  auto list = request_device_list(io);
  EXPECT_EQ(list["current"]["driver"], "null");
  EXPECT_EQ(list["current"]["sample_rate"], 96000);
  EXPECT_TRUE(shared->output_running.load());
  EXPECT_EQ(shared->sample_rate.load(), 96000u);
}

TEST_F(IoThread, FirstOpenFailureIsReturnedAlone) {
  set([](auto& s) { s.output_fault = NullFault::InUse; });
  auto r = open(null_config());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().find("; kept the previous device"), std::string::npos);
  EXPECT_NE(r.error().find("Null Output is in use"), std::string::npos);
  EXPECT_EQ(request_device_list(io)["current"], nullptr);
}

TEST_F(IoThread, UnhandledDeviceFormatIsRefusedWithTheFormatSentence) {
  set([](auto& s) { s.output_format = SampleFormat::I8; });
  auto r = open(null_config());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Null Output would not open in a format Vornell can use. Choose another output, or set "
            "its format to 48000 Hz in the system's sound settings. (sample format 'i8' is not "
            "supported by Vornell)");
}

TEST_F(IoThread, DeviceListBeforeAndAfterAnOpen) {
  auto list = request_device_list(io);
  EXPECT_EQ(list["driver"], "null");
  EXPECT_EQ(list["current"], nullptr);
  ASSERT_EQ(list["drivers"].size(), 3u);
  EXPECT_EQ(list["drivers"][0]["id"], "alsa");
  EXPECT_EQ(list["drivers"][1]["id"], "jack");
  EXPECT_EQ(list["drivers"][1]["one_device"], true);
  EXPECT_EQ(list["drivers"][1]["control_panel"], false);
  EXPECT_EQ(list["drivers"][2]["id"], "null");
  ASSERT_EQ(list["outputs"].size(), 1u);
  const json out = list["outputs"][0];
  EXPECT_EQ(out["name"], "Null Output");
  EXPECT_EQ(out["channels"], 2);
  EXPECT_EQ(out["sample_rates"], json::parse("[44100,48000,88200,96000,176400,192000]"));
  EXPECT_EQ(out["buffer_sizes"], json::parse("[32,64,128,256,512,1024,2048,4096]"));
  EXPECT_EQ(out["sample_format"], "f32");
  ASSERT_EQ(list["inputs"].size(), 1u);
  EXPECT_EQ(list["inputs"][0]["name"], "Null Input");

  set([](auto& s) { s.max_rate = 48000; s.min_buffer = 100; s.max_buffer = 200; });
  list = request_device_list(io);
  EXPECT_EQ(list["outputs"][0]["sample_rates"], json::parse("[44100,48000]"));
  EXPECT_EQ(list["outputs"][0]["buffer_sizes"], json::parse("[128]"));

  set([](auto& s) { s.max_rate = 384000; s.min_buffer = 32; s.max_buffer = 4096; });
  ASSERT_TRUE(open(null_config()).ok());
  list = request_device_list(io);
  ASSERT_TRUE(list["current"].is_object());
  EXPECT_EQ(list["current"]["output"], "Null Output");
  EXPECT_TRUE(list["current"]["output_latency_ms"].is_number());
  EXPECT_TRUE(list["current"]["input_latency_ms"].is_number());
}

TEST_F(IoThread, ControlPanelAndMidiRequests) {
  auto panel = request_control_panel(io);
  ASSERT_FALSE(panel.ok());
  EXPECT_EQ(panel.error(),
            "no audio driver here has a control panel: ALSA devices are set up in the system's "
            "sound settings, and JACK in the JACK server's own settings");
  auto midi = request_midi_inputs(io);
  EXPECT_EQ(midi, json::parse(R"({"connected":[],"inputs":[]})"));
}

TEST_F(IoThread, MidiHooksRunOnTheIoThread) {
  std::vector<std::string> names = {"Keys", "Pads"};
  IoMidiHooks hooks;
  int refreshed = 0;
  hooks.refresh_inputs = [&] { ++refreshed; };
  hooks.connected_inputs = [&] { return names; };
  auto own = AudioShared::create(48000.0f);
  IoSender other = spawn_io_thread(own, hooks);
  auto midi = request_midi_inputs(other);
  EXPECT_EQ(midi["inputs"], json(names));
  EXPECT_EQ(midi["connected"], json(names));
  EXPECT_EQ(refreshed, 1);
  request_shutdown(other);
  other.wait_finished();
}

TEST_F(IoThread, ClosedChannelErrors) {
  auto own = AudioShared::create(48000.0f);
  IoSender other = spawn_io_thread(own);
  ASSERT_TRUE(request_open(other, null_config()).ok());
  request_shutdown(other);
  other.wait_finished();
  EXPECT_FALSE(own->output_running.load());
  auto r = request_open(other, AudioConfig{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "sending on a closed channel");
  EXPECT_EQ(request_device_list(other), json::object());
  EXPECT_EQ(request_control_panel(other).error(), "sending on a closed channel");
}

TEST_F(IoThread, TheThreadEndsWhenEverySenderIsGone) {
  auto own = AudioShared::create(48000.0f);
  {
    IoSender other = spawn_io_thread(own);
    IoSender copy = other;
    ASSERT_TRUE(request_open(copy, null_config()).ok());
  }
  // The thread closes its streams once the last sender is gone.
  for (int i = 0; i < 400 && own->output_running.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(own->output_running.load());
}

// No sound card here (or one that cannot be opened): the machine lists what
// it has without crashing, and a failed switch away from the null device
// keeps the null device playing.
TEST_F(IoThread, RealDriversWithoutASoundCardKeepTheNullDevice) {
  ASSERT_TRUE(open(null_config()).ok());
  for (const char* driver : {"alsa", "jack"}) {
    AudioConfig cfg;
    cfg.driver = driver;
    cfg.output = "Surely No Such Card";
    auto r = open(cfg);
    if (r.ok()) {
      // A machine with a sound card: it opened the default output instead.
      EXPECT_EQ((*r)["driver"], driver);
      ASSERT_TRUE(open(null_config()).ok());
      continue;
    }
    EXPECT_NE(r.error().find("; kept the previous device"), std::string::npos) << r.error();
    EXPECT_TRUE(shared->output_running.load());
    auto list = request_device_list(io);
    EXPECT_EQ(list["current"]["driver"], "null");
    EXPECT_TRUE(list["outputs"].is_array());
  }
}

// Start-up on the default driver of a machine without a sound card: the open
// fails with a sentence (which the engine prints), audio stays off, and the
// null device can still be chosen afterwards.
TEST_F(IoThread, StartUpOnAlsaWithoutACardFailsCleanly) {
  setenv("VORNELL_AUDIO_DRIVER", "alsa", 1);
  auto r = open(AudioConfig{});
  setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  if (r.ok()) GTEST_SKIP() << "this machine has a sound card";
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(r.error().find("kept the previous device"), std::string::npos);
  EXPECT_FALSE(shared->output_running.load());
  EXPECT_EQ(request_device_list(io)["current"], nullptr);
  auto null_open = open(null_config());
  ASSERT_TRUE(null_open.ok()) << null_open.error();
  EXPECT_TRUE(shared->output_running.load());
}

}  // namespace
}  // namespace vornell
