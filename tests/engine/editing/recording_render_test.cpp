#include <cmath>

#include "editing_fixture.h"
#include "engine/assets/wav_writer.h"
#include "engine/editing/note_preview.h"
#include "engine/editing/pattern.h"
#include "engine/editing/placement.h"
#include "engine/editing/recording_and_render.h"

namespace vornell::testing_editing {
namespace {

fs::path write_tone(const fs::path& path, double seconds, double rate, double freq, float amp) {
  std::vector<std::vector<float>> ch(1);
  std::size_t n = static_cast<std::size_t>(std::llround(seconds * rate));
  for (std::size_t i = 0; i < n; ++i) ch[0].push_back(amp * static_cast<float>(std::sin(2 * M_PI * freq * i / rate)));
  EXPECT_TRUE(write_wav_file(path, ch, rate, 32).ok());
  return path;
}

TEST_F(EditingTest, ArmingForRecording) {
  std::string a = add_track("Gtr");
  std::string b = add_track("Vox");
  std::string bus = add_track("Room", "bus");
  ok("track_set", {{"track", "Gtr"}, {"armed", true}});
  ok("track_set", {{"track", "Vox"}, {"armed", true}});
  // Naming a track arms it alone; no input is needed for that.
  auto r = arm_for_recording(*engine, {{"track", "vox"}}, false, {0});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  Project p = project();
  EXPECT_FALSE(p.find_track(a)->armed);
  EXPECT_TRUE(p.find_track(b)->armed);
  // A bus is never armed.
  ASSERT_TRUE(arm_for_recording(*engine, {{"track", "Room"}}, false, {0}).ok());
  for (const Track& t : project().tracks) EXPECT_FALSE(t.armed) << t.name;
  EXPECT_EQ(arm_for_recording(*engine, json::object(), false, {0}).error(),
            "no audio input is open — pick an input with audio_configure");
  ok("track_set", {{"track", "Gtr"}, {"name", "take 1"}});
  add_track("Take 2");
  std::size_t steps = depth();
  r = arm_for_recording(*engine, json::object(), true, {1});
  ASSERT_TRUE(r.ok() && r->has_value());
  p = project();
  const Track* made = p.find_track(**r);
  EXPECT_EQ(made->name, "Take 3");
  EXPECT_TRUE(made->armed);
  EXPECT_EQ(made->input, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(depth(), steps + 1);
  // Something is armed now: nothing changes, nothing is made.
  r = arm_for_recording(*engine, json::object(), false, {0});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_TRUE(arm_only_track(*engine, bus).ok());
  for (const Track& t : project().tracks) EXPECT_FALSE(t.armed) << t.name;
}

TEST_F(EditingTest, RenderRangeGivesTheMixAndRefusesHugeRanges) {
  fs::path wav = write_tone(dir() / "tone.wav", 2.0, 48000, 1000, 0.5f);
  ok("clip_import", {{"path", wav.string()}, {"track", json()}});
  auto empty = render_range(*engine, std::nullopt, 2.0, 1.0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->left.empty());
  auto mix = render_range(*engine, std::nullopt, -1.0, 1.0);
  ASSERT_TRUE(mix.ok()) << mix.error();
  ASSERT_EQ(mix->left.size(), 48000u);
  ASSERT_EQ(mix->right.size(), 48000u);
  // The 1 kHz tone, at the same level on both sides: compare a stretch in the
  // middle with the sine it was made from, by energy.
  double energy = 0;
  for (std::size_t i = 10000; i < 20000; ++i) energy += double(mix->left[i]) * mix->left[i];
  double rms = std::sqrt(energy / 10000);
  EXPECT_GT(rms, 0.1);
  double diff = 0;
  for (std::size_t i = 10000; i < 20000; ++i) diff += std::fabs(mix->left[i] - mix->right[i]);
  EXPECT_LT(diff / 10000, 1e-6);
  auto track = render_range(*engine, std::string("TONE"), 0.0, 0.5);
  ASSERT_TRUE(track.ok()) << track.error();
  EXPECT_EQ(track->left.size(), 24000u);
  EXPECT_EQ(render_range(*engine, std::string("nope"), 0, 1).error().rfind("no track 'nope'. Tracks: tone (", 0), 0u);
  EXPECT_EQ(render_range(*engine, std::nullopt, 0, 4000).error(),
            "render_range renders at most 30 minutes at a time (4000.0 s asked) — render a shorter range");
  EXPECT_FALSE(engine->audio->playing.load());
  EXPECT_FALSE(engine->audio->output_stopped.load());

  ASSERT_TRUE(clear_assets(*engine).ok());
  EXPECT_TRUE(project().assets.empty());
  {
    EngineLock g = lock_project(*engine);
    EXPECT_TRUE(g->asset_cache.empty());
  }
  ok("undo");
  EXPECT_EQ(project().assets.size(), 1u);
}

TEST_F(EditingTest, PlacingSoundsOnTracks) {
  PluginForSound kit = [&](EngineState&, const SoundEntry& s) -> Result<Plugin> {
    if (s.id != "kit:808") return fail("not a built-in preset");
    Plugin p;
    p.id = new_id("fx");
    p.type = "drums";
    p.name = "Drum Kit";
    return p;
  };
  add_track("drums");
  std::string gtr = add_track("Gtr");
  auto placed = place_instrument_sound(*engine, SoundEntry{"kit:808", "808", "kit"}, std::nullopt, std::nullopt, kit);
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ((*placed)["created_track"], true);
  EXPECT_EQ(project().find_track((*placed)["track"].get<std::string>())->name, "Drums 2");
  EXPECT_EQ(place_instrument_sound(*engine, SoundEntry{"kit:808", "808", "kit"}, std::string("Gtr"), std::nullopt, kit).error(),
            "'Gtr' is not an instrument track — leave `track` out and a new one is made");
  EXPECT_EQ(place_instrument_sound(*engine, SoundEntry{"kit:x", "x", "kit"}, std::string("Gtr"), std::nullopt, kit).error(),
            "not a built-in preset");

  const DrumPatternPreset& backbeat = DRUM_PATTERN_PRESETS.front();
  auto beat = place_pattern_sound(*engine, std::nullopt, std::nullopt, 2.0, 4, backbeat, "Backbeat");
  ASSERT_TRUE(beat.ok()) << beat.error();
  Project p = project();
  const Track* drums = p.find_track((*beat)["track"].get<std::string>());
  EXPECT_EQ(drums->name, "Drums 3");
  ASSERT_EQ(drums->clips.size(), 1u);
  EXPECT_EQ(drums->clips[0].name, "Beat");
  EXPECT_DOUBLE_EQ(drums->clips[0].start, 2.0);
  EXPECT_DOUBLE_EQ(drums->clips[0].length, 8.0);
  EXPECT_EQ(place_pattern_sound(*engine, std::string("Gtr"), std::nullopt, 0, 4, backbeat, "Backbeat").error(),
            "patterns go on instrument tracks — leave `track` out and a drum track is made");
  auto starter = add_starter_beat(*engine, drums->id);
  ASSERT_TRUE(starter.ok());
  EXPECT_EQ(add_starter_beat(*engine, gtr).error(),
            "'Gtr' is not an instrument track — patterns are MIDI (track_create type=drums makes a drum track)");

  fs::path wav = write_tone(dir() / "hit.wav", 0.5, 48000, 200, 0.3f);
  std::size_t tracks = project().tracks.size();
  auto first = import_audio_clip(*engine, std::nullopt, std::nullopt, SoundEntry{"file:" + wav.string(), "Hit", "audio"}, "Hit", 1);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = import_audio_clip(*engine, std::string("Hit"), std::nullopt, SoundEntry{"file:" + wav.string(), "Hit", "audio"}, "Hit", 3);
  ASSERT_TRUE(second.ok()) << second.error();
  p = project();
  EXPECT_EQ(p.tracks.size(), tracks + 1);
  EXPECT_EQ(p.assets.size(), 1u);
  EXPECT_EQ(p.find_track((*first)["track"].get<std::string>())->clips.size(), 2u);
  Project before = project();
  EXPECT_EQ(import_audio_clip(*engine, std::nullopt, std::nullopt, SoundEntry{"asset:ast_gone", "Gone", "audio"}, "Gone", 0).error(),
            "that audio is no longer in the project");
  EXPECT_TRUE(project().eq(before));
}

TEST(NotePreviewQueueTest, FullQueueDropsPressesButNeverReleases) {
  NotePreviewQueue q;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(q.push("trk_a", static_cast<std::uint8_t>(i % 128), 100), NotePreviewQueue::Push::queued);
  EXPECT_EQ(q.push("trk_a", 5, 100), NotePreviewQueue::Push::dropped);
  // A release of a note whose press still waits cancels that press.
  EXPECT_EQ(q.push("trk_a", 0, 0), NotePreviewQueue::Push::queued);
  EXPECT_EQ(q.size(), 255u);
  ASSERT_EQ(q.push("trk_b", 9, 100), NotePreviewQueue::Push::queued);
  // Full again: a release of another track's note takes the oldest press's place.
  EXPECT_EQ(q.push("trk_c", 60, 0), NotePreviewQueue::Push::queued);
  EventList got(8);
  q.take("trk_c", got);
  ASSERT_EQ(got.size, 1u);
  EXPECT_EQ(got.data[0].status, 0x80);
  EXPECT_EQ(got.data[0].data1, 60);
  EXPECT_EQ(got.data[0].len, 3);
  got.clear();
  q.take("trk_b", got);
  ASSERT_EQ(got.size, 1u);
  EXPECT_EQ(got.data[0].status, 0x90);
  // A full event list leaves the rest waiting for a later block.
  for (int i = 0; i < 3; ++i) q.push("trk_d", static_cast<std::uint8_t>(i), 90);
  EventList small(2);
  q.take("trk_d", small);
  EXPECT_EQ(small.size, 2u);
  EXPECT_TRUE(q.pending());
  q.purge_except({"trk_b"});
  EXPECT_EQ(q.size(), 0u);
  EXPECT_FALSE(q.pending());
}

TEST_F(EditingTest, NotePreviewCommand) {
  std::string keys = add_track("Keys", "instrument");
  Project before = project();
  std::size_t steps = depth();
  EXPECT_EQ(ok("note_preview", {{"track", "keys"}, {"pitch", 60}}), (json{{"pitch", 60}, {"on", true}}));
  EXPECT_EQ(ok("note_preview", {{"track", keys}, {"pitch", 200}, {"on", false}}), (json{{"pitch", 127}, {"on", false}}));
  EXPECT_EQ(ok("note_preview", {{"track", keys}, {"pitch", -5}, {"velocity", 80.5}})["pitch"], 0);
  for (json bad : {json(60.5), json(60.0), json("60")})
    EXPECT_EQ(error("note_preview", {{"track", keys}, {"pitch", bad}}), "pitch is required") << bad;
  EXPECT_EQ(error("note_preview", {{"pitch", 60}}), "track is required");
  EXPECT_EQ(error("note_preview", {{"track", "trk_zzzzzz"}, {"pitch", 60}}).rfind("no track 'trk_zzzzzz'", 0), 0u);
  EXPECT_TRUE(project().eq(before));
  EXPECT_EQ(depth(), steps);
  std::shared_ptr<NotePreviewQueue> q = note_preview_queue(*engine);
  // The graph takes from the engine's own queue.
  EXPECT_EQ(engine->audio->load_graph()->note_preview.get(), q.get());
  EventList got(16);
  q->take(keys, got);
  ASSERT_EQ(got.size, 3u);
  EXPECT_EQ(got.data[0].status, 0x90);
  EXPECT_EQ(got.data[0].data2, 100);
  EXPECT_EQ(got.data[1].status, 0x80);
  EXPECT_EQ(got.data[1].data2, 0);
  EXPECT_EQ(got.data[2].data2, 100);  // 80.5 is not an integer: the default velocity
  // Removing the track purges its waiting notes as the new graph goes in.
  ok("note_preview", {{"track", keys}, {"pitch", 64}});
  EXPECT_EQ(q->size(), 1u);
  ok("track_remove", {{"track", keys}});
  EXPECT_EQ(q->size(), 0u);
  // Another engine has a queue of its own.
  std::shared_ptr<Engine> other = Engine::start(false);
  EXPECT_NE(note_preview_queue(*other).get(), q.get());
}

}  // namespace
}  // namespace vornell::testing_editing
