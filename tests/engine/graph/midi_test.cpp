// MIDI schedules and the MIDI of a block: resets, sustain emulation, the
// closing block of a render.
#include <gtest/gtest.h>

#include "engine/tempo/tempo_map.h"
#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

Note note(std::uint8_t pitch, double start, double length, std::uint8_t vel = 100) {
  Note n;
  n.pitch = pitch;
  n.velocity = vel;
  n.start = start;
  n.length = length;
  return n;
}

Clip midi_clip(double start, double length, std::vector<Note> notes) {
  Clip c;
  c.id = "clip_m";
  c.kind = ClipKind::midi;
  c.start = start;
  c.length = length;
  c.notes = std::move(notes);
  return c;
}

std::vector<ScheduledEvent> schedule_of(const Track& t, const Clip& c, double bend_range = 0.0) {
  TempoMap tempo;  // 120 bpm: one beat = 0.5 s = 24000 frames
  std::vector<ScheduledEvent> out;
  std::uint32_t counter = 0;
  schedule_clip(t, c, kRate, tempo, bend_range, counter, out);
  sort_schedule(out);
  return out;
}

TEST(Schedule, NoteTimesAndLimits) {
  Track t = track("trk_i", TrackKind::instrument);
  Clip c = midi_clip(1.0, 2.0, {note(60, 0.0, 0.0), note(200, 1.0, 1.0, 0), note(62, 4.0, 1.0)});
  auto s = schedule_of(t, c);
  ASSERT_EQ(s.size(), 4u);  // the note at the clip end is not played
  EXPECT_EQ(s[0].frame, 48000u);
  EXPECT_EQ(s[0].on, 1);
  EXPECT_EQ(s[1].frame, 48000u + 240u);  // length 0 lasts 0.01 beat
  EXPECT_EQ(s[1].on, 0);
  EXPECT_EQ(s[2].data, 127);      // pitch capped
  EXPECT_EQ(s[2].velocity, 1);    // velocity 0 raised to 1
}

TEST(Schedule, ControllerResetsAtTheClipEnd) {
  Track t = track("trk_i", TrackKind::instrument);
  Clip c = midi_clip(0.0, 1.0, {});
  c.ctl = {Ctl{0.0, 7, 90}, Ctl{0.5, 128, 10000}};
  auto s = schedule_of(t, c);
  ASSERT_EQ(s.size(), 4u);
  const ScheduledEvent& cc7 = s[2].kind == 4 ? s[2] : s[3];
  const ScheduledEvent& bend = s[2].kind == 1 ? s[2] : s[3];
  EXPECT_EQ(cc7.frame, 47999u);
  EXPECT_EQ(cc7.value, 127);
  EXPECT_EQ(bend.frame, 47999u);
  EXPECT_EQ(bend.value, 8192);
}

TEST(Schedule, SortOrderAtOneFrame) {
  std::vector<ScheduledEvent> ev(3);
  ev[0].kind = 1;  // bend
  ev[1].kind = 0;
  ev[1].on = 1;
  ev[2].kind = 0;
  ev[2].on = 0;
  sort_schedule(ev);
  EXPECT_EQ(ev[0].on, 0);
  EXPECT_EQ(ev[0].kind, 0);
  EXPECT_EQ(ev[1].on, 1);
  EXPECT_EQ(ev[2].kind, 1);
}

TEST(Schedule, ExpressiveNotesRotateChannelsOnlyOnTheWavetableSynth) {
  Track t = track("trk_i", TrackKind::instrument);
  Plugin synth = plugin("fx_syn", "velune");
  t.instrument = synth;
  std::vector<Note> notes;
  for (int i = 0; i < 16; ++i) {
    Note n = note(60, i * 0.5, 0.25);
    n.expr = NoteExpr{{{0.0, 12.0}}, {}, {}};
    notes.push_back(n);
  }
  Clip c = midi_clip(0.0, 10.0, notes);
  EXPECT_EQ(mpe_bend_range(t), 48.0);
  auto s = schedule_of(t, c, mpe_bend_range(t));
  std::vector<int> channels;
  for (const auto& e : s)
    if (e.kind == 0 && e.on) channels.push_back(e.channel);
  ASSERT_EQ(channels.size(), 16u);
  EXPECT_EQ(channels[0], 1);
  EXPECT_EQ(channels[1], 2);
  EXPECT_EQ(channels[15], 1);
  bool found = false;
  for (const auto& e : s)
    if (e.kind == 1 && e.channel == 1) {
      EXPECT_EQ(e.value, static_cast<int>(0.25 * 8191 + 8192));
      found = true;
      break;
    }
  EXPECT_TRUE(found);
  t.instrument->type = "other";
  auto plain = schedule_of(t, c, mpe_bend_range(t));
  for (const auto& e : plain) EXPECT_EQ(e.channel, 0);
}

