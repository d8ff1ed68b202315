// The meter, loop and click edits on a project, without the engine.
#include <gtest/gtest.h>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {
namespace {

using nlohmann::json;

Project song() {
  Project p;
  p.bpm = 120;
  p.time_sig = {4, 4};
  p.loop_enabled = false;
  p.loop_start = 0;
  p.loop_end = 0;
  return p;
}

SigPoint sg(uint32_t bar, uint32_t num, uint32_t den) {
  SigPoint s;
  s.bar = bar;
  s.sig = {num, den};
  return s;
}

TEST(MeterSet, SeventeenEightAtBarNine) {
  Project p = song();
  CommandResult r = apply_meter_set(p, json{{"sig", "17/8"}, {"bar", 9}});
  ASSERT_TRUE(r.ok()) << r.error();
  json expected_at = {{"bar", 9}, {"sig", "17/8"}, {"start", 16.0}, {"length_s", 4.25}, {"beats", 17}, {"beat_note", 8}};
  EXPECT_EQ((*r)["at"], expected_at);
  ASSERT_EQ((*r)["meters"].size(), 2u);
  EXPECT_EQ((*r)["meters"][1]["bar_quarter_notes"], 8.5);
  EXPECT_EQ((*r)["meters"][1]["qn"], 32.0);
  EXPECT_EQ((*r)["changes"], 1);
  EXPECT_EQ(p.tempo.sigs, (std::vector<SigPoint>{sg(8, 17, 8)}));
}

TEST(MeterSet, EditCases) {
  struct Case {
    const char* name;
    json args;
    std::vector<SigPoint> sigs_before;
    std::array<uint32_t, 2> time_sig_after;
    std::vector<SigPoint> sigs_after;
  };
  const Case cases[] = {
      {"no bar sets the song's signature", {{"sig", "3/4"}}, {}, {3, 4}, {}},
      {"a change replaces one at the same bar", {{"bar", 5}, {"sig", "6/8"}}, {sg(4, 3, 4)}, {4, 4}, {sg(4, 6, 8)}},
      {"from moves a change with its meter", {{"bar", 13}, {"from", 9}}, {sg(8, 7, 8)}, {4, 4}, {sg(12, 7, 8)}},
      {"from with a sig moves and changes", {{"bar", 13}, {"from", 9}, {"sig", [] { return json::array({5, 4}); }()}},
       {sg(8, 7, 8)}, {4, 4}, {sg(12, 5, 4)}},
      {"from to bar 1 makes the song's meter", {{"bar", 1}, {"from", 5}}, {sg(4, 6, 8)}, {6, 8}, {}},
      {"num and den", {{"bar", 2}, {"num", 7}, {"den", 8}}, {}, {4, 4}, {sg(1, 7, 8)}},
      {"text bars", {{"bar", "bar 9"}, {"sig", " 7 / 8 "}}, {}, {4, 4}, {sg(8, 7, 8)}},
      {"fractional bar truncates", {{"bar", 9.9}, {"sig", "7/8"}}, {}, {4, 4}, {sg(8, 7, 8)}},
  };
  for (const Case& c : cases) {
    Project p = song();
    p.tempo.sigs = c.sigs_before;
    CommandResult r = apply_meter_set(p, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(p.time_sig, c.time_sig_after) << c.name;
    EXPECT_EQ(p.tempo.sigs, c.sigs_after) << c.name;
  }
}

TEST(MeterSet, Errors) {
  struct Case {
    json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"num", 7}}, "give num and den together, or sig like \"17/8\""},
      {{{"den", 8}}, "give num and den together, or sig like \"17/8\""},
      {{{"num", "7"}, {"den", 8}}, "give num and den together, or sig like \"17/8\""},
      {{{"num", 7.0}, {"den", 8}}, "give num and den together, or sig like \"17/8\""},
      {{{"sig", nullptr}}, "a meter looks like \"17/8\" or [17, 8]"},
      {{{"sig", "7/8/2"}}, "a meter looks like \"17/8\" or [17, 8]"},
      {{{"sig", "33/8"}}, "33/8: the top number must be 1 to 32"},
      {{{"sig", "7/12"}}, "7/12: the bottom number must be 1, 2, 4, 8, 16 or 32"},
      {{{"sig", "7/0"}}, "7/0: the bottom number must be 1, 2, 4, 8, 16 or 32"},
      {{{"bar", 0.5}, {"sig", "7/8"}}, "bars count from 1"},
      {{{"bar", true}, {"sig", "7/8"}}, "bar is a bar number from 1"},
      {{{"bar", "Bar 9"}, {"sig", "7/8"}}, "bar is a bar number from 1"},
      {{{"bar", "bars 9"}, {"sig", "7/8"}}, "bar is a bar number from 1"},
      {{{"bar", "nan"}, {"sig", "7/8"}}, "bar is a bar number from 1"},
      {{{"bar", 9}}, "give the meter: sig \"17/8\", or num and den"},
      {{{"bar", 13}, {"from", 9}}, "there is no meter change at bar 9"},
      {{{"bar", 5}, {"from", 1}, {"sig", "3/4"}}, "bar 1's meter cannot move; set a change at another bar instead"},
  };
  for (const Case& c : cases) {
    Project p = song();
    CommandResult r = apply_meter_set(p, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error) << c.args.dump();
  }
}

