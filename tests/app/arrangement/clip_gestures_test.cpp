// Clip hit zones and the commands a drag ends with, as tables; the paint
// list, rubber band and drop targets of the lanes.
#include <gtest/gtest.h>

#include "app/arrangement/clip_drag.h"
#include "app/arrangement/clip_lanes.h"
#include "app/arrangement/hit_test.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {
namespace {

using json = nlohmann::json;

Clip audio_clip(std::string id, double start, double length) {
  Clip c;
  c.id = std::move(id);
  c.kind = ClipKind::audio;
  c.start = start;
  c.length = length;
  c.asset = "ast_a";
  return c;
}

Clip midi_clip(std::string id, double start, double length) {
  Clip c = audio_clip(std::move(id), start, length);
  c.kind = ClipKind::midi;
  c.asset.reset();
  c.notes = {Note{60, 100, 0.0, 1.0, {}}, Note{64, 100, 2.0, 1.0, {}}};
  return c;
}

Track track_of(std::string id, TrackKind kind, std::vector<Clip> clips) {
  Track t;
  t.id = std::move(id);
  t.kind = kind;
  t.clips = std::move(clips);
  return t;
}

// Rows 68 px tall from y 100; the view starts at 0 s, x 304, 100 px/s.
struct Scene {
  Project project;
  RowLayout rows;
  TimelineView view{Box{304, 100, 1304, 700}, 0.0, 100.0};
  TempoMap map;
  Scene() {
    project.bpm = 120;
    project.sample_rate = 48000;
    Asset a;
    a.id = "ast_a";
    a.duration = 10;
    project.assets[a.id] = a;
    Clip faded = audio_clip("clip_f", 1, 2);  // x 404 .. 604
    faded.fade_in = 0.5;
    faded.fade_out = 0.25;
    Clip narrow = audio_clip("clip_n", 0.2, 0.28);  // 28 px
    Clip wider = audio_clip("clip_w", 3.5, 0.29);  // 29 px
    Clip offset = audio_clip("clip_o", 5, 4);
    offset.offset = 1.5;
    Clip under = audio_clip("clip_u", 1, 2);  // listed first: the later clip wins
    project.tracks.push_back(track_of("trk_a", TrackKind::audio, {under, faded, narrow, wider, offset}));
    project.tracks.push_back(track_of("trk_k", TrackKind::instrument, {midi_clip("clip_m", 4, 4)}));
    project.tracks.push_back(track_of("trk_b", TrackKind::audio, {audio_clip("clip_b", 10, 1), audio_clip("clip_c", 12, 1)}));
    rows.row_offsets = {0, 68, 136, 204};
    rows.rect = view.rect;
    map = TempoMap::of(project);
  }
};

TEST(ClipHits, ZonesOfClipsAndTheirHandles) {
  Scene s;
  struct Case {
    const char* what;
    float x, y;
    std::optional<std::string> clip;
    ClipZone zone;
  } cases[] = {
      {"the middle of a clip is its body", 500, 150, "clip_f", ClipZone::body},
      {"left 6 px are the left edge", 408, 150, "clip_f", ClipZone::left_edge},
      {"right 6 px are the right edge", 600, 150, "clip_f", ClipZone::right_edge},
      {"fade-in handle at 0.5 s in, handle band", 455, 122, "clip_f", ClipZone::fade_in},
      {"fade-out handle 0.25 s before the end", 580, 122, "clip_f", ClipZone::fade_out},
      {"outside the handle band the same x is body", 455, 150, "clip_f", ClipZone::body},
      {"a 28 px clip is all body, even at its edge", 326, 150, "clip_n", ClipZone::body},
      {"a 29 px clip has edges", 656, 150, "clip_w", ClipZone::left_edge},
      {"the top 2 px of a row hit nothing", 500, 101, std::nullopt, ClipZone::body},
      {"a MIDI clip has no fade zones", 720, 190, "clip_m", ClipZone::body},
      {"empty space", 1250, 150, std::nullopt, ClipZone::body},
  };
  for (const Case& c : cases) {
    auto hit = hit_test_clip(s.project.tracks, s.rows, 68, s.view, c.x, c.y);
    ASSERT_EQ(hit.has_value(), c.clip.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->clip.id, *c.clip) << c.what;
    EXPECT_EQ(hit->zone, c.zone) << c.what;
  }
  // A zero-length clip still has a 2 px hit area; fades of a clip without
  // fades sit 4 px inside its edges.
  Project p;
  p.tracks.push_back(track_of("t", TrackKind::audio, {audio_clip("z", 3, 0), audio_clip("nf", 5, 1)}));
  EXPECT_TRUE(hit_test_clip(p.tracks, s.rows, 68, s.view, 606, 130));
  EXPECT_EQ(hit_test_clip(p.tracks, s.rows, 68, s.view, 808, 120)->zone, ClipZone::fade_in);
  EXPECT_EQ(hit_test_clip(p.tracks, s.rows, 68, s.view, 900, 120)->zone, ClipZone::fade_out);
}

// Runs a drag from the press time to (t, y) and returns its commands.
std::vector<PendingCommand> drag(Scene& s, const std::string& clip, ClipZone zone, double press, double t, float y,
                                 std::vector<std::string> selected = {}, bool snap = false, bool alt = false) {
  for (size_t i = 0; i < s.project.tracks.size(); ++i)
    for (const Clip& c : s.project.tracks[i].clips)
      if (c.id == clip) {
        ClipDragState d = begin_clip_drag(ClipHit{c, i, zone}, press);
        DragFrame f{s.project, s.map, s.rows, 68, s.view.pps, SnapSetting::automatic(), snap};
        update_clip_drag(d, f, t, y);
        return clip_drag_end_commands(d, s.project, selected, alt, "multi-83125-1");
      }
  ADD_FAILURE() << "no clip " << clip;
  return {};
}

TEST(ClipDragEnd, CommandListsOfEveryGesture) {
  Scene s;
  struct Case {
    const char* what;
    std::string clip;
    ClipZone zone;
    double press, t;
    float y;
    std::vector<std::string> selected;
    bool snap, alt;
    std::vector<PendingCommand> want;
  } cases[] = {
      {"a left trim stops at the source's start (5 s - 1.5 s)", "clip_o", ClipZone::left_edge, 5, 1, 150, {}, false, false,
       {{"clip_set", json{{"clip", "clip_o"}, {"start", 3.5}, {"offset", 0.0}, {"length", 5.5}}}}},
      {"a left trim keeps 8 px at 100 px/s", "clip_o", ClipZone::left_edge, 5, 8.99, 150, {}, false, false,
       {{"clip_set", json{{"clip", "clip_o"}, {"start", 8.92}, {"offset", 5.42}, {"length", 0.08}}}}},
      {"a right trim stops at the source's end", "clip_o", ClipZone::right_edge, 9, 30, 150, {}, false, false,
       {{"clip_set", json{{"clip", "clip_o"}, {"length", 8.5}}}}},
      {"a MIDI right trim has no limit", "clip_m", ClipZone::right_edge, 8, 100, 170, {}, false, false,
       {{"clip_set", json{{"clip", "clip_m"}, {"length", 96.0}}}}},
      {"a MIDI left trim keeps the notes in place", "clip_m", ClipZone::left_edge, 4, 4.5, 170, {}, false, false,
       {{"clip_set", json{{"clip", "clip_m"}, {"start", 4.5}, {"length", 3.5}, {"keep_notes_in_place", true}}}}},
      {"a fade-in stops where the fade-out begins", "clip_f", ClipZone::fade_in, 1.5, 9, 122, {}, false, false,
       {{"clip_set", json{{"clip", "clip_f"}, {"fade_in", 1.75}}}}},
      {"a fade-out is the time before the end", "clip_f", ClipZone::fade_out, 2.75, 2.5, 122, {}, false, false,
       {{"clip_set", json{{"clip", "clip_f"}, {"fade_out", 0.5}}}}},
      {"a move on its track", "clip_b", ClipZone::body, 10.5, 11.8, 250, {}, false, false,
       {{"clip_move", json{{"clip", "clip_b"}, {"start", 11.3}}}}},
      {"a snapped move lands the start on the grid", "clip_b", ClipZone::body, 10.5, 11.8, 250, {}, true, false,
       {{"clip_move", json{{"clip", "clip_b"}, {"start", 11.25}}}}},
      {"a move onto the other audio track", "clip_b", ClipZone::body, 10.5, 10.5, 120, {}, false, false,
       {{"clip_move", json{{"clip", "clip_b"}, {"start", 10.0}, {"track", "trk_a"}}}}},
      {"an audio clip never lands on an instrument track", "clip_b", ClipZone::body, 10.5, 11.5, 170, {}, false, false,
       {{"clip_move", json{{"clip", "clip_b"}, {"start", 11.0}}}}},
      {"below the last track with Alt: a copy on a new track", "clip_b", ClipZone::body, 10.5, 11.5, 330, {}, false, true,
       {{"clip_to_new_track", json{{"clip", "clip_b"}, {"start", 11.0}, {"copy", true}}}}},
      {"three selected clips move under one gesture", "clip_b", ClipZone::body, 10.5, 12.0, 250,
       {"clip_c", "clip_b", "clip_f"}, false, false,
       {{"clip_move", json{{"clip", "clip_b"}, {"start", 11.5}, {"gesture", "multi-83125-1"}}},
        {"clip_move", json{{"clip", "clip_c"}, {"start", 13.5}, {"gesture", "multi-83125-1"}}},
        {"clip_move", json{{"clip", "clip_f"}, {"start", 2.5}, {"gesture", "multi-83125-1"}}}}},
      {"a release without change sends nothing", "clip_b", ClipZone::body, 10.5, 10.5, 250, {}, false, false, {}},
      {"a right trim back to the same length sends nothing", "clip_b", ClipZone::right_edge, 11, 11, 250, {}, false,
       false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drag(s, c.clip, c.zone, c.press, c.t, c.y, c.selected, c.snap, c.alt), c.want) << c.what;
}

TEST(ClipDragEnd, TrimsNeverGoBelowOneSampleOrBeforeZero) {
  Scene s;
  // A clip shorter than a sample at a far-out zoom keeps one sample.
  Clip tiny = audio_clip("clip_t", 0.0, 0.0);
  tiny.offset = 0;
  s.project.tracks[2].clips.push_back(tiny);
  s.view.pps = 3;
  auto cmds = drag(s, "clip_t", ClipZone::right_edge, 0, -5, 250);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_NEAR(cmds[0].args["length"].get<double>(), 1.0 / 48000, 1e-5);
  // A MIDI clip trimmed far left stops at 0.
  auto m = drag(s, "clip_m", ClipZone::left_edge, 4, -20, 170);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].args["start"], 0.0);
}

