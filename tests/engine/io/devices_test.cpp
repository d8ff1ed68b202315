#include <gtest/gtest.h>

#include "engine/io/devices.h"
#include "engine/io/driver.h"

namespace vornell {
namespace {

TEST(BufferSizeChoices, FromTheReportedRange) {
  using V = std::vector<uint32_t>;
  const V all = {32, 64, 128, 256, 512, 1024, 2048, 4096};
  struct Case { std::optional<BufferSizeRange> range; V want; };
  const std::vector<Case> cases = {
      {std::nullopt, all},
      {BufferSizeRange{64, 64}, {64}},
      {BufferSizeRange{100, 200}, {128}},
      {BufferSizeRange{100, 120}, {100}},
      {BufferSizeRange{0, 512}, all},          // a minimum of 0 means no real range
      {BufferSizeRange{512, 256}, all},        // reversed
      {BufferSizeRange{32, 1048576}, all},     // "unlimited"
      {BufferSizeRange{16, 1048575}, all},
      {BufferSizeRange{256, 1024}, {256, 512, 1024}},
  };
  for (const auto& c : cases) EXPECT_EQ(buffer_size_choices(c.range), c.want);
}

TEST(DeviceErrors, SentencesByRule) {
  struct Case { std::string name; std::string error; std::string want; };
  const std::vector<Case> cases = {
      {"Card", "Device or resource BUSY",
       "Card is in use by another app that took exclusive control of it. Close that app, or let "
       "the system's sound server share the device. (Device or resource BUSY)"},
      {"Card", "code 0x8889000A",
       "Card is in use by another app that took exclusive control of it. Close that app, or let "
       "the system's sound server share the device. (code 0x8889000A)"},
      {"Card", "The requested device is no longer available. For example, it has been unplugged.",
       "Card is not available: it may be unplugged, turned off or disabled. (The requested device "
       "is no longer available. For example, it has been unplugged.)"},
      {"Card", "Sample rate UNSUPPORTED",
       "Card would not open in a format Vornell can use. Choose another output, or set its "
       "format to 48000 Hz in the system's sound settings. (Sample rate UNSUPPORTED)"},
      {"Card", "Access is Denied",
       "The system refused access to Card: check that your user may use audio devices (the "
       "\"audio\" group or the sound server's permissions). (Access is Denied)"},
      {"Card", "access", "Card could not be opened. (access)"},
      {"", "", "The audio device could not be opened. ()"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_device_error(c.name, c.error), c.want);
}

TEST(DeviceErrors, InputSentences) {
  EXPECT_EQ(describe_input_error("Mic", 48000, "ACCESS DENIED"),
            "The microphone Mic is blocked by the system: check that your user may use audio "
            "devices, then press Try again.");
  EXPECT_EQ(describe_input_error("Mic", 44100, "busy"),
            "input unavailable: Mic would not open at 44100 Hz (busy)");
}

TEST(DeviceErrors, OneDeviceInputSentence) {
  EXPECT_EQ(one_device_input_error("jack", "system"),
            "JACK uses one device for input and output: choose system or none");
}

TEST(Drivers, TableAndLookup) {
  auto drivers = available_drivers();
  ASSERT_EQ(drivers.size(), 3u);
  EXPECT_EQ(drivers[0].id, "alsa");
  EXPECT_EQ(find_driver("JACK")->id, "jack");
  EXPECT_EQ(find_driver("Null")->id, "null");
  EXPECT_FALSE(find_driver("wasapi").has_value());
  EXPECT_FALSE(find_driver("").has_value());
  auto entries = audio_drivers(drivers);
  for (const auto& e : entries) {
    EXPECT_EQ(e["control_panel"], false);
    EXPECT_EQ(e["one_device"], e["id"] == "jack");
  }
  EXPECT_EQ(entries[2]["note"], "");
  EXPECT_EQ(open_control_panel("").error(),
            "no audio driver here has a control panel: ALSA devices are set up in the system's "
            "sound settings, and JACK in the JACK server's own settings");
  EXPECT_FALSE(open_control_panel("jack").ok());
}

TEST(Drivers, StartUpDriverFromTheEnvironment) {
  setenv("VORNELL_AUDIO_DRIVER", "NULL", 1);
  EXPECT_EQ(default_driver_id(), "null");
  setenv("VORNELL_AUDIO_DRIVER", "", 1);
  EXPECT_EQ(default_driver_id(), "alsa");
  unsetenv("VORNELL_AUDIO_DRIVER");
  EXPECT_EQ(default_driver_id(), "alsa");
  setenv("VORNELL_AUDIO_DRIVER", "null", 1);
}

// The PortAudio hosts come up and list whatever this machine has (nothing,
// on a server without a sound card) without failing.
TEST(Drivers, PortAudioHostsListDevices) {
  for (const char* id : {"alsa", "jack"}) {
    auto host = create_host(id);
    ASSERT_TRUE(host.ok()) << host.error();
    auto outs = (*host)->output_devices();
    ASSERT_TRUE(outs.ok()) << outs.error();
    for (auto& d : *outs) {
      EXPECT_TRUE(d->name().ok());
      auto entry = device_lists(**host, id, "").outputs;
      EXPECT_TRUE(entry.is_array());
    }
    auto lists = device_lists(**host, id, "no such output");
    if (std::string(id) == "jack") {
      EXPECT_TRUE(lists.inputs.empty());
    }
  }
}

}  // namespace
}  // namespace vornell
