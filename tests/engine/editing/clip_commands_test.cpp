#include <cmath>

#include "editing_fixture.h"
#include "engine/assets/wav_writer.h"
#include "engine/editing/crossfade.h"
#include "engine/model/document.h"

#include <fstream>

namespace vornell::testing_editing {
namespace {

json note(double start, int pitch = 60, double length = 1) {
  return json{{"pitch", pitch}, {"start", start}, {"length", length}};
}

// A mono sine WAV of `seconds` at `rate`.
fs::path write_sine(const fs::path& path, double seconds, double rate) {
  std::vector<std::vector<float>> ch(1);
  std::size_t n = static_cast<std::size_t>(std::llround(seconds * rate));
  for (std::size_t i = 0; i < n; ++i) ch[0].push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate)));
  EXPECT_TRUE(write_wav_file(path, ch, rate, 16).ok());
  return path;
}

TEST_F(EditingTest, MidiClipCreateReadsNotesLeniently) {
  add_track("Keys", "instrument");
  add_track("Gtr");
  EXPECT_EQ(error("midi_clip_create", {{"track", "Gtr"}, {"start", 0}, {"length", 1}}),
            "MIDI clips go on instrument tracks (track_add kind=instrument)");
  json clip = ok("midi_clip_create",
                 {{"track", "keys"}, {"start", -2}, {"length", 0},
                  {"notes", json::array({json{{"pitch", 200}, {"velocity", 0}, {"start", -1}}})}});
  EXPECT_EQ(clip["name"], "MIDI");
  EXPECT_EQ(clip["start"], 0.0);
  EXPECT_EQ(clip["length"], 0.05);
  Project p = project();
  const Note& n = p.tracks[0].clips[0].notes.at(0);
  EXPECT_EQ(n.pitch, 127);
  EXPECT_EQ(n.velocity, 1);
  EXPECT_EQ(n.start, 0.0);
  EXPECT_EQ(n.length, 1.0);
  std::size_t steps = depth();
  EXPECT_EQ(error("midi_notes_set", {{"clip", "clip_nope"}, {"notes", json::array({json{{"start", 1}}})}}), "note needs pitch");
  EXPECT_EQ(error("midi_notes_set", {{"clip", "clip_nope"}}), "no clip 'clip_nope'");
  EXPECT_EQ(ok("midi_notes_set", {{"clip", clip["id"]}}), (json{{"notes", 0}}));
  EXPECT_EQ(depth(), steps + 1);
}

// Every command that names one clip finds it the same way and fails with the
// same sentence, leaving the project and the undo history alone.
TEST_F(EditingTest, CommandsNamingAClipRejectUnknownAndMissingIds) {
  add_track("Keys", "instrument");
  json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 0}, {"length", 4}, {"notes", json::array({note(0)})}});
  struct Case {
    const char* command;
    json extra;
    const char* missing;  // the sentence without `clip`
  };
  const Case cases[] = {
      {"clip_set", json::object(), "missing 'clip'"},
      {"clip_move", json{{"start", 1}}, "missing 'clip'"},
      {"clip_delete", json::object(), "missing 'clip'"},
      {"clip_revert", json::object(), "missing 'clip'"},
      {"clip_split", json{{"time", 1}}, "missing 'clip'"},
      {"clip_duplicate", json::object(), "missing 'clip'"},
      {"midi_notes_set", json::object(), "missing 'clip'"},
      {"midi_quantize", json{{"grid", "1/4"}}, "missing 'clip'"},
      {"midi_transpose", json{{"semitones", 1}}, "missing 'clip'"},
      {"clip_crossfade", json::object(), "missing `clip`"},
      {"clip_to_new_track", json::object(), "missing `clip`"},
  };
  const json before = serialize_project(project());
  const std::size_t steps = depth();
  for (const Case& c : cases) {
    json args = c.extra;
    EXPECT_EQ(error(c.command, args), c.missing) << c.command;
    args["clip"] = "clip_nope";
    EXPECT_EQ(error(c.command, args), "no clip 'clip_nope'") << c.command;
  }
  EXPECT_EQ(error("pattern_get", {{"clip", "clip_nope"}}), "no clip 'clip_nope'");
  EXPECT_EQ(error("pattern_set", {{"clip", "clip_nope"}, {"lanes", json::array({json{{"steps", "x..."}}})}}),
            "no clip 'clip_nope'");
  EXPECT_EQ(serialize_project(project()), before);
  EXPECT_EQ(depth(), steps);
  EXPECT_EQ(ok("clip_delete", {{"clip", clip["id"]}}), (json{{"deleted", clip["id"]}}));
}