struct InstrumentRig {
  Harness h;
  RecordingInstrument* inst = new RecordingInstrument();
  InstrumentRig(std::vector<Note> notes, std::vector<Ctl> ctl = {}, PluginKind kind = PluginKind::builtin) {
    Track t = track("trk_i", TrackKind::instrument);
    t.instrument = plugin("fx_inst", "test_synth");
    t.instrument->kind = kind;
    Clip c = midi_clip(0.0, 4.0, std::move(notes));
    c.ctl = std::move(ctl);
    t.clips = {c};
    h.project.tracks = {t};
    h.instances["fx_inst"] = device(std::unique_ptr<BuiltinProcessor>(inst));
  }
};

std::vector<MidiEvent> events_at(const RecordingInstrument& i, std::uint64_t frame) {
  std::vector<MidiEvent> out;
  for (const auto& s : i.seen)
    if (s.frame == frame) out.push_back(s.ev);
  return out;
}

// (A hosted instrument: built-in ones have the pedal applied for them.)
TEST(BlockMidi, ResetWithHeldNotesSendsOffsAndControllerResets) {
  InstrumentRig rig({note(60, 0.0, 4.0)}, {}, PluginKind::external);
  auto g = rig.h.build();
  Player p;
  p.play(*g, 512);  // note 60 starts and is held
  RenderScratch scratch;
  std::vector<float> l(64), r(64);
  BlockContext ctx;
  ctx.reset = true;
  rig.inst->seen.clear();
  process_graph_block(*g, 10000, false, scratch, ctx, l.data(), r.data(), 64);
  auto ev = events_at(*rig.inst, 10000);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].status, 0x80);
  EXPECT_EQ(ev[0].data1, 60);
  EXPECT_EQ(ev[1].status, 0xB0);
  EXPECT_EQ(ev[1].data1, 123);
  EXPECT_EQ(ev[2].data1, 64);
  EXPECT_EQ(ev[2].data2, 0);
  EXPECT_EQ(ev[3].status, 0xE0);
  EXPECT_EQ(ev[3].data2, 0x40);
}

TEST(BlockMidi, SustainPedalKeepsNotesUntilReleased) {
  // Pedal down at beat 0, note 60 from 0 to 1, note 60 again at 2, pedal up at 3.
  InstrumentRig rig({note(60, 0.0, 1.0), note(60, 2.0, 0.5)}, {Ctl{0.0, 64, 127}, Ctl{3.0, 64, 0}});
  auto g = rig.h.build();
  StereoAudio out = render_graph_offline(*g, 0, 24000 * 4, RenderMode::Mix, 0, true);
  std::vector<SeenEvent> notes;
  for (const auto& s : rig.inst->seen) {
    std::uint8_t type = s.ev.status & 0xF0;
    if ((type == 0x80 || type == 0x90) && s.ev.data1 == 60) notes.push_back(s);
    EXPECT_FALSE(type == 0xB0 && s.ev.data1 == 64) << "the pedal is applied by the graph";
  }
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes[0].ev.status, 0x90);
  EXPECT_EQ(notes[0].frame, 0u);
  // The note-off at beat 1 was held back; the second press ends the old note first.
  EXPECT_EQ(notes[1].ev.status, 0x80);
  EXPECT_EQ(notes[1].frame, 48000u);
  EXPECT_EQ(notes[2].ev.status, 0x90);
  EXPECT_EQ(notes[2].frame, 48000u);
  // Its own note-off is held until the pedal comes up at beat 3.
  EXPECT_EQ(notes[3].ev.status, 0x80);
  EXPECT_EQ(notes[3].frame, 72000u);
}

TEST(BlockMidi, ClosingBlockEndsNotesHeldAtTheRenderEnd) {
  InstrumentRig rig({note(60, 0.0, 4.0)});
  auto g = rig.h.build();
  render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  bool ended = false;
  for (const auto& s : rig.inst->seen)
    if ((s.ev.status & 0xF0) == 0x80 && s.ev.data1 == 60 && s.frame >= 1000) ended = true;
  EXPECT_TRUE(ended);
  EXPECT_FALSE(g->entries[0].runtime->held[60]);
}