TEST(ClipDragEnd, TheGhostOfAMidiLeftTrimKeepsItsNotesOnTheTimeline) {
  Scene s;
  const Clip& m = s.project.tracks[1].clips[0];
  ClipDragState d = begin_clip_drag(ClipHit{m, 1, ClipZone::left_edge}, 4);
  DragFrame f{s.project, s.map, s.rows, 68, 100, SnapSetting::automatic(), false};
  update_clip_drag(d, f, 4.5, 170);  // one beat at 120 bpm
  ASSERT_EQ(d.ghost.notes.size(), 2u);
  EXPECT_DOUBLE_EQ(d.ghost.notes[0].start, -1.0);
  EXPECT_DOUBLE_EQ(d.ghost.notes[1].start, 1.0);
}

TEST(ClipGestures, GestureIdsOfBatchesNeverRepeat) {
  EXPECT_EQ(multi_gesture_id(83.125, 1), "multi-83125-1");
  EXPECT_NE(multi_gesture_id(83.125, 1), multi_gesture_id(83.125, 2));
  EXPECT_EQ(round5(1.234566), 1.23457);
  EXPECT_EQ(round5(-1.234566), -1.23457);
  EXPECT_TRUE(round5(std::nan("")).is_null());
}

TEST(ClipLanes, PaintListPutsTheGhostLastAndSelectedClipsFollowIt) {
  Scene s;
  ClipDragState d = begin_clip_drag(ClipHit{s.project.tracks[2].clips[0], 2, ClipZone::body}, 10.5);
  d.ghost.start = 11.0;
  auto list = lane_paint_list(s.project, &d, std::vector<std::string>{"clip_b", "clip_c"});
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.back().clip.id, "clip_b");
  EXPECT_TRUE(list.back().moving);
  const LaneClip& c = list[list.size() - 2];
  EXPECT_EQ(c.clip.id, "clip_c");
  EXPECT_DOUBLE_EQ(c.clip.start, 13.0);
  EXPECT_TRUE(c.moving);
  d.to_new_track = true;
  EXPECT_EQ(lane_paint_list(s.project, &d, {}).back().row, 3u);
}