TEST_F(EditingTest, QuantizeMovesTowardTheGrid) {
  add_track("Keys", "instrument");
  struct Case {
    const char* grid;
    double strength;
    double note_start;
    double expected;
    double avg;
  };
  const Case cases[] = {
      {"1/4", 1.0, 0.9, 1.0, 0.1},
      {"1/4", 0.5, 0.9, 0.95, 0.05},
      {"1/8D", 1.0, 3.9, 4.0, 0.1},   // the next bar line is nearer than 3.75
      {"1/8D", 1.0, 2.2, 2.25, 0.05},
      {"1/8T", 1.0, 0.3, 1.0 / 3.0, 0.03},
  };
  for (const Case& c : cases) {
    // A clip starting on bar 2 (2 s at 120 bpm), so the clip offset counts.
    json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 2}, {"length", 4}, {"notes", json::array({note(c.note_start)})}});
    json r = ok("midi_quantize", {{"clip", clip["id"]}, {"grid", c.grid}, {"strength", c.strength}});
    EXPECT_EQ(r["notes"], 1) << c.grid;
    EXPECT_NEAR(r["avg_shift_beats"].get<double>(), c.avg, 1e-9) << c.grid;
    Project p = project();
    EXPECT_NEAR(p.tracks[0].clips.back().notes[0].start, c.expected, 1e-9) << c.grid << " " << c.note_start;
  }
  json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 0}, {"length", 4},
                                      {"notes", json::array({note(0.1), note(0.2), note(0.3)})}});
  EXPECT_EQ(ok("midi_quantize", {{"clip", clip["id"]}, {"grid", "1/4"}, {"notes", json::array({0, 0, 7})}})["notes"], 1);
  EXPECT_EQ(error("midi_quantize", {{"clip", clip["id"]}, {"grid", "quarter"}}), "bad grid 'quarter' — use e.g. 1/16, 1/8T");
  std::size_t steps = depth();
  ok("midi_quantize", {{"clip", clip["id"]}, {"grid", "1/4"}, {"strength", 0}});
  EXPECT_EQ(depth(), steps);
}

TEST_F(EditingTest, TransposeRefusesDrumPartsUnlessForced) {
  add_track("Drums", "instrument");
  json clip = ok("midi_clip_create", {{"track", "Drums"}, {"start", 0}, {"length", 2},
                                      {"notes", json::array({note(0, 120), note(1, 5)})}});
  std::string refused = error("midi_transpose", {{"clip", clip["id"]}, {"semitones", 12}});
  EXPECT_EQ(refused.rfind("'Drums' looks like a drum or percussion part (the track is named Drums). On drums", 0), 0u) << refused;
  EXPECT_EQ(ok("midi_transpose", {{"clip", clip["id"]}, {"semitones", 12.9}, {"drums", true}}), (json{{"notes", 2}}));
  Project p = project();
  EXPECT_EQ(p.tracks[0].clips[0].notes[0].pitch, 127);
  EXPECT_EQ(p.tracks[0].clips[0].notes[1].pitch, 17);
  ok("midi_transpose", {{"clip", clip["id"]}, {"semitones", -24}, {"force", true}});
  EXPECT_EQ(project().tracks[0].clips[0].notes[1].pitch, 0);
}

