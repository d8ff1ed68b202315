// The controller keyboard link: DAW ports, messages both ways, the display
// and what each keyboard event asks the window to do.
#include <gtest/gtest.h>

#include "engine/midi/kontrol.h"
#include "engine/midi/midi_inputs.h"
#include "engine/midi/midi_system.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(Kontrol, DawPortsAndTheirOutputs) {
  for (const char* yes : {"Komplete Kontrol DAW - 1", "KOMPLETE KONTROL S61 MK3 DAW", "MIDIIN2 (Kontrol S49 MK3)",
                          "Kontrol S88 MK3 #2"})
    EXPECT_TRUE(is_kontrol_daw_port(yes)) << yes;
  for (const char* no : {"Komplete Kontrol S61 MK3", "Kontrol A25", "USB MIDI"}) EXPECT_FALSE(is_kontrol_daw_port(no)) << no;
  EXPECT_EQ(kontrol_output_for("MIDIIN2 (KONTROL S49 MK3)", {"Other", "MIDIOUT2 (KONTROL S49 MK3)"}), 1u);
  EXPECT_EQ(kontrol_output_for("Komplete Kontrol DAW - 1", {"x", " komplete kontrol daw - 1 "}), 1u);
  EXPECT_EQ(kontrol_output_for("Komplete Kontrol DAW - 1", {"x"}), std::nullopt);
  EXPECT_EQ(kontrol_connected_notice("Komplete Kontrol DAW - 1"),
            "Komplete Kontrol connected: its transport, track buttons, knobs and screen work in Vornell.");
  // The DAW port keeps its plain name when it shows up twice.
  EXPECT_EQ(midi_display_names({"Komplete Kontrol DAW - 1", "Komplete Kontrol DAW - 1"}),
            (std::vector<std::string>{"Komplete Kontrol DAW - 1", "Komplete Kontrol DAW - 1"}));
}

TEST(Kontrol, EventsFromTheKeyboard) {
  auto ev = [](std::uint8_t d1, std::uint8_t d2) {
    const std::uint8_t bytes[] = {0xBF, d1, d2};
    return decode_kontrol_event(bytes, 3);
  };
  using K = KontrolKind;
  EXPECT_EQ(ev(0x10, 1), (KontrolEvent{K::play, 0, 0}));
  EXPECT_EQ(ev(0x10, 0), std::nullopt);  // the release
  EXPECT_EQ(ev(0x64, 0x7F), (KontrolEvent{K::selected_volume, 0, -1}));
  EXPECT_EQ(ev(0x64, 0x41), (KontrolEvent{K::selected_volume, 0, -63}));
  EXPECT_EQ(ev(0x64, 0x40), (KontrolEvent{K::selected_volume, 0, -64}));
  EXPECT_EQ(ev(0x64, 0x00), std::nullopt);
  EXPECT_EQ(ev(0x30, 0x7D), (KontrolEvent{K::track_step, 0, -1}));
  EXPECT_EQ(ev(0x42, 9), (KontrolEvent{K::select, 7, 0}));
  EXPECT_EQ(ev(0x53, 2), (KontrolEvent{K::slot_volume, 3, 2}));
  EXPECT_EQ(ev(0x5A, 0x7E), (KontrolEvent{K::slot_pan, 2, -2}));
  EXPECT_EQ(ev(0x01, 3), std::nullopt);
  EXPECT_EQ(ev(0x70, 1), std::nullopt);
  const std::uint8_t other_channel[] = {0xB0, 0x10, 1};
  EXPECT_EQ(decode_kontrol_event(other_channel, 3), std::nullopt);
}

TEST(Kontrol, SysexLayout) {
  EXPECT_EQ(kontrol_sysex(0x48, 200, 3, "Ab"),
            (MidiBytes{0xF0, 0x00, 0x21, 0x09, 0x00, 0x00, 0x44, 0x43, 0x01, 0x00, 0x48, 127, 3, 'A', 'b', 0xF7}));
  const MidiBytes umlaut = kontrol_sysex(0x48, 0, 0, "G\xC3\xBCnter");
  EXPECT_EQ(std::string(umlaut.begin() + 13, umlaut.end() - 1), "G?nter");
  EXPECT_EQ(kontrol_sysex(0x48, 0, 0, std::string(60, 'x')).size(), 13u + 48u + 1u);
}

Project tracks(std::size_t n) {
  Project p = Project::create("K", 48000);
  for (std::size_t i = 0; i < n; ++i) p.tracks.push_back(Track::create(TrackKind::audio, "T" + std::to_string(i + 1), i));
  return p;
}

