// Retiming a project to a new tempo map: MIDI keeps its beats, times stay
// at or above 0, and the flags choose what moves.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "engine/tempo/retime.h"

namespace vornell {
namespace {

using nlohmann::json;

Project song_at(double bpm) {
  Project p = Project::create("Song", 48000.0);
  p.bpm = bpm;
  Track keys = Track::create(TrackKind::instrument, "Keys", 0);
  Note n;
  n.pitch = 60;
  n.start = 1.0;
  n.length = 2.0;
  keys.clips.push_back(Clip::new_midi("A", 2.0, 2.0, {n}));
  keys.clips.push_back(Clip::new_midi("B", 4.0, 1.0, {}));
  Lane lane;
  lane.param = "volume";
  lane.points = {Point{2.0, 0.5}};
  keys.automation.lanes.push_back(lane);
  Track vox = Track::create(TrackKind::audio, "Vox", 1);
  vox.automation.lanes.push_back(lane);
  vox.clips.push_back(Clip::new_audio("take", "ast_x", 2.0, 2.0));
  p.tracks = {keys, vox};
  p.markers.push_back(Marker{"mk_a", "Verse", 4.0, 0.0, "#fff"});
  p.markers.push_back(Marker{"mk_b", "Chorus", 4.0, 2.0, "#fff"});
  p.loop_start = 2.0;
  p.loop_end = 6.0;
  return p;
}

TempoMap map_at(double bpm) { return TempoMap(bpm, 4, 4, TempoTrack{}); }

TEST(Retime, DoubleTempoHalvesTimesAndKeepsBeats) {
  Project p = song_at(120);
  retime_project(p, RetimeRequest{{}, map_at(120), map_at(120), map_at(240), false, false});
  const Clip& a = p.tracks[0].clips[0];
  EXPECT_DOUBLE_EQ(a.start, 1.0);
  EXPECT_DOUBLE_EQ(a.length, 1.0);
  EXPECT_DOUBLE_EQ(a.notes[0].start, 1.0);
  EXPECT_DOUBLE_EQ(a.notes[0].length, 2.0);
  EXPECT_DOUBLE_EQ(p.tracks[0].automation.lanes[0].points[0].t, 1.0);
  // Audio clips and audio-track automation stay without the audio flag.
  EXPECT_DOUBLE_EQ(p.tracks[1].clips[0].start, 2.0);
  EXPECT_DOUBLE_EQ(p.tracks[1].automation.lanes[0].points[0].t, 2.0);
  EXPECT_DOUBLE_EQ(p.markers[0].time, 2.0);
  EXPECT_DOUBLE_EQ(p.markers[0].length, 0.0);  // zero-length markers stay so
  EXPECT_DOUBLE_EQ(p.markers[1].length, 1.0);
  EXPECT_DOUBLE_EQ(p.loop_start, 1.0);
  EXPECT_DOUBLE_EQ(p.loop_end, 3.0);
}

TEST(Retime, FiltersAndFlagsChooseWhatMoves) {
  Project p = song_at(120);
  const std::string a_id = p.tracks[0].clips[0].id;
  retime_project(p, RetimeRequest{{a_id}, map_at(120), map_at(60), map_at(240), true, true});
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].start, 1.0);
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[1].start, 4.0);  // not named
  // Audio automation goes through the audio map: 2 s at 60 bpm is beat 2.
  EXPECT_DOUBLE_EQ(p.tracks[1].automation.lanes[0].points[0].t, 0.5);
  // tracks_only: markers and the loop stay.
  EXPECT_DOUBLE_EQ(p.markers[1].time, 4.0);
  EXPECT_DOUBLE_EQ(p.loop_end, 6.0);

  // A clip that would start before 0 starts at 0; lengths keep a minimum.
  Project q = song_at(120);
  q.tracks[0].clips[0].length = 0.0;
  retime_project(q, RetimeRequest{{}, map_at(120), map_at(120), map_at(999), false, false});
  EXPECT_DOUBLE_EQ(q.tracks[0].clips[0].length, 0.0001);
}

TEST(Retime, TakesAndCompsKeepTheirBeats) {
  Project p = song_at(120);
  Clip& c = p.tracks[0].clips[0];
  TakeGroup g;
  Take t1;
  t1.start = 0.0;
  t1.length = 2.0;
  Take t2 = t1;
  g.takes = {t1, t2};
  g.comp = {Seg{1.0, 2.0, 1, 0.0}, Seg{0.0, 1.0, 0, 0.0}};
  g.length = 2.0;
  g.audition = 5;
  c.takes = g;
  retime_project(p, RetimeRequest{{}, map_at(120), map_at(120), map_at(240), false, false});
  const TakeGroup& r = *p.tracks[0].clips[0].takes;
  EXPECT_DOUBLE_EQ(r.takes[0].length, 1.0);
  EXPECT_DOUBLE_EQ(r.length, 1.0);
  ASSERT_EQ(r.comp.size(), 2u);
  EXPECT_DOUBLE_EQ(r.comp[0].start, 0.0);  // sorted
  EXPECT_DOUBLE_EQ(r.comp[1].start, 0.5);
  EXPECT_DOUBLE_EQ(r.comp[1].end, 1.0);
  EXPECT_FALSE(r.audition);
}

TEST(Retime, SetProjectBpmLimitsAndDropsPoints) {
  for (auto [asked, kept] : {std::pair{10.0, 20.0}, {2000.0, 999.0}, {140.0, 140.0}}) {
    Project p = song_at(120);
    p.tempo.points = {TempoPoint{0, 120, false}, TempoPoint{8, 90, false}};
    set_project_bpm(p, asked);
    EXPECT_DOUBLE_EQ(p.bpm, kept);
    EXPECT_TRUE(p.tempo.points.empty());
  }
  Project p = song_at(120);
  set_project_bpm(p, 240);
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].start, 1.0);
}

TEST(Retime, ReferenceOffsetsFollowTheBeat) {
  Project p = song_at(120);
  Reference r;
  r.offset = 1.0;
  Reference looped = r;
  looped.loop_enabled = true;
  looped.loop_start = 4.0;
  p.references = {r, looped};
  retime_project(p, RetimeRequest{{}, map_at(120), map_at(120), map_at(240), false, false});
  EXPECT_DOUBLE_EQ(p.references[0].offset, 1.0);  // u − map(0) = 1 − 0
  EXPECT_DOUBLE_EQ(p.references[1].offset, 4.0 - 1.5);  // u − map(3 s) = 4 − 1.5
}

class RetimeCommands : public testing_support::EngineCommandTest {};

TEST_F(RetimeCommands, ProjectSetBpmMovesMidiClips) {
  json track = ok("track_add", {{"kind", "instrument"}});
  json clip = ok("midi_clip_create", {{"track", track["id"]}, {"start", 2.0}, {"length", 2.0}});
  ok("project_set", {{"bpm", 240}});
  Project p = project();
  ASSERT_EQ(p.tracks[0].clips.size(), 1u);
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].start, 1.0);
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].length, 1.0);
  EXPECT_EQ(error("project_set", {{"bpm", 401}}), "bpm must be 20–400");
}

}  // namespace
}  // namespace vornell