TEST_F(EditingTest, SplittingAMidiClipCutsNotesAndChasesControllers) {
  std::string keys = add_track("Keys", "instrument");
  json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 1.0}, {"length", 2.5},
                                      {"notes", json::array({note(1, 60, 3), note(2, 62), note(2.5, 64)})}});
  std::string id = clip["id"];
  ASSERT_TRUE(edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
                p.find_track(keys)->clips[0].ctl = {Ctl{0.5, 64, 127}, Ctl{3, 64, 0}};
                return json::object();
              }).ok());
  EXPECT_EQ(error("clip_split", {{"clip", id}, {"time", 1.00005}}), "split time must be inside the clip (1.000s–3.500s)");
  EXPECT_EQ(error("clip_split", {{"clip", id}, {"time", 3.49995}}), "split time must be inside the clip (1.000s–3.500s)");
  std::size_t steps = depth();
  json parts = ok("clip_split", {{"clip", id}, {"time", 2.0}});  // 2 beats into the clip at 120 bpm
  ASSERT_TRUE(parts.is_array());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]["id"], id);
  EXPECT_NE(parts[1]["id"], id);
  EXPECT_EQ(depth(), steps + 1);
  Project p = project();
  const Clip& left = p.find_track(keys)->clips[0];
  const Clip& right = p.find_track(keys)->clips[1];
  EXPECT_DOUBLE_EQ(left.length, 1.0);
  EXPECT_DOUBLE_EQ(right.start, 2.0);
  EXPECT_DOUBLE_EQ(right.length, 1.5);
  ASSERT_EQ(left.notes.size(), 1u);
  EXPECT_DOUBLE_EQ(left.notes[0].length, 1.0);  // crossed the cut: ends at it
  ASSERT_EQ(right.notes.size(), 2u);
  EXPECT_DOUBLE_EQ(right.notes[0].start, 0.0);
  EXPECT_DOUBLE_EQ(right.notes[1].start, 0.5);
  EXPECT_EQ(left.ctl, (std::vector<Ctl>{Ctl{0.5, 64, 127}}));
  EXPECT_EQ(right.ctl, (std::vector<Ctl>{Ctl{0, 64, 127}, Ctl{1, 64, 0}}));
}

TEST_F(EditingTest, ClipSetKeepsAtLeastOneSampleOfAudio) {
  fs::path wav = write_sine(dir() / "five.wav", 5.0, 48000);
  json clip = ok("clip_import", {{"path", wav.string()}});
  std::string id = clip["id"];
  json r = ok("clip_set", {{"clip", id}, {"offset", 4}, {"length", 3}});
  EXPECT_DOUBLE_EQ(r["offset"].get<double>(), 4.0);
  EXPECT_DOUBLE_EQ(r["length"].get<double>(), 1.0);
  // An offset past the audio's end leaves one sample, never a clip of no length.
  r = ok("clip_set", {{"clip", id}, {"offset", 7}});
  EXPECT_GT(r["length"].get<double>(), 0.0);
  EXPECT_NEAR(r["offset"].get<double>() + r["length"].get<double>(), 5.0, 1e-9);
  r = ok("clip_set", {{"clip", id}, {"offset", 0}, {"length", 0}, {"fade_in", 10}, {"gain_db", 100}});
  EXPECT_DOUBLE_EQ(r["length"].get<double>(), 1.0 / 48000);
  EXPECT_DOUBLE_EQ(r["fade_in"].get<double>(), 1.0 / 48000);
  EXPECT_EQ(r["gain_db"], 36.0);
}

TEST_F(EditingTest, ClipMoveDuplicateDeleteAndRevert) {
  add_track("Keys", "instrument");
  add_track("Room", "bus");
  json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 4}, {"length", 2}});
  std::string id = clip["id"];
  EXPECT_EQ(error("clip_move", {{"clip", id}, {"track", "Room"}}), "missing number 'start'");
  EXPECT_EQ(error("clip_move", {{"clip", id}, {"start", 1}, {"track", "Room"}}),
            "audio clips live on audio tracks and MIDI clips on instrument tracks");
  json copy = ok("clip_duplicate", {{"clip", id}});
  EXPECT_EQ(copy["start"], 6.0);
  EXPECT_EQ(ok("clip_duplicate", {{"clip", id}, {"start", -3}})["start"], 0.0);
  EXPECT_EQ(ok("clip_move", {{"clip", id}, {"start", -1}, {"track", "Keys"}})["start"], 0.0);
  EXPECT_EQ(project().tracks[0].clips.back().id, id);  // moved to the end of its own track's list
  EXPECT_EQ(error("clip_revert", {{"clip", id}}), "this clip has no processing to revert");
  EXPECT_EQ(ok("clip_delete", {{"clip", id}}), (json{{"deleted", id}}));
  EXPECT_EQ(project().tracks[0].clips.size(), 2u);
}