TEST(MeterRemove, Cases) {
  Project p = song();
  p.tempo.sigs = {sg(8, 7, 8), sg(9, 4, 4)};
  CommandResult r = apply_meter_remove(p, json{{"bar", 10}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(p.tempo.sigs, (std::vector<SigPoint>{sg(8, 7, 8)}));
  EXPECT_EQ(apply_meter_remove(p, json{{"bar", 10}}).error(), "there is no meter change at bar 10");
  EXPECT_EQ(apply_meter_remove(p, json{{"bar", 1}}).error(),
            "bar 1 always has a meter: set it with meter_set bar 1 instead");
  EXPECT_EQ(apply_meter_remove(p, json{{"all", false}}).error(), "give the bar of the change to remove");
  ASSERT_TRUE(apply_meter_remove(p, json{{"all", true}}).ok());
  EXPECT_TRUE(p.tempo.sigs.empty());
  EXPECT_EQ(p.time_sig, (std::array<uint32_t, 2>{4, 4}));
}

TEST(MeterGet, NoChangesAndOneBar) {
  Project p = song();
  CommandResult r = meter_get_report(p, json{{"bar", 3}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["changes"], 0);
  ASSERT_EQ((*r)["meters"].size(), 1u);
  EXPECT_EQ((*r)["meters"][0]["sig"], "4/4");
  EXPECT_EQ((*r)["at"]["start"], 4.0);
}

TEST(LoopSet, Cases) {
  struct Case {
    const char* name;
    json args;
    double start_before, end_before;
    double start, end;
  };
  const Case cases[] = {
      {"bars", {{"bars", "9-17"}}, 0, 0, 16, 32},
      {"bars with an en dash", {{"bars", "9\u201317"}}, 0, 0, 16, 32},
      {"reversed bars", {{"bars", "17-9"}}, 0, 0, 16, 32},
      {"spaced bars", {{"bars", "9 - 17"}}, 0, 0, 16, 32},
      {"fractional bar dropped", {{"bars", "9.7-10"}}, 0, 0, 16, 18},
      {"bar 0 is bar 1", {{"bars", "0-4"}}, 0, 0, 0, 6},
      {"reversed times", {{"start", 10}, {"end", 5}}, 0, 0, 5, 10},
      {"negative start", {{"start", -3}, {"end", 2}}, 0, 0, 0, 2},
      {"only start uses the current end", {{"start", 10}}, 0, 0, 0, 10},
      {"text times", {{"start", "bar 9"}, {"end", "17"}}, 0, 0, 16, 32},
      {"no arguments keep the range", json::object(), 4, 8, 4, 8},
  };
  for (const Case& c : cases) {
    Project p = song();
    p.loop_start = c.start_before;
    p.loop_end = c.end_before;
    CommandResult r = apply_loop_set(p, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_DOUBLE_EQ(p.loop_start, c.start) << c.name;
    EXPECT_DOUBLE_EQ(p.loop_end, c.end) << c.name;
    EXPECT_TRUE(p.loop_enabled) << c.name;
  }
  Project p = song();
  CommandResult r = apply_loop_set(p, json{{"bars", "9-17"}});
  json expected = {{"loop_enabled", true}, {"loop_start", 16.0}, {"loop_end", 32.0},
                   {"from", "9.1"},        {"to", "17.1"},        {"length_beats", 32.0}};
  EXPECT_EQ(*r, expected);
}

TEST(LoopSet, ClipsAndErrors) {
  Project p = song();
  p.tracks.emplace_back();
  Clip a;
  a.id = "clip_a";
  a.start = 4;
  a.length = 2;
  Clip b;
  b.id = "clip_b";
  b.start = 10;
  b.length = 5;
  p.tracks[0].clips = {a, b};
  ASSERT_TRUE(apply_loop_set(p, json{{"clips", {"clip_b", 3}}, {"clip", "clip_a"}, {"bars", "1-2"}}).ok());
  EXPECT_EQ(p.loop_start, 4);
  EXPECT_EQ(p.loop_end, 15);
  ASSERT_TRUE(apply_loop_set(p, json{{"start", 1}, {"end", 2}, {"enabled", false}}).ok());
  EXPECT_FALSE(p.loop_enabled);
  ASSERT_TRUE(apply_loop_set(p, json{{"start", 1}, {"end", 2}, {"enabled", "no"}}).ok());
  EXPECT_TRUE(p.loop_enabled);

  struct Case {
    json args;
    const char* error;
  };
  const Case errors[] = {
      {{{"clip", "clip_x"}}, "no clip 'clip_x'"},
      {{{"bars", "9to17"}}, "bars looks like \"9-17\""},
      {{{"bars", "9-x"}}, "bars looks like \"9-17\""},
      {{{"bars", "9-9"}}, "the loop needs a start before its end"},
      {{{"start", true}}, "start is seconds or a bar"},
      {{{"end", json::array()}}, "end is seconds or a bar"},
  };
  for (const Case& c : errors) {
    Project q = p;
    CommandResult r = apply_loop_set(q, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(q, p) << c.args.dump();
  }
  Project empty = song();
  EXPECT_EQ(apply_loop_set(empty, json::object()).error(), "the loop needs a start before its end");
}

TEST(LoopNudge, Cases) {
  struct Case {
    const char* name;
    json args;
    double start, end;  // bars from 1 before
    double new_start, new_end;
  };
  auto bar = [](double b) { return (b - 1) * 2.0; };  // 4/4 at 120: 2 s a bar
  const Case cases[] = {
      {"default one bar later", json::object(), 9, 13, 10, 14},
      {"end one bar earlier", {{"edge", "end"}, {"bars", -1}}, 9, 13, 9, 12},
      {"far back stops at bar 1 and keeps the length", {{"bars", -20}}, 9, 13, 1, 5},
      {"fraction rounds away from zero", {{"bars", 1.5}}, 9, 13, 11, 15},
      {"text bars count as one", {{"bars", "2"}}, 9, 13, 10, 14},
      {"zero bars", {{"bars", 0}}, 9, 13, 9, 13},
  };
  for (const Case& c : cases) {
    Project p = song();
    p.loop_start = bar(c.start);
    p.loop_end = bar(c.end);
    CommandResult r = apply_loop_nudge(p, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_NEAR(p.loop_start, bar(c.new_start), 1e-9) << c.name;
    EXPECT_NEAR(p.loop_end, bar(c.new_end), 1e-9) << c.name;
  }
  Project p = song();
  EXPECT_EQ(apply_loop_nudge(p, json{{"bars", 2}}).error(), "there is no loop range yet: set one with loop_set");
  p.loop_start = bar(9);
  p.loop_end = bar(11);
  EXPECT_EQ(apply_loop_nudge(p, json{{"edge", "start"}, {"bars", 4}}).error(), "that would leave the loop empty");
  EXPECT_EQ(apply_loop_nudge(p, json{{"edge", "middle"}}).error(), "edge is both, start or end, not 'middle'");
}

TEST(LoopNudge, KeepsThePlaceInTheBarAcrossMeters) {
  // Bar 1 is 7/8, bar 2 on is 4/4. A loop starting on beat 3 of the 7/8 bar
  // (one quarter in) moves to beat 3 of the 4/4 bar (two quarters in); one
  // starting on beat 7 is capped at the end of the 4/4 bar.
  Project p = song();
  p.time_sig = {7, 8};
  p.tempo.sigs = {sg(1, 4, 4)};
  TempoMap map = TempoMap::of(p);
  p.loop_start = map.beat_to_seconds(1.0);
  p.loop_end = map.beat_to_seconds(20.0);
  ASSERT_TRUE(apply_loop_nudge(p, json{{"edge", "start"}}).ok());
  EXPECT_NEAR(p.loop_start, map.beat_to_seconds(3.5 + 2.0), 1e-9);

  Project q = song();
  q.time_sig = {7, 8};
  q.tempo.sigs = {sg(1, 4, 4)};
  q.loop_start = map.beat_to_seconds(3.0);  // beat 7 of the 7/8 bar
  q.loop_end = map.beat_to_seconds(20.0);
  ASSERT_TRUE(apply_loop_nudge(q, json{{"edge", "start"}}).ok());
  EXPECT_NEAR(q.loop_start, map.beat_to_seconds(3.5 + 4.0), 1e-9);
}

TEST(ClickTrack, AddDefaults) {
  Project p = song();
  CommandResult r = add_click_track(p, json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(p.tracks.size(), 1u);
  const Track& t = p.tracks[0];
  EXPECT_EQ(t.name, "Click");
  EXPECT_EQ(t.color, "#9aa1ab");
  EXPECT_EQ(t.output, "monitor");
  EXPECT_EQ(t.kind, TrackKind::instrument);
  ASSERT_TRUE(t.instrument.has_value());
  EXPECT_EQ(t.instrument->type, "click");
  EXPECT_EQ(t.instrument->id.rfind("fx_", 0), 0u);
  EXPECT_TRUE(t.instrument->isolate);
  json expected = {{"track", t.id},        {"name", "Click"},       {"sound", "beep"},   {"accent", true},
                   {"accent_db", 6.0},     {"subdivision", 1.0},    {"level_db", -6.0},  {"output", "monitor"},
                   {"in_mix", false},      {"output_note", "Monitor only: heard, never in a mix or export"},
                   {"volume_db", 0.0},     {"mute", false},         {"solo", false}};
  EXPECT_EQ(*r, expected);
}

TEST(ClickTrack, SettingsTable) {
  struct Case {
    json args;
    const char* key;
    json value;
  };
  const Case cases[] = {
      {{{"sound", "Woodblock"}}, "sound", "wood"},
      {{{"sound", "COWBELL"}}, "sound", "bell"},
      {{{"sound", "sine"}}, "sound", "beep"},
      {{{"sound", 7}}, "sound", "bell"},
      {{{"sound", 1.5}}, "sound", "tick"},
      {{{"accent_db", 20}}, "accent_db", 12.0},
      {{{"level_db", -50}}, "level_db", -36.0},
      {{{"subdivision", 9}}, "subdivision", 4.0},
      {{{"accent", 0.4}}, "accent", false},
      {{{"output", "Out 3-4"}}, "output", "out 3-4"},
      {{{"output", "outputs 3-4"}}, "output", "out 3-4"},
      {{{"output", "hw 3"}}, "output", "out 3-4"},
      {{{"output", "MASTER"}}, "output", "master"},
      {{{"output", "MASTER"}}, "in_mix", true},
      {{{"output", "out 5-6"}}, "output_note", "Outputs 5-6: heard, never in a mix or export"},
  };
  for (const Case& c : cases) {
    Project p = song();
    ASSERT_TRUE(add_click_track(p, json::object()).ok());
    CommandResult r = apply_click_set(p, c.args);
    ASSERT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
    EXPECT_EQ((*r)[c.key], c.value) << c.args.dump();
  }
}

TEST(ClickTrack, Errors) {
  Project p = song();
  EXPECT_EQ(apply_click_set(p, json::object()).error(), "there is no click track: add one with click_track_add");
  Track audio = Track::create(TrackKind::audio, "Gtr", 0);
  p.tracks.push_back(audio);
  ASSERT_TRUE(add_click_track(p, json::object()).ok());
  Project before = p;
  struct Case {
    json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"sound", "gong"}}, "no click sound 'gong': beep, wood, tick or bell"},
      {{{"sound", true}}, "sound is beep, wood, tick or bell"},
      {{{"output", "Gtr"}}, "output 'Gtr' is not a bus"},
      {{{"output", "nowhere"}},
       "output 'nowhere' is not \"monitor\", \"out 3-4\", \"out 5-6\", \"out 7-8\", \"master\" or a bus"},
      {{{"track", "Gtr"}}, "'Gtr' is not a click track (click_track_add makes one)"},
  };
  for (const Case& c : cases) {
    Project q = p;
    CommandResult r = apply_click_set(q, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  Project q = song();
  EXPECT_FALSE(add_click_track(q, json{{"sound", "gong"}}).ok());
}

TEST(ClickBounce, DefaultRanges) {
  struct Case {
    const char* name;
    double clip_end;  // 0: no clips
    bool loop;
    double loop_end;
    double end;
  };
  const Case cases[] = {
      {"ends inside bar 16", 30.2, false, 0, 32},
      {"ends on a bar line", 30, false, 0, 30},
      {"short song covers eight bars", 5, false, 0, 16},
      {"empty song covers eight bars", 0, false, 0, 16},
      {"clips ending at 13.2 s", 13.2, false, 0, 16},
      {"loop end later", 30, true, 40, 40},
  };
  for (const Case& c : cases) {
    Project p = song();
    ASSERT_TRUE(add_click_track(p, json::object()).ok());
    if (c.clip_end > 0) {
      Clip clip;
      clip.id = "clip_x";
      clip.start = 1;
      clip.length = c.clip_end - 1;
      p.tracks[0].clips.push_back(clip);
    }
    p.loop_enabled = c.loop;
    p.loop_end = c.loop_end;
    Result<ClickBounceRange> r = click_bounce_range(p, json::object());
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->start, 0) << c.name;
    EXPECT_NEAR(r->end, c.end, 1e-9) << c.name;
  }
  Project p = song();
  ASSERT_TRUE(add_click_track(p, json::object()).ok());
  EXPECT_EQ(click_bounce_range(p, json{{"start", 8}, {"end", 8.005}}).error(), "the range to bounce is empty");
  EXPECT_EQ(click_bounce_range(p, json{{"start", true}}).error(), "start is seconds or a bar");
  EXPECT_EQ(click_bounce_range(p, json{{"start", -3}, {"end", 4}})->start, 0);
}

}  // namespace
}  // namespace vornell
