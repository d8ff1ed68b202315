// MIDI input ports through the fake MIDI layer: display names, opening and
// closing as ports come and go, and where their messages end up.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine_fixture.h"
#include "engine/io/midi_ports.h"
#include "engine/midi/controller.h"
#include "engine/midi/kontrol.h"
#include "engine/midi/midi_inputs.h"
#include "engine/midi/midi_system.h"
#include "engine/model/document.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(MidiNames, DisplayNamesAndAlsaNumbers) {
  EXPECT_EQ(midi_display_names({"USB MIDI", "Pads", "USB MIDI", "USB MIDI"}),
            (std::vector<std::string>{"USB MIDI", "Pads", "USB MIDI 2", "USB MIDI 3"}));
  EXPECT_EQ(strip_alsa_numbers("Midi Through:Midi Through Port-0 14:0"), "Midi Through:Midi Through Port-0");
  EXPECT_EQ(strip_alsa_numbers("Keys 128:10"), "Keys");
  for (const char* same : {"Keys", "Keys 12", "Keys :1", "Keys 1:", "14:0"}) EXPECT_EQ(strip_alsa_numbers(same), same);
}

class MidiInputsTest : public testing_support::EngineCommandTest {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeMidiSystem>();
    set_midi_system(fake);
    EngineCommandTest::SetUp();
  }
  void TearDown() override {
    engine.reset();
    set_midi_system(nullptr);
  }
  std::vector<uint32_t> live_midi() {
    std::vector<uint32_t> out;
    uint32_t w = 0;
    while (engine->audio->midi_in_reader.pop(w)) out.push_back(w);
    return out;
  }
  std::shared_ptr<FakeMidiSystem> fake;
};

TEST_F(MidiInputsTest, PortsComeAndGoUnderStableNamesAndIndices) {
  fake->add_input("USB MIDI");
  fake->add_input("USB MIDI");
  fake->add_input("USB MIDI");
  EXPECT_EQ(ok("midi_devices")["inputs"], json({"USB MIDI", "USB MIDI 2", "USB MIDI 3"}));
  EXPECT_EQ(fake->open_inputs(), 3u);
  for (const std::string& c : fake->connection_names()) EXPECT_EQ(c, "vornell-in");
  const std::uint8_t third = midi_port_index("USB MIDI 3");

  fake->remove_input("USB MIDI");
  EXPECT_EQ(ok("midi_devices")["inputs"], json({"USB MIDI", "USB MIDI 2"}));
  EXPECT_EQ(fake->open_inputs(), 2u);
  fake->add_input("USB MIDI");
  EXPECT_EQ(ok("midi_devices")["inputs"], json({"USB MIDI", "USB MIDI 2", "USB MIDI 3"}));
  fake->inject(2, {0x90, 60, 100});
  auto got = live_midi();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], pack_live_midi(third, 0x90, 60, 100));

  // A port that cannot be opened is tried again at the next listing.
  fake->add_input("Busy");
  fake->fail_opens("Busy", true);
  EXPECT_EQ(ok("midi_devices")["inputs"].size(), 3u);
  fake->fail_opens("Busy", false);
  EXPECT_EQ(ok("midi_devices")["inputs"].size(), 4u);
}

TEST_F(MidiInputsTest, TheKeyboardsDawPortIsLinkedNotListed) {
  fake->add_input("Komplete Kontrol DAW - 1");
  fake->add_input("Komplete Kontrol A61");
  fake->add_output("Komplete Kontrol DAW - 1");
  EXPECT_EQ(ok("midi_devices")["inputs"], json({"Komplete Kontrol A61"}));
  auto names = fake->connection_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vornell-in", "vornell-kontrol", "vornell-kontrol-in"}));
  // Its messages are keyboard events, never instrument input.
  fake->inject(0, {0xBF, 0x01, 0x02});
  fake->inject(0, {0xBF, 0x10, 0x01});
  EXPECT_TRUE(live_midi().empty());
  EXPECT_EQ(take_kontrol_events().size(), 1u);
  ASSERT_TRUE(kontrol_link_status());
  // Unplugged: the next listing stops the link with its goodbye.
  fake->remove_input("Komplete Kontrol DAW - 1");
  ok("midi_devices");
  EXPECT_FALSE(kontrol_link_status());
  EXPECT_EQ(fake->sent().back().second, (std::vector<std::uint8_t>{0xBF, 0x02, 0x00}));
}

TEST_F(MidiInputsTest, ControllersOfMappingsAreTakenOutOfTheLiveStream) {
  fake->add_input("Knobs");
  ok("midi_devices");
  json t = ok("track_add", {{"kind", "audio"}});
  MidiMap m;
  m.port = "Knobs";
  m.cc = 7;
  m.track = t["id"];
  m.param = "volume";
  m.min = -60;
  m.max = 6;
  ok("midi_map_add", {{"map", serialize_midi_map(m)}});
  const std::uint8_t port = midi_port_index("Knobs");
  fake->inject(0, {0xB0, 7, 127});
  fake->inject(0, {0xB0, 8, 5});
  fake->inject(0, {0xF8});
  fake->inject(0, {0x40});  // a stray data byte
  fake->inject(0, {0xC0, 5});
  EXPECT_EQ(live_midi(), (std::vector<uint32_t>{pack_live_midi(port, 0xB0, 8, 5), pack_live_midi(port, 0xC0, 5, 0)}));
  // The control thread turns the move into the track's volume.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (project().find_track(t["id"].get<std::string>())->volume_db != 6.0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(project().find_track(t["id"].get<std::string>())->volume_db, 6.0);
}

}  // namespace
}  // namespace vornell