TEST_F(EditingTest, CrossfadeOfTwoClipsCutFromOneRecording) {
  fs::path wav = write_sine(dir() / "four.wav", 4.0, 48000);
  json clip = ok("clip_import", {{"path", wav.string()}});
  json parts = ok("clip_split", {{"clip", clip["id"]}, {"time", 2.0}});
  std::size_t steps = depth();
  json x = ok("clip_crossfade", {{"clip", parts[0]["id"]}});
  EXPECT_EQ(x["left"], parts[0]["id"]);
  EXPECT_EQ(x["right"], parts[1]["id"]);
  EXPECT_NEAR(x["start"].get<double>(), 1.9925, 1e-12);
  EXPECT_NEAR(x["end"].get<double>(), 2.0075, 1e-12);
  EXPECT_NEAR(x["length"].get<double>(), 0.015, 1e-12);
  EXPECT_EQ(x["shape"], "equal_gain");
  EXPECT_EQ(depth(), steps + 1);
  Project p = project();
  const Track& t = p.tracks[0];
  EXPECT_NEAR(t.clips[1].offset, 1.9925, 1e-12);
  std::vector<CrossfadeSpan> spans = list_track_crossfades(t);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans[0].start, 1.9925, 1e-12);
  EXPECT_NEAR(spans[0].end, 2.0075, 1e-12);
  // Length 0 removes it, whatever the shape says.
  json removed = ok("clip_crossfade", {{"clip", parts[1]["id"]}, {"length", 0}, {"shape", "odd"}});
  EXPECT_EQ(removed["removed"], true);
  EXPECT_TRUE(list_track_crossfades(project().tracks[0]).empty());
  EXPECT_EQ(error("clip_crossfade", {{"clip", parts[1]["id"]}, {"shape", "odd"}}),
            "unknown shape 'odd': auto, equal_power or equal_gain");
  EXPECT_EQ(error("clip_crossfade", json::object()), "missing `clip`");
  // The left clip keeps its extended end (2.0075 s) after the removal.
  ok("clip_move", {{"clip", parts[1]["id"]}, {"start", 3.5075}});
  EXPECT_EQ(error("clip_crossfade", {{"clip", parts[0]["id"]}, {"with", parts[1]["id"]}}),
            "the clips are 1500 ms apart; move them together to crossfade");
}

TEST_F(EditingTest, ClipToNewTrackCopiesTheTrackSetup) {
  add_track("Bass", "instrument");
  ok("fx_add", {{"target", "Bass"}, {"type", "compressor"}});
  json clip = ok("midi_clip_create", {{"track", "Bass"}, {"start", 1}, {"length", 2}});
  json r = ok("clip_to_new_track", {{"clip", clip["id"]}, {"start", -1}});
  EXPECT_EQ(r["name"], "Bass copy");
  EXPECT_EQ(r["clip"], clip["id"]);
  Project p = project();
  ASSERT_EQ(p.tracks.size(), 2u);
  EXPECT_TRUE(p.tracks[0].clips.empty());
  EXPECT_EQ(p.tracks[1].clips.at(0).start, 0.0);
  EXPECT_NE(p.tracks[1].chain.at(0).id, p.tracks[0].chain.at(0).id);
  EXPECT_NE(p.tracks[1].instrument->id, p.tracks[0].instrument->id);
  json again = ok("clip_to_new_track", {{"clip", clip["id"]}, {"copy", true}, {"name", "  Sub  "}});
  EXPECT_EQ(again["name"], "Sub");
  EXPECT_NE(again["clip"], clip["id"]);
}

TEST_F(EditingTest, ImportConvertsToTheEngineRateAndReusesTheAsset) {
  fs::path wav = write_sine(dir() / "drums.loop.wav", 1.5, 44100);
  std::size_t steps = depth();
  json clip = ok("clip_import", {{"path", wav.string()}, {"start", 12.5}});
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_EQ(clip["name"], "drums.loop");
  EXPECT_EQ(clip["kind"], "audio");
  EXPECT_EQ(clip["start"], 12.5);
  EXPECT_NEAR(clip["length"].get<double>(), 1.5, 1.0 / 48000);
  Project p = project();
  ASSERT_EQ(p.tracks.size(), 1u);
  EXPECT_EQ(p.tracks[0].name, "drums.loop");
  ASSERT_EQ(p.assets.size(), 1u);
  const Asset& asset = p.assets.begin()->second;
  EXPECT_EQ(asset.sample_rate, 44100.0);
  EXPECT_NEAR(static_cast<double>(asset.frames), 1.5 * 48000, 2);
  {
    EngineLock g = lock_project(*engine);
    auto it = g->asset_cache.find(asset.id);
    ASSERT_NE(it, g->asset_cache.end());
    EXPECT_EQ(it->second->sample_rate, 48000.0);
    EXPECT_EQ(it->second->frames(), asset.frames);
  }
  json again = ok("clip_import", {{"path", wav.string()}, {"track", "drums.loop"}, {"start", -3}});
  EXPECT_EQ(again["start"], 0.0);
  EXPECT_NE(again["id"], clip["id"]);
  p = project();
  EXPECT_EQ(p.assets.size(), 1u);
  EXPECT_EQ(p.tracks.size(), 1u);
  EXPECT_EQ(p.tracks[0].clips.size(), 2u);
}