TEST(Kontrol, EventStepsFollowTheSnapshot) {
  Project p = tracks(10);
  auto select_of = [&](std::size_t selected, std::int32_t value) {
    auto steps = kontrol_event_steps(KontrolEvent{KontrolKind::bank_step, 0, value}, p, p.tracks[selected].id, false,
                                     false, false);
    return steps.size() == 1 ? steps[0].name : std::string();
  };
  EXPECT_EQ(select_of(2, 1), p.tracks[8].id);
  EXPECT_EQ(select_of(8, 1), p.tracks[9].id);
  EXPECT_EQ(select_of(4, -1), p.tracks[0].id);

  p.tracks[9].volume_db = 11.9;
  auto vol = kontrol_event_steps(KontrolEvent{KontrolKind::slot_volume, 1, 3}, p, p.tracks[8].id, false, false, false);
  ASSERT_EQ(vol.size(), 1u);
  EXPECT_EQ(vol[0].args, (json{{"track", p.tracks[9].id}, {"volume_db", 12.0}, {"gesture", "kontrol-vol-" + p.tracks[9].id}}));

  auto names = [&](KontrolKind kind, bool playing, bool recording, bool counting) {
    std::vector<std::string> out;
    for (const KontrolStep& s : kontrol_event_steps(KontrolEvent{kind, 0, 0}, p, std::nullopt, playing, recording, counting))
      out.push_back(s.name);
    return out;
  };
  EXPECT_EQ(names(KontrolKind::stop, false, false, false), (std::vector<std::string>{"to_start"}));
  EXPECT_EQ(names(KontrolKind::stop, false, false, true), (std::vector<std::string>{"transport_stop"}));
  EXPECT_EQ(names(KontrolKind::restart, false, false, false), (std::vector<std::string>{"to_start", "play"}));
  EXPECT_EQ(names(KontrolKind::play, true, false, false), std::vector<std::string>{});
  auto bars = kontrol_event_steps(KontrolEvent{KontrolKind::transport_step, 0, -12}, p, std::nullopt, false, false, false);
  EXPECT_EQ(bars.size(), 8u);
  EXPECT_EQ(bars[0].name, "back_bar");
}

TEST(Kontrol, DisplayOfASnapshot) {
  Project p = tracks(10);
  p.tracks[8].volume_db = -3.25;
  p.tracks[8].pan = -0.5;
  p.tracks[9].volume_db = -70;
  KontrolDisplay d = build_kontrol_display(p, p.tracks[8].id, false, true);
  EXPECT_EQ(d.slots[0].name, "T9");
  EXPECT_EQ(d.slots[0].selected, 1);
  EXPECT_EQ(d.slots[0].volume_text, "-3.2 dB");
  EXPECT_EQ(d.slots[0].pan_text, "L50");
  EXPECT_EQ(d.slots[1].volume_text, "-inf dB");
  EXPECT_EQ(d.slots[1].volume7, 0);
  EXPECT_EQ(d.slots[2].kind_code, 0);
  EXPECT_EQ(d.playing, 1);
  EXPECT_EQ(d.bank_prev, 1);
  EXPECT_EQ(d.bank_next, 0);
  EXPECT_EQ(d.track_next, 1);
  // Only the first message of an empty slot.
  std::size_t slot2 = 0;
  for (const auto& [key, bytes] : kontrol_display_messages(d))
    if (key == 0x1402 || key == 0x1482 || key == 0x52) ++slot2;
  EXPECT_EQ(slot2, 1u);
}

TEST(Kontrol, LinkGreetsSendsChangesAndSaysGoodbye) {
  auto fake = std::make_shared<FakeMidiSystem>();
  set_midi_system(fake);
  fake->add_output("KOMPLETE KONTROL DAW - 1");
  start_kontrol_link("Komplete Kontrol DAW - 1");
  ASSERT_EQ(fake->sent().size(), 1u);
  EXPECT_EQ(fake->sent()[0].second, (MidiBytes{0xBF, 0x01, 0x04}));
  EXPECT_EQ(fake->connection_names(), std::vector<std::string>{"vornell-kontrol"});

  Project p = tracks(3);
  const KontrolDisplay d = build_kontrol_display(p, std::nullopt, false, false);
  sync_kontrol_display(d);  // not answered yet: nothing
  EXPECT_EQ(fake->sent().size(), 1u);
  const std::uint8_t answer[] = {0xBF, 0x01, 0x03};
  on_kontrol_input(answer, 3);
  ASSERT_TRUE(kontrol_link_status());
  EXPECT_EQ(kontrol_link_status()->second, 3);
  sync_kontrol_display(d);
  const std::size_t all = fake->sent().size();
  EXPECT_EQ(all, 1u + kontrol_display_messages(d).size());
  sync_kontrol_display(d);  // unchanged: nothing
  EXPECT_EQ(fake->sent().size(), all);
  KontrolDisplay playing = d;
  playing.playing = 1;
  sync_kontrol_display(playing);
  EXPECT_EQ(fake->sent().size(), all + 2);  // play and stop lamps

  const std::uint8_t press[] = {0xBF, 0x14, 1};
  on_kontrol_input(press, 3);
  EXPECT_EQ(take_kontrol_events(), (std::vector<KontrolEvent>{{KontrolKind::stop, 0, 0}}));
  EXPECT_TRUE(take_kontrol_events().empty());

  EXPECT_EQ(stop_kontrol_link(), 3);
  const auto sent = fake->sent();
  EXPECT_EQ(sent.back().second, (MidiBytes{0xBF, 0x02, 0x00}));
  EXPECT_FALSE(kontrol_link_status());
  set_midi_system(nullptr);
}

}  // namespace
}  // namespace vornell
