// Learned MIDI mappings read from JSON and written as short texts.
#include "app/midi_ui.h"

#include <gtest/gtest.h>

namespace vornell {
namespace {

using nlohmann::json;

TEST(MidiMapReading, ObjectsArraysAndTheirFaults) {
  auto m = midi_map_from_json(json{{"cc", 74}, {"track", "trk_a"}, {"param", "volume"}, {"min", 0}, {"max", 1.5},
                                   {"extra", {1, 2}}});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->cc, 74);
  EXPECT_EQ(m->ch, 0);
  EXPECT_FALSE(m->port);
  EXPECT_FALSE(m->plugin);
  EXPECT_FALSE(m->stepped);
  EXPECT_FALSE(m->log);
  EXPECT_EQ(m->max, 1.5);

  auto arr = midi_map_from_json(json::parse(R"(["Keys", 3, 7, "master", null, "pan", -1, 1, true])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->port, "Keys");
  EXPECT_EQ(arr->ch, 3);
  EXPECT_EQ(arr->track, "master");
  EXPECT_TRUE(arr->stepped);
  EXPECT_FALSE(arr->log);

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {R"({"cc": 7, "track": "t", "param": "pan", "max": 1})", "missing field `min`"},
      {R"({"track": "t", "param": "pan"})", "missing field `cc`"},
      {R"({"cc": 300, "track": "t", "param": "pan", "min": 0, "max": 1})", "invalid value: integer `300`, expected u8"},
      {R"({"cc": "7", "track": "t", "param": "pan", "min": 0, "max": 1})", "invalid type: string \"7\", expected u8"},
      {R"({"cc": 7, "cc": 8, "track": "t", "param": "pan", "min": 0, "max": 1})", "duplicate field `cc`"},
      {R"({"cc": 7, "track": "t", "param": "pan", "min": 0, "max": 1, "log": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"([null, 0, 7, "t", null, "pan", 0])", "invalid length 7, expected struct MidiMap with 8 to 10 elements"},
      {R"([null, 0, 7, "t", null, "pan", 0, 1, false, false, 1])",
       "invalid length 11, expected struct MidiMap with 8 to 10 elements"},
      {R"("cc")", "invalid type: string \"cc\", expected struct MidiMap"},
  };
  for (const Bad& b : bad) {
    auto r = midi_map_from_text(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error(), b.error);
  }
  // Skipped values are not looked into.
  EXPECT_TRUE(
      midi_map_from_text(R"({"cc": 7, "track": "t", "param": "pan", "min": 0, "max": 1, "x": {"a": 1, "a": 2}})"));
  EXPECT_FALSE(midi_map_from_text("{\"cc\": 7"));
}

TEST(MidiMapText, TargetsControlsAndInputLabels) {
  Project p = Project::create("Song", 48000);
  Track bass = Track::create(TrackKind::instrument, "Bass", 0);
  Plugin synth;
  synth.id = "fx_syn";
  synth.name = "Synth";
  bass.instrument = synth;
  p.tracks.push_back(bass);

  MidiMap m;
  m.track = bass.id;
  m.param = "volume";
  EXPECT_EQ(describe_midi_map_target(p, m), "Volume, Bass");
  m.track = "trk_gone";
  EXPECT_EQ(describe_midi_map_target(p, m), "Volume, a deleted track");
  m.track = "master";
  m.param = "arm";
  EXPECT_EQ(describe_midi_map_target(p, m), "Record arm, Master");
  m.track = bass.id;
  m.plugin = "fx_gone";
  m.param = "cutoff";
  EXPECT_EQ(describe_midi_map_target(p, m), "cutoff, a removed plugin on Bass");
  m.plugin = "fx_syn";
  m.param = "dry_wet_mix";
  EXPECT_EQ(describe_midi_map_target(p, m), "dry wet mix, Synth on Bass");

  MidiMap c;
  c.cc = 74;
  EXPECT_EQ(describe_midi_map_control(c), "CC 74");
  c.ch = 3;
  c.port = "Keys";
  EXPECT_EQ(describe_midi_map_control(c), "CC 74 \xC2\xB7 ch 3 \xC2\xB7 Keys");

  struct Label {
    std::optional<std::string> port;
    uint8_t ch;
    const char* want;
  } labels[] = {
      {"  Arturia Keys 61  ", 2, "Keys 61 \xC2\xB7 2"},
      {"Nektar ", 0, "Nektar"},
      {"Akai Arturia X", 0, "Arturia X"},
      {"Arturia Novation Launchkey", 0, "Launchkey"},
      {std::nullopt, 0, "All"},
      {std::nullopt, 10, "Ch 10"},
      {"   ", 4, "Ch 4"},
  };
  for (const Label& l : labels) {
    Track t = Track::create(TrackKind::instrument, "K", 0);
    t.midi_in = l.port;
    t.midi_ch = l.ch;
    EXPECT_EQ(midi_input_label(t), l.want);
  }
}

}  // namespace
}  // namespace vornell