TEST(ClipLanes, RubberBandCutMarginSelectionToggleAndDropTargets) {
  Scene s;
  auto hits = marquee_hits(s.project.tracks, s.rows, 68, s.view, Box{700, 150, 1310, 190});
  EXPECT_EQ(hits, (std::vector<std::string>{"clip_o", "clip_m"}));
  EXPECT_EQ(marquee_selection({"clip_b", "clip_n"}, hits),
            (std::vector<std::string>{"clip_b", "clip_n", "clip_o", "clip_m"}));
  EXPECT_TRUE(marquee_hits(s.project.tracks, s.rows, 68, s.view, Box{1250, 100, 1300, 700}).empty());

  EXPECT_DOUBLE_EQ(cut_margin(100), 0.02);
  EXPECT_DOUBLE_EQ(cut_margin(10000), 0.001);
  const Clip c = audio_clip("x", 1, 2);
  EXPECT_FALSE(cut_is_valid(c, 1.015, 100));
  EXPECT_TRUE(cut_is_valid(c, 1.025, 100));

  EXPECT_EQ(toggle_clip_in_selection({"a", "b", "c"}, "a"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(toggle_clip_in_selection({"b", "c"}, "a"), (std::vector<std::string>{"a", "b", "c"}));

  // An audio row imports there; an instrument row on a new track at the
  // (snapped) time; below the last row and without a pointer at 0.
  DropTarget on_audio = drop_target(s.project, s.rows, 68, s.view, std::make_pair(304.f + 1230, 250.f), false, {});
  EXPECT_EQ(on_audio.track, std::optional<std::string>("trk_b"));
  EXPECT_NEAR(on_audio.time, 12.3, 1e-4);
  DropTarget on_inst = drop_target(s.project, s.rows, 68, s.view, std::make_pair(304.f + 1230, 170.f), true,
                                   SnapSetting::automatic());
  EXPECT_FALSE(on_inst.track);
  EXPECT_NEAR(on_inst.time, 12.25, 1e-9);
  EXPECT_DOUBLE_EQ(drop_target(s.project, s.rows, 68, s.view, std::make_pair(500.f, 400.f), false, {}).time, 0.0);
  EXPECT_FALSE(drop_target(s.project, s.rows, 68, s.view, std::nullopt, false, {}).track);

  // 30 px from the centre at 100 px/s: 0.6 s; on the centre: a millisecond.
  EXPECT_DOUBLE_EQ(crossfade_drag_length(530, 500, 100), 0.6);
  EXPECT_DOUBLE_EQ(crossfade_drag_length(470, 500, 100), 0.6);
  EXPECT_DOUBLE_EQ(crossfade_drag_length(500, 500, 100), 0.001);

  EXPECT_DOUBLE_EQ(scroll_extent(0, 0, 20), 20.0);
  EXPECT_DOUBLE_EQ(scroll_extent(60, 0, 20), 70.0);
}

TEST(ClipLanes, RowsAndClipColours) {
  EXPECT_EQ(row_fill(TrackKind::audio, false), rgb(0x16, 0x18, 0x1a));
  EXPECT_EQ(row_fill(TrackKind::audio, true), rgb(0x1e, 0x20, 0x22));
  EXPECT_EQ(row_fill(TrackKind::bus, true), rgb(0x1d, 0x1e, 0x21));
  Track t = track_of("t", TrackKind::audio, {});
  t.color = "#e3a545";
  Clip c = audio_clip("c", 0, 1);
  ClipColors cc = clip_colors(t, c, false);
  EXPECT_EQ(cc.base, rgb(0xe3, 0xa5, 0x45));
  EXPECT_EQ(cc.body, mix_color(rgb(18, 19, 21), cc.base, 0.27f));
  EXPECT_EQ(clip_colors(t, c, true).outline, rgb(0xf2, 0xf3, 0xf5));
  c.muted = true;
  EXPECT_EQ(clip_colors(t, c, false).base, mix_color(rgb(0xe3, 0xa5, 0x45), rgb(96, 100, 106), 0.8f));
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(TempoPointHit, TheLaterOfTwoNearPointsAndNothingBeyond8Px) {
  const TempoMap m;  // 120 bpm: beat b at b / 2 s
  const TimelineView v{Box{0, 0, 1000, 100}, 0.0, 100.0};
  const Box lane{0, 100, 1000, 154};
  // Scale 60..180 bpm over 54 px: 120 bpm sits at y 127.
  std::vector<TempoPoint> pts = {{2.0, 120, false}, {2.1, 120, false}, {8.0, 180, false}};
  EXPECT_EQ(tempo_point_at(pts, m, v, lane, 60, 180, 102, 127), std::optional<size_t>(1));
  EXPECT_EQ(tempo_point_at(pts, m, v, lane, 60, 180, 400, 100), std::optional<size_t>(2));
  EXPECT_FALSE(tempo_point_at(pts, m, v, lane, 60, 180, 400, 109));
  EXPECT_FALSE(tempo_point_at({}, m, v, lane, 60, 180, 100, 127));
}

}  // namespace
}  // namespace vornell
