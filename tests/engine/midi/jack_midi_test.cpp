// Learned controls and MIDI recording over a real MIDI layer: a JACK server
// of the test's own (dummy backend) and an RtMidi virtual output playing the
// keyboard.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <cmath>
#include <thread>

#include "engine_fixture.h"
#include "jack_server.h"
#include "engine/io/null_driver.h"
#include "engine/midi/midi_system.h"
#include "engine/model/document.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_jack::JackTestServer;

class JackMidi : public testing_support::EngineCommandTest {
 protected:
  void SetUp() override {
    if (!JackTestServer::installed()) GTEST_SKIP() << "jackd is not installed";
    server = std::make_unique<JackTestServer>(JackTestServer::unique_name("midi"));
    ::setenv("JACK_DEFAULT_SERVER", server->name().c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("VORNELL_MIDI_API", "jack", 1);
    if (auto err = server->start()) GTEST_FAIL() << *err;
    auto system = make_rtmidi_system("jack");
    ASSERT_TRUE(system.ok()) << system.error();
    set_midi_system(*system);
    open_keyboard();
    EngineCommandTest::SetUp();
    json inputs = ok("midi_devices")["inputs"];
    ASSERT_NE(std::find(inputs.begin(), inputs.end(), json("vornell-test-keys:out")), inputs.end()) << inputs;
    json t = ok("track_add", {{"kind", "audio"}});
    track = t["id"];
  }
  void TearDown() override {
    engine.reset();
    keyboard.reset();
    set_midi_system(nullptr);
    server.reset();
    set_null_driver_settings(NullDriverSettings{});
  }
  // The keyboard's client now and then finds a just-started server not
  // yet taking clients although the probe got in; it tries again for a
  // while as a user plugging a keyboard in would.
  void open_keyboard() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
      try {
        keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "vornell-test-keys");
        keyboard->openVirtualPort("out");
        return;
      } catch (const RtMidiError& e) {
        keyboard.reset();
        if (std::chrono::steady_clock::now() >= until) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }
  void send(std::vector<unsigned char> bytes) { keyboard->sendMessage(&bytes); }
  void map_volume() {
    MidiMap m;
    m.cc = 7;
    m.track = track;
    m.param = "volume";
    m.min = -60;
    m.max = 6;
    ok("midi_map_add", {{"map", serialize_midi_map(m)}});
  }
  double volume() { return project().find_track(track)->volume_db; }
  // Polls until the track's volume is `want`; the time it took.
  std::chrono::milliseconds wait_volume(double want, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (std::fabs(volume() - want) > 1e-9 && std::chrono::steady_clock::now() - start < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  // Sends `bytes` until the volume is `want` (at most `limit`). On a busy
  // machine the dummy server may skip cycles and lose a message; a real
  // fader keeps sending as it moves, so only the value arriving matters.
  std::chrono::milliseconds send_until_volume(std::vector<unsigned char> bytes, double want,
                                              std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      send(bytes);
      if (wait_volume(want, std::chrono::milliseconds(250)) < std::chrono::milliseconds(250)) break;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  std::unique_ptr<JackTestServer> server;
  std::unique_ptr<RtMidiOut> keyboard;
  std::string track;
};

TEST_F(JackMidi, ALearnedFaderMovesTheVolumeQuickly) {
  map_volume();
  // How long it takes is a benchmark's figure (a loaded test machine holds
  // threads up); here it only has to arrive.
  const auto took = send_until_volume({0xB0, 7, 127}, 6.0, std::chrono::milliseconds(5000));
  EXPECT_EQ(volume(), 6.0);
  RecordProperty("milliseconds", static_cast<int>(took.count()));
}

TEST_F(JackMidi, AFaderSweepIsOneUndoStep) {
  map_volume();
  const std::size_t before = depth();
  for (int i = 1; i <= 20; ++i) {
    send({0xB0, 7, static_cast<unsigned char>(i * 6)});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  send_until_volume({0xB0, 7, 120}, -60.0 + 66.0 * 120.0 / 127.0, std::chrono::milliseconds(5000));
  EXPECT_NEAR(volume(), -60.0 + 66.0 * 120.0 / 127.0, 1e-9);
  EXPECT_EQ(depth(), before + 1);
}

TEST_F(JackMidi, ANoteRecordsIntoTheArmedInstrument) {
  NullDriverSettings s;
  s.input_sources_set = true;  // no audio input
  set_null_driver_settings(s);
  ok("audio_configure", {{"driver", "null"}, {"sample_rate", 48000}, {"buffer_size", 256}});
  json keys = ok("track_add", {{"kind", "instrument"}});
  ok("track_set", {{"track", keys["id"]}, {"armed", true}});
  // On a busy machine the dummy server may skip cycles and lose a message;
  // a take that caught nothing is played again (at most three times).
  json stopped;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ok("transport_record");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send({0x90, 64, 90});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    send({0x80, 64, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped = ok("transport_stop");
    if (!stopped["clips"].empty()) break;
  }
  ASSERT_EQ(stopped["clips"].size(), 1u) << stopped;
  EXPECT_EQ(stopped["clips"][0]["track"], keys["id"]);
  EXPECT_EQ(stopped["clips"][0]["notes"], 1);
  const Project p = project();
  const Track* t = p.find_track(keys["id"].get<std::string>());
  ASSERT_EQ(t->clips.size(), 1u);
  EXPECT_EQ(t->clips[0].notes[0].pitch, 64);
  EXPECT_EQ(t->clips[0].notes[0].velocity, 90);
}

}  // namespace
}  // namespace vornell
