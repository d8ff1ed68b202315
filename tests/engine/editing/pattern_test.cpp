#include "editing_fixture.h"
#include "engine/editing/pattern.h"

namespace vornell::testing_editing {
namespace {

TEST(StepText, ReadsHitsRestsAndSeparators) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> steps;
  };
  const Case cases[] = {
      {"x.x.|x.x.", {100, 0, 100, 0, 100, 0, 100, 0}},
      {"x,x", {100, 100}},
      {" x", {0, 100}},
      {"Xo-_0", {122, 58, 0, 0, 0}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::uint8_t>> r = parse_step_text(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(*r, c.steps) << c.text;
  }
  EXPECT_EQ(parse_step_text("x.?.").error(), "step '?' — use x (hit), X (accent), o (ghost) and . (rest)");
  EXPECT_EQ(parse_step_text("x\xC3\xA9").error(), "step '\xC3\xA9' — use x (hit), X (accent), o (ghost) and . (rest)");
}

TEST(LanePitch, NumbersAndNoteNames) {
  struct Case {
    nlohmann::json value;
    std::optional<int> pitch;
  };
  const Case cases[] = {
      {"C4", 60}, {"c4", 60}, {"C2", 36}, {"A4", 69}, {"C-1", 0}, {"Bb1", 34}, {"F#2", 42}, {"G9", 127},
      {200, 127}, {"200", 127}, {"+40", 40}, {"300", std::nullopt}, {36.0, std::nullopt}, {-1, std::nullopt},
      {"C", std::nullopt}, {"C#", std::nullopt}, {"H2", std::nullopt}, {true, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::uint8_t> p = parse_lane_pitch(c.value);
    EXPECT_EQ(p.has_value(), c.pitch.has_value()) << c.value;
    if (p && c.pitch) {
      EXPECT_EQ(*p, *c.pitch) << c.value;
    }
  }
}

TEST(PatternLanes, LengthsSoundsAndVelocityArrays) {
  auto lanes = [](nlohmann::json list, std::uint32_t base = 16, nlohmann::json length = nullptr) {
    nlohmann::json args = {{"lanes", list}};
    if (!length.is_null()) args["length"] = length;
    return parse_pattern_lanes(args, base, PadResolver());
  };
  auto r = lanes(nlohmann::json::array({{{"pitch", 60}, {"steps", nlohmann::json::array({100, true, "x", 200, -1, 64.9})}}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->lanes[0].steps, (std::vector<std::uint8_t>{100, 100, 0, 127, 0, 64}));
  r = lanes(nlohmann::json::array({{{"sound", "kick"}, {"steps", "x"}}, {{"sound", "hat"}, {"steps", "x"}},
                                   {{"sound", "bd"}, {"steps", "xx"}}}));
  ASSERT_EQ(r->lanes.size(), 2u);
  EXPECT_EQ(r->lanes[1].pitch, 36);
  EXPECT_EQ(r->lanes[1].steps.size(), 2u);
  r = lanes(nlohmann::json::array({{{"sound", "40"}, {"steps", "x"}}, {{"sound", 5}, {"pitch", 60}, {"steps", "x"}}}));
  EXPECT_EQ(r->lanes[0].pitch, 38);
  EXPECT_EQ(r->lanes[1].pitch, 60);
  struct LengthCase {
    std::vector<int> lane_steps;
    nlohmann::json length;
    std::uint32_t expected;
  };
  const LengthCase lengths[] = {{{16, 24}, nullptr, 32}, {{4}, nullptr, 16}, {{16}, 12, 12},  {{4}, 0, 16},
                                {{4}, -3, 16},          {{4}, 5000, 1024},  {{2000}, nullptr, 1024}, {{}, nullptr, 16}};
  for (const LengthCase& c : lengths) {
    nlohmann::json list = nlohmann::json::array();
    int pitch = 30;
    for (int n : c.lane_steps) list.push_back({{"pitch", pitch++}, {"steps", std::string(n, 'x')}});
    auto got = lanes(list, 16, c.length);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->length, c.expected) << list.size() << " " << c.length;
  }
  EXPECT_EQ(lanes(nlohmann::json::array({{{"sound", "cowbells"}, {"steps", "x"}}})).error(),
            "no drum sound 'cowbells'. Sounds: kick, snare, clap, rim, hat, open_hat, tom_low, tom_mid, tom_high, crash, ride, perc");
  EXPECT_EQ(lanes(nlohmann::json::array({{{"steps", "x"}}})).error(), "each lane needs `sound` (a drum pad) or `pitch`");
  EXPECT_EQ(lanes(nlohmann::json::array({{{"pitch", 40}}})).error(),
            "lane `steps` must be a string like \"x...x...\" or an array of velocities");
  EXPECT_EQ(parse_pattern_lanes(nlohmann::json::object(), 16, PadResolver()).error(), "missing 'lanes'");
}

TEST(PatternNotes, SwingAndReadBack) {
  Project p = Project::create("t", 48000);
  StepPattern pattern;
  pattern.lanes = {PatternLane{36, {100, 0, 100, 0}, 1}};
  pattern.grid = 0.25;
  pattern.length = 16;
  pattern.swing = 75;
  std::vector<Note> notes = pattern_to_notes(pattern, 4);
  ASSERT_EQ(notes.size(), 8u);
  EXPECT_DOUBLE_EQ(notes[1].start, 0.5);
  pattern.lanes[0].steps = {0, 100, 0, 100};
  notes = pattern_to_notes(pattern, 4);
  EXPECT_DOUBLE_EQ(notes[0].start, 0.375);
  EXPECT_DOUBLE_EQ(notes[1].start, 0.875);
  // Swing 66 reads back as 66 and exact; a nudged off-beat makes it inexact.
  pattern.lanes[0].steps = {100, 100, 100, 100};
  pattern.swing = 66;
  notes = pattern_to_notes(pattern, 16);
  DecodedPattern back = pattern_from_notes(notes, 16, 0.25, 4, false, 0);
  EXPECT_EQ(back.pattern.swing, 66);
  EXPECT_TRUE(back.exact);
  EXPECT_EQ(back.pattern.length, 16u);
  notes[3].start += 0.025;
  back = pattern_from_notes(notes, 16, 0.25, 4, false, 0);
  EXPECT_FALSE(back.exact);
  EXPECT_NEAR(back.pattern.swing, 66, 1);
  // Gates read back in quarter steps.
  std::vector<Note> one = {Note{40, 0, 0, 0.72, std::nullopt}};
  back = pattern_from_notes(one, 4, 0.25, 4, false, 0);
  EXPECT_EQ(back.pattern.lanes[0].gate, 3.0);
  EXPECT_EQ(back.pattern.lanes[0].steps[0], 1);  // velocity 0 reads as 1
}

TEST(PatternPresets, TrapHatsAndShuffle) {
  auto trap = find_drum_pattern_preset("Trap Hats");
  ASSERT_TRUE(trap.ok());
  StepPattern p = pattern_from_preset(**trap);
  EXPECT_EQ(p.length, 32u);
  EXPECT_EQ(p.swing, 50);
  StepPattern s = pattern_from_preset(**find_drum_pattern_preset("Shuffle"));
  EXPECT_EQ(s.length, 16u);
  EXPECT_EQ(s.swing, 66);
  ASSERT_EQ(s.lanes.size(), 3u);
  EXPECT_EQ(s.lanes[0].pitch, 36);
  EXPECT_EQ(s.lanes[1].pitch, 38);
  EXPECT_EQ(s.lanes[2].pitch, 42);
  EXPECT_EQ(find_drum_pattern_preset("Polka").error(),
            "no pattern 'Polka'. Patterns: Backbeat, Four on the Floor, Boom Bap, Half-Time, Trap Hats, Shuffle, Breakbeat, Ballad");
}

TEST_F(EditingTest, PatternSetAndGetRoundTrip) {
  add_track("Beat", "instrument");
  nlohmann::json lanes = nlohmann::json::array({{{"sound", "kick"}, {"steps", "X.......x.x....."}},
                                                {{"sound", "hat"}, {"steps", "x.x.x.x.x.x.x.x."}}});
  json r = ok("pattern_set", {{"track", "Beat"}, {"lanes", lanes}});
  EXPECT_EQ(r["length_steps"], 16);
  EXPECT_EQ(r["swing"], 50.0);
  EXPECT_EQ(r["bars"], 4.0);
  EXPECT_EQ(r["notes"], 44);
  Project p = project();
  ASSERT_EQ(p.tracks[0].clips.size(), 1u);
  EXPECT_EQ(p.tracks[0].clips[0].name, "Pattern");
  EXPECT_DOUBLE_EQ(p.tracks[0].clips[0].length, 8.0);
  // The same call again writes the same notes: no new step.
  std::size_t steps = depth();
  ok("pattern_set", {{"track", "Beat"}, {"lanes", lanes}});
  EXPECT_EQ(depth(), steps);
  EXPECT_EQ(project().tracks[0].clips.size(), 1u);

  json got = ok("pattern_get", {{"track", "Beat"}});
  EXPECT_EQ(got["clip"], r["clip"]);
  EXPECT_EQ(got["grid"], "1/16");
  EXPECT_EQ(got["length"], 16);
  EXPECT_EQ(got["swing"], 50.0);
  EXPECT_EQ(got["exact"], true);
  EXPECT_EQ(got["drum_kit"], false);
  ASSERT_EQ(got["lanes"].size(), 2u);
  EXPECT_EQ(got["lanes"][0]["pitch"], 36);
  EXPECT_EQ(got["lanes"][0]["text"], "X.......x.x.....");
  EXPECT_EQ(got["lanes"][1]["pitch"], 42);
  EXPECT_EQ(got["lanes"][1]["text"], "x.x.x.x.x.x.x.x.");

  // A short lane comes back as one whole bar.
  ok("pattern_set", {{"clip", r["clip"]}, {"lanes", nlohmann::json::array({{{"pitch", 40}, {"steps", "x..."}}})}});
  got = ok("pattern_get", {{"clip", r["clip"]}});
  ASSERT_EQ(got["lanes"].size(), 1u);
  EXPECT_EQ(got["lanes"][0]["text"], "x...x...x...x...");

  Project before = project();
  EXPECT_EQ(error("pattern_set", {{"track", "Beat"}, {"lanes", nlohmann::json::array({{{"pitch", 36}, {"steps", "x.?."}}})}}),
            "step '?' — use x (hit), X (accent), o (ghost) and . (rest)");
  EXPECT_EQ(error("pattern_set", {{"track", "Beat"}, {"swing", 76}, {"lanes", lanes}}),
            "swing is 50 (straight) to 75; 66 is a triplet feel");
  EXPECT_EQ(error("pattern_set", {{"lanes", lanes}}), "say which `clip` to rewrite or which `track` the pattern goes on");
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(ok("pattern_set", {{"track", "Beat"}, {"start", 20}, {"bars", 1000}, {"lanes", lanes}})["bars"], 256.0);
  EXPECT_EQ(ok("pattern_set", {{"track", "Beat"}, {"start", 40}, {"bars", 0}, {"lanes", lanes}})["bars"], 1.0);

  add_track("Gtr");
  EXPECT_EQ(error("pattern_get", {{"track", "Gtr"}}), "that track has no MIDI clip yet — pattern_set makes one");
  EXPECT_EQ(error("pattern_set", {{"track", "Gtr"}, {"lanes", lanes}}),
            "'Gtr' is not an instrument track — patterns are MIDI (track_create type=drums makes a drum track)");
}

}  // namespace
}  // namespace vornell::testing_editing

namespace vornell::testing_editing {
namespace {

TEST_F(EditingTest, PatternMergeKeepsOtherLanesAndDrumTracksNameTheirLanes) {
  std::string drums = add_track("Kit", "instrument");
  ok("track_set_instrument", {{"track", "Kit"}, {"type", "drums"}});
  json first = ok("pattern_set", {{"track", "Kit"}, {"lanes", nlohmann::json::array({{{"sound", "kick"}, {"steps", "x..."}},
                                                                                    {{"sound", "hat"}, {"steps", "..x."}}})}});
  Project p = project();
  EXPECT_EQ(p.tracks[0].clips[0].name, "Beat");
  // Merge: a new kick lane replaces the kicks, the hats stay.
  ok("pattern_set", {{"clip", first["clip"]}, {"merge", true}, {"lanes", nlohmann::json::array({{{"sound", "kick"}, {"steps", "x.x."}}})}});
  json got = ok("pattern_get", {{"clip", first["clip"]}});
  EXPECT_EQ(got["drum_kit"], true);
  ASSERT_EQ(got["lanes"].size(), 2u);
  EXPECT_EQ(got["lanes"][0]["sound"], "kick");
  EXPECT_EQ(got["lanes"][0]["text"], "x.x.x.x.x.x.x.x.");  // read back as one bar
  EXPECT_EQ(got["lanes"][1]["sound"], "hat");
  EXPECT_EQ(got["lanes"][1]["text"], "..x...x...x...x.");
  // Without merge every other lane goes; a lane of pitch 40 reads as a snare,
  // one of pitch 52 has no sound.
  ok("pattern_set", {{"clip", first["clip"]}, {"lanes", nlohmann::json::array({{{"pitch", 40}, {"steps", "x..."}},
                                                                               {{"pitch", 52}, {"steps", ".x.."}}})}});
  got = ok("pattern_get", {{"clip", first["clip"]}});
  ASSERT_EQ(got["lanes"].size(), 2u);
  EXPECT_EQ(got["lanes"][0]["sound"], "snare");
  EXPECT_FALSE(got["lanes"][1].contains("sound"));
  // Bars given for an existing clip set its length, also shorter.
  json two = ok("pattern_set", {{"clip", first["clip"]}, {"bars", 2}, {"lanes", nlohmann::json::array({{{"sound", "kick"}, {"steps", "x"}}})}});
  EXPECT_EQ(two["bars"], 2.0);
  EXPECT_DOUBLE_EQ(project().tracks[0].clips[0].length, 4.0);
  EXPECT_EQ(two["notes"], 32);
}

TEST_F(EditingTest, NotesInTheSameOrderAreNoChange) {
  add_track("Keys", "instrument");
  json notes = json::array({{{"pitch", 60}, {"start", 0}}, {{"pitch", 64}, {"start", 1}}});
  json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 0}, {"length", 2}, {"notes", notes}});
  std::size_t steps = depth();
  ok("midi_notes_set", {{"clip", clip["id"]}, {"notes", notes}});
  EXPECT_EQ(depth(), steps);
  json reversed = json::array({notes[1], notes[0]});
  ok("midi_notes_set", {{"clip", clip["id"]}, {"notes", reversed}});
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_EQ(project().tracks[0].clips[0].notes[0].pitch, 64);
}

}  // namespace
}  // namespace vornell::testing_editing