TEST_F(EditingTest, ImportOfSomethingThatIsNotAudioMakesNoTrack) {
  fs::path text = dir() / "notes.txt";
  {
    std::ofstream out(text);
    out << "these are not samples\n";
  }
  Project before = project();
  std::string e = error("clip_import", {{"path", text.string()}});
  EXPECT_TRUE(e.rfind("unsupported audio file: ", 0) == 0 || e.rfind("no audio track in file", 0) == 0 ||
              e.rfind("no decoder: ", 0) == 0)
      << e;
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(error("clip_import", {{"path", dir().string()}}), "cannot open " + dir().string() + ": not a regular file");
  EXPECT_EQ(error("clip_import"), "missing 'path'");
  add_track("Synth", "instrument");
  EXPECT_EQ(error("clip_import", {{"track", "Synth"}}), "audio files go on audio tracks");
}

}  // namespace
}  // namespace vornell::testing_editing

namespace vornell::testing_editing {
namespace {

TEST_F(EditingTest, KeepNotesInPlaceTrimsTheLeftEdge) {
  std::string keys = add_track("Keys", "instrument");
  json clip = ok("midi_clip_create", {{"track", "Keys"}, {"start", 0}, {"length", 4},
                                      {"notes", json::array({note(0.5, 60, 1), note(0, 62, 1), note(2, 64, 1)})}});
  ASSERT_TRUE(edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
                p.find_track(keys)->clips[0].ctl = {Ctl{0.25, 64, 127}, Ctl{0.5, 7, 127}};
                return json::object();
              }).ok());
  // One beat later at 120 bpm is 0.5 s.
  ok("clip_set", {{"clip", clip["id"]}, {"start", 0.5}, {"keep_notes_in_place", true}});
  Project p = project();
  const Clip& c = p.tracks[0].clips[0];
  EXPECT_DOUBLE_EQ(c.start, 0.5);
  ASSERT_EQ(c.notes.size(), 2u);
  EXPECT_EQ(c.notes[0].pitch, 60);
  EXPECT_DOUBLE_EQ(c.notes[0].start, 0.0);
  EXPECT_DOUBLE_EQ(c.notes[0].length, 0.5);
  EXPECT_EQ(c.notes[1].pitch, 64);
  EXPECT_DOUBLE_EQ(c.notes[1].start, 1.0);
  // Sustain carries its value to the new start; volume at its default is not written.
  EXPECT_EQ(c.ctl, (std::vector<Ctl>{Ctl{0, 64, 127}}));
}

TEST_F(EditingTest, RevertPutsBackTheOriginalAudio) {
  fs::path wav = write_sine(dir() / "orig.wav", 2.0, 48000);
  json clip = ok("clip_import", {{"path", wav.string()}});
  std::string id = clip["id"];
  ASSERT_TRUE(edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
                Clip& c = p.tracks[0].clips[0];
                c.original_asset = c.asset;
                c.original_offset = 0.25;
                c.asset = "ast_rendered";
                c.tune = TuneState{};
                return json::object();
              }).ok());
  json r = ok("clip_revert", {{"clip", id}});
  EXPECT_EQ(r["asset"], clip["asset"]);
  EXPECT_EQ(r["offset"], 0.25);
  Project p = project();
  EXPECT_FALSE(p.tracks[0].clips[0].original_asset.has_value());
  EXPECT_FALSE(p.tracks[0].clips[0].tune.has_value());
  EXPECT_EQ(error("clip_revert", {{"clip", id}}), "this clip has no processing to revert");
}

}  // namespace
}  // namespace vornell::testing_editing
