// Schedules kept across graph rebuilds: reused while a track's MIDI inputs are
// unchanged, made again (and equal to a fresh build) when any of them changes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

Note note(std::uint8_t pitch, double start, double length) {
  Note n;
  n.pitch = pitch;
  n.velocity = 100;
  n.start = start;
  n.length = length;
  return n;
}

Clip midi_clip(std::string id, double start, double length, std::vector<Note> notes) {
  Clip c;
  c.id = std::move(id);
  c.kind = ClipKind::midi;
  c.start = start;
  c.length = length;
  c.notes = std::move(notes);
  return c;
}

// Two instrument tracks with MIDI, "trk_a" and "trk_b", at 120 bpm.
Harness two_tracks() {
  Harness h;
  h.project.bpm = 120.0;
  Track a = track("trk_a", TrackKind::instrument);
  a.clips = {midi_clip("clip_a1", 0.0, 4.0, {note(60, 0.0, 1.0), note(64, 2.0, 1.0)}),
             midi_clip("clip_a2", 4.0, 2.0, {note(67, 0.0, 0.5)})};
  Track b = track("trk_b", TrackKind::instrument);
  b.clips = {midi_clip("clip_b1", 1.0, 4.0, {note(48, 1.0, 2.0)})};
  b.clips[0].ctl = {Ctl{0.5, 7, 90}};
  h.project.tracks = {a, b};
  return h;
}

// The schedule a build without any kept state makes for the project.
std::vector<ScheduledEvent> fresh_schedule(const Project& project, const std::string& id) {
  BuildInputs in;
  in.sample_rate = kRate;
  auto g = build_graph(project, in).value();
  for (const LayoutEntry& e : g->entries)
    if (e.id == id) return *e.schedule;
  ADD_FAILURE() << "no track " << id;
  return {};
}

Track& track_of(Project& p, const std::string& id) { return *p.find_track(id); }

struct EditCase {
  const char* name;
  std::function<void(Project&)> edit;
  bool a_made_again;
  bool b_made_again;
};