TEST(BlockMidi, LiveInputFiltersByPortAndChannel) {
  Harness h;
  auto* inst = new RecordingInstrument();
  Track t = track("trk_i", TrackKind::instrument);
  t.instrument = plugin("fx_inst", "test_synth");
  t.armed = true;
  t.midi_ch = 2;
  h.project.tracks = {t};
  h.instances["fx_inst"] = device(std::unique_ptr<BuiltinProcessor>(inst));
  auto g = h.build();
  MidiEvent ev[3] = {{0, 0x90, 60, 100, 3}, {0, 0x91, 61, 100, 3}, {5, 0x91, 62, 100, 3}};
  std::uint8_t ports[3] = {0, 0, 1};
  RenderScratch scratch;
  std::vector<float> l(64), r(64);
  BlockContext ctx;
  ctx.midi_in = LiveMidi{ev, ports};
  process_graph_block(*g, 0, false, scratch, ctx, l.data(), r.data(), 64);
  ASSERT_EQ(inst->seen.size(), 2u);  // only channel 2
  EXPECT_EQ(inst->seen[0].ev.data1, 61);
  EXPECT_EQ(inst->seen[1].ev.data1, 62);
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

// An instrument with automated parameters plays in sub-blocks; events at or
// past the block end land in the last sub-block at its last frame.
TEST(BlockMidi, AutomatedInstrumentSplitsEventsIntoSubBlocks) {
  Harness h;
  auto* inst = new RecordingInstrument();
  Track t = track("trk_i", TrackKind::instrument);
  t.instrument = plugin("fx_inst", "utility");
  t.armed = true;
  Lane l;
  l.param = "fx:fx_inst:gain_db";
  Point p;
  p.v = -3.0;
  l.points = {p};
  t.automation.lanes = {l};
  h.project.tracks = {t};
  h.instances["fx_inst"] = device(std::unique_ptr<BuiltinProcessor>(inst));
  auto g = h.build();
  ASSERT_TRUE(g->entries[0].automation && g->entries[0].automation->instrument);
  MidiEvent ev[3] = {{10, 0x90, 60, 100, 3}, {99, 0x90, 61, 100, 3}, {150, 0x90, 62, 100, 3}};
  std::uint8_t ports[3] = {0, 0, 0};
  RenderScratch scratch;
  std::vector<float> left(100), right(100);
  BlockContext ctx;
  ctx.midi_in = LiveMidi{ev, ports};
  process_graph_block(*g, 1000, false, scratch, ctx, left.data(), right.data(), 100);
  EXPECT_EQ(inst->pieces, (std::vector<std::size_t>{50, 50}));
  ASSERT_EQ(inst->seen.size(), 3u);
  EXPECT_EQ(inst->seen[0].frame, 1010u);
  EXPECT_EQ(inst->seen[1].frame, 1099u);
  EXPECT_EQ(inst->seen[2].frame, 1099u);
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

struct FakePreview final : LiveNoteSource {
  std::vector<std::pair<std::string, MidiEvent>> queued;
  void take(std::string_view track, EventList& out) override {
    for (auto it = queued.begin(); it != queued.end();) {
      if (it->first == track && out.push(it->second)) {
        it = queued.erase(it);
      } else {
        ++it;
      }
    }
  }
};

TEST(BlockMidi, PreviewNotesReachTheirTrackInRealTimeOnly) {
  Harness h;
  auto* inst = new RecordingInstrument();
  Track t = track("trk_i", TrackKind::instrument);
  t.instrument = plugin("fx_inst", "test_synth");
  t.instrument->kind = PluginKind::external;
  h.project.tracks = {t, track("trk_other")};  // an audio track: no MIDI step
  h.instances["fx_inst"] = device(std::unique_ptr<BuiltinProcessor>(inst));
  auto preview = std::make_shared<FakePreview>();
  preview->queued = {{"trk_other", MidiEvent{0, 0x90, 40, 90, 3}}, {"trk_i", MidiEvent{0, 0x90, 64, 90, 3}}};
  BuildInputs in;
  in.sample_rate = kRate;
  in.instances = &h.instances;
  in.note_preview = preview;
  auto g = build_graph(h.project, in).value();
  StereoAudio off = render_graph_offline(*g, 0, 64, RenderMode::Mix, 0, true);
  EXPECT_EQ(preview->queued.size(), 2u);  // offline renders leave the queue alone
  inst->seen.clear();
  RenderScratch scratch;
  std::vector<float> l(64), r(64);
  BlockContext ctx;
  process_graph_block(*g, 500, false, scratch, ctx, l.data(), r.data(), 64);
  ASSERT_EQ(inst->seen.size(), 1u);
  EXPECT_EQ(inst->seen[0].ev.data1, 64);
  EXPECT_EQ(inst->seen[0].frame, 500u);
  ASSERT_EQ(preview->queued.size(), 1u);
  EXPECT_EQ(preview->queued[0].first, "trk_other");
}

}  // namespace
}  // namespace vornell::testing