TEST(ScheduleReuse, RebuildsExactlyTheTracksWhoseInputsChanged) {
  const std::vector<EditCase> cases = {
      {"volume", [](Project& p) { track_of(p, "trk_a").volume_db = -6.0; }, false, false},
      {"pan and mute", [](Project& p) {
         track_of(p, "trk_b").pan = 0.5;
         track_of(p, "trk_b").mute = true;
       }, false, false},
      {"note pitch", [](Project& p) { track_of(p, "trk_a").clips[1].notes[0].pitch = 72; }, true, false},
      {"note start", [](Project& p) { track_of(p, "trk_b").clips[0].notes[0].start = 0.5; }, false, true},
      {"controller", [](Project& p) { track_of(p, "trk_b").clips[0].ctl[0].val = 10; }, false, true},
      {"clip moved", [](Project& p) { track_of(p, "trk_a").clips[0].start = 0.25; }, true, false},
      {"clip muted", [](Project& p) { track_of(p, "trk_a").clips[0].muted = true; }, true, false},
      {"clip removed", [](Project& p) { track_of(p, "trk_a").clips.pop_back(); }, true, false},
      {"audio clip added", [](Project& p) { track_of(p, "trk_a").clips.push_back(audio_clip("ast_x", 0, 1)); },
       false, false},
      {"bpm", [](Project& p) { p.bpm = 90.0; }, true, true},
      {"tempo ramp", [](Project& p) { p.tempo.points = {TempoPoint{0, 120, true}, TempoPoint{4, 60, false}}; },
       true, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = two_tracks();
    auto before = h.build();
    ASSERT_TRUE(before);
    c.edit(h.project);
    auto after = h.build();
    ASSERT_TRUE(after);
    for (const auto& [id, made_again] : {std::pair{"trk_a", c.a_made_again}, std::pair{"trk_b", c.b_made_again}}) {
      SCOPED_TRACE(id);
      const LayoutEntry& old_entry = before->entries[h.position_of(*before, id)];
      const LayoutEntry& new_entry = after->entries[h.position_of(*after, id)];
      EXPECT_EQ(old_entry.schedule == new_entry.schedule, !made_again);
      // Reused or not, the schedule is the one a build from scratch makes.
      EXPECT_EQ(*new_entry.schedule, fresh_schedule(h.project, id));
    }
  }
}

TEST(ScheduleReuse, EditedNoteIsScheduledAtItsNewPlace) {
  Harness h = two_tracks();
  auto before = h.build();
  const auto& old_sched = *before->entries[h.position_of(*before, "trk_b")].schedule;
  track_of(h.project, "trk_b").clips[0].notes[0].start = 2.0;  // beat 1 -> 2 inside a clip at 1 s
  auto after = h.build();
  const auto& new_sched = *after->entries[h.position_of(*after, "trk_b")].schedule;
  auto first_on = [](const std::vector<ScheduledEvent>& s) {
    for (const ScheduledEvent& e : s)
      if (e.kind == 0 && e.on) return e.frame;
    return UINT64_MAX;
  };
  EXPECT_EQ(first_on(old_sched), 48000u + 24000u);
  EXPECT_EQ(first_on(new_sched), 48000u + 48000u);
}

TEST(ScheduleReuse, TempoChangeMovesEveryEvent) {
  Harness h = two_tracks();
  auto before = h.build();
  h.project.bpm = 60.0;  // every beat twice as long
  auto after = h.build();
  for (const char* id : {"trk_a", "trk_b"}) {
    SCOPED_TRACE(id);
    const auto& old_sched = *before->entries[h.position_of(*before, id)].schedule;
    const auto& new_sched = *after->entries[h.position_of(*after, id)].schedule;
    ASSERT_EQ(old_sched.size(), new_sched.size());
    ASSERT_FALSE(new_sched.empty());
    bool moved = false;
    for (std::size_t i = 0; i < new_sched.size(); ++i) {
      EXPECT_GE(new_sched[i].frame, old_sched[i].frame);
      moved = moved || new_sched[i].frame != old_sched[i].frame;
    }
    EXPECT_TRUE(moved);
  }
  // Back to the first tempo: the schedule is made again, equal to the first.
  h.project.bpm = 120.0;
  auto again = h.build();
  const LayoutEntry& e = again->entries[h.position_of(*again, "trk_a")];
  EXPECT_EQ(*e.schedule, *before->entries[h.position_of(*before, "trk_a")].schedule);
}

TEST(ScheduleReuse, ATrackTakingAnotherIdIsNotGivenItsSchedule) {
  Harness h = two_tracks();
  auto before = h.build();
  // The same id now names a track with other MIDI (as after undoing a replace).
  Track& a = track_of(h.project, "trk_a");
  a.clips = {midi_clip("clip_a1", 0.0, 4.0, {note(50, 1.0, 1.0)})};
  auto after = h.build();
  const auto& sched = *after->entries[h.position_of(*after, "trk_a")].schedule;
  EXPECT_EQ(sched, fresh_schedule(h.project, "trk_a"));
  ASSERT_EQ(sched.size(), 2u);
  EXPECT_EQ(sched[0].data, 50);
}

// A note held across a swap: a graph that keeps the schedule lets it ring;
// a graph whose schedule drops the note ends it at once.
TEST(ScheduleReuse, HeldNotesAcrossSwaps) {
  Harness h;
  auto* inst = new RecordingInstrument();
  Track t = track("trk_i", TrackKind::instrument);
  t.instrument = plugin("fx_inst", "test_synth");
  t.instrument->kind = PluginKind::external;
  t.clips = {midi_clip("clip_i", 0.0, 4.0, {note(60, 0.0, 4.0)})};
  h.project.tracks = {t};
  h.instances["fx_inst"] = device(std::unique_ptr<BuiltinProcessor>(inst));
  auto g1 = h.build();
  Player p;
  p.play(*g1, 512);
  ASSERT_TRUE(g1->entries[0].runtime->held[60]);

  auto offs_of_60 = [&] {
    int n = 0;
    for (const SeenEvent& s : inst->seen)
      if ((s.ev.status & 0xF0) == 0x80 && s.ev.data1 == 60) ++n;
    return n;
  };
  track_of(h.project, "trk_i").volume_db = -3.0;
  auto g2 = h.build();
  ASSERT_EQ(g1->entries[0].schedule, g2->entries[0].schedule);
  p.play(*g2, 512);
  EXPECT_EQ(offs_of_60(), 0);
  EXPECT_TRUE(g2->entries[0].runtime->held[60]);

  track_of(h.project, "trk_i").clips[0].notes[0].pitch = 62;
  auto g3 = h.build();
  p.play(*g3, 256);
  EXPECT_EQ(offs_of_60(), 1);
  EXPECT_FALSE(g3->entries[0].runtime->held[60]);
}

// Compiled lanes kept across rebuilds: shared while the track is the same
// piece, compiled again when anything of the track changes, and always equal
// to what a build from scratch compiles.
TEST(LaneReuse, RecompilesExactlyTheTracksThatChanged) {
  auto with_lanes = [] {
    Harness h = two_tracks();
    for (const char* id : {"trk_a", "trk_b"}) {
      Lane lane;
      lane.param = "volume";
      lane.points = {Point{0.0, -12.0}, Point{1.0, 0.0, PointCurve::linear, 0.4}, Point{2.0, -6.0}};
      track_of(h.project, id).automation.lanes.push_back(lane);
    }
    return h;
  };
  auto points_of = [](const Graph& g, std::size_t at) -> const std::vector<CompiledPoint>* {
    const LayoutEntry& e = g.entries[at];
    if (!e.automation || !e.automation->volume) return nullptr;
    return e.automation->volume->points.list.get();
  };
  const std::vector<EditCase> cases = {
      {"volume of a", [](Project& p) { track_of(p, "trk_a").volume_db = -6.0; }, true, false},
      {"lane point of b", [](Project& p) { track_of(p, "trk_b").automation.lanes[0].points[1].v = -3.0; }, false, true},
      {"bpm", [](Project& p) { p.bpm = 90.0; }, false, false},
      {"lane of a stops reading", [](Project& p) { track_of(p, "trk_a").automation.lanes[0].read = false; }, true, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = with_lanes();
    auto before = h.build();
    ASSERT_TRUE(before);
    Project copy = h.project.clone();  // an undo step sharing every piece
    c.edit(h.project);
    auto after = h.build();
    ASSERT_TRUE(after);
    BuildInputs fresh_in;
    fresh_in.sample_rate = kRate;
    auto fresh = build_graph(h.project, fresh_in).value();
    for (const auto& [id, made_again] : {std::pair{"trk_a", c.a_made_again}, std::pair{"trk_b", c.b_made_again}}) {
      SCOPED_TRACE(id);
      const auto* old_points = points_of(*before, h.position_of(*before, id));
      const auto* new_points = points_of(*after, h.position_of(*after, id));
      const auto* fresh_points = points_of(*fresh, h.position_of(*fresh, id));
      ASSERT_NE(old_points, nullptr);
      EXPECT_EQ(old_points == new_points, !made_again);
      ASSERT_EQ(new_points == nullptr, fresh_points == nullptr);
      if (!new_points) continue;
      ASSERT_EQ(new_points->size(), fresh_points->size());
      for (std::size_t i = 0; i < new_points->size(); ++i) {
        EXPECT_EQ((*new_points)[i].frame, (*fresh_points)[i].frame);
        EXPECT_EQ((*new_points)[i].value, (*fresh_points)[i].value);
        EXPECT_EQ((*new_points)[i].curve_norm, (*fresh_points)[i].curve_norm);
        EXPECT_EQ((*new_points)[i].inv_span, (*fresh_points)[i].inv_span);
      }
      // Each graph plays its own cursor over the shared points.
      EXPECT_NE(&*before->entries[h.position_of(*before, id)].automation,
                &*after->entries[h.position_of(*after, id)].automation);
    }
    EXPECT_TRUE(copy.eq(with_lanes().project));  // the undo step never saw the edit
  }
}

}  // namespace
}  // namespace vornell::testing
