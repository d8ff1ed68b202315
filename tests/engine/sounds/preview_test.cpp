// Previews: the phrase an instrument plays, the finishing of a buffer, and
// sound_preview end to end on a live engine, rendered on the preview engine
// or decoded from sox-made files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/assets/decoded_audio.h"
#include "engine/sounds/preview/preview.h"
#include "live_output.h"
#include "sounds_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::SoundsTest;

SoundItem named(std::string name, std::string category = "", std::string tags = "") {
  SoundItem item;
  item.name = std::move(name);
  item.category = std::move(category);
  item.tags = std::move(tags);
  item.kind = "preset";
  item.previewable = true;
  return item;
}

TEST(PreviewPhrase, ShapesFollowTheItemsWords) {
  // Pad in C major: the held chord and the octave from beat 4.
  std::vector<PhraseNote> pad = make_preview_phrase(named("Warm Pad"), "C", "major");
  ASSERT_EQ(pad.size(), 5u);
  const int chord[] = {48, 60, 64, 67};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pad[size_t(i)].pitch, chord[i]);
    EXPECT_EQ(pad[size_t(i)].start, 0.0);
    EXPECT_EQ(pad[size_t(i)].length, 7.5);
  }
  EXPECT_EQ(pad[4].pitch, 72);
  EXPECT_EQ(pad[4].start, 4.0);

  // Bass in A minor: root A2, the minor third at beat 5.5, the fifth.
  std::vector<PhraseNote> bass = make_preview_phrase(named("Ladder Bass"), "A", "minor");
  ASSERT_EQ(bass.size(), 9u);
  EXPECT_EQ(bass[0].pitch, 45);
  EXPECT_EQ(bass[7].start, 5.5);
  EXPECT_EQ(bass[7].pitch, 48);
  EXPECT_EQ(bass[3].pitch, 52);

  // Bass is tested before pad; "Glass Bell" with keys words plays keys.
  EXPECT_EQ(make_preview_phrase(named("Bass Pad"), "C", "major").size(), 9u);
  std::vector<PhraseNote> keys = make_preview_phrase(named("Glass Bell", "Keys", "bell keys bright pluck"), "C", "major");
  ASSERT_EQ(keys.size(), 11u);
  EXPECT_EQ(keys[7].pitch, 48);
  EXPECT_EQ(make_preview_phrase(named("Saw Lead"), "C", "major").size(), 7u);
}

TEST(PreviewPhrase, KeysAndScales) {
  // The keys shape starts on the tonic; its second note is tonic + third.
  struct Case { const char* key; const char* scale; int tonic; int third; };
  const std::vector<Case> cases = {
      {"Bb", "major", 58, 4}, {"bb", "major", 60, 4}, {"F#", "major", 66, 4}, {"f#", "major", 66, 4},
      {" g ", "major", 55, 4}, {"Am", "major", 60, 4}, {"E#", "major", 60, 4}, {"H", "major", 60, 4},
      {"", "major", 60, 4},   {"Db", "major", 61, 4}, {"G#", "dorian", 56, 3}, {"C", "Minor", 60, 4},
      {"C", "harmonic minor", 60, 4}, {"C", "minor pentatonic", 60, 3}, {"C", "phrygian", 60, 3}, {"C", "blues", 60, 4},
  };
  for (const Case& c : cases) {
    std::vector<PhraseNote> p = make_preview_phrase(named("Soft Keys", "Keys"), c.key, c.scale);
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p[0].pitch, c.tonic) << c.key;
    EXPECT_EQ(p[1].pitch - p[0].pitch, c.third) << c.key << " " << c.scale;
  }
  // The bass root is the pitch class over C2: G below middle C gives G2 (43).
  EXPECT_EQ(make_preview_phrase(named("Sub Bass"), "G", "major")[0].pitch, 43);
}

TEST(PreviewFinishing, LevelsAndFades) {
  // A steady signal at 0.5 normalised to -6 dB: fades of 192 and 1440 frames.
  const size_t n = 48000;
  StereoBuffer b = finish_preview_buffer(std::vector<float>(n, 0.5f), std::vector<float>(n + 7, -0.5f), 48000, -6, true);
  ASSERT_EQ(b.left.size(), n);
  ASSERT_EQ(b.right.size(), n);
  const float gain = std::pow(10.0f, -6.0f / 20.0f) / 0.5f;
  EXPECT_EQ(b.left[0], 0.0f);
  EXPECT_FLOAT_EQ(b.left[96], 0.5f * gain * 96.0f / 192.0f);
  EXPECT_FLOAT_EQ(b.left[192], 0.5f * gain);
  EXPECT_FLOAT_EQ(b.left[n - 1441], 0.5f * gain);
  EXPECT_FLOAT_EQ(b.left[n - 1440], 0.5f * gain);  // n - i = 1440: factor 1
  EXPECT_FLOAT_EQ(b.left[n - 1], 0.5f * gain / 1440.0f);
  EXPECT_FLOAT_EQ(b.right[1000], -0.5f * gain);

  // One frame: no fades.
  StereoBuffer one = finish_preview_buffer({0.25f}, {0.25f}, 48000, 0, false);
  EXPECT_EQ(one.left[0], 0.25f);
  // A 0 dBFS signal at level 0 is turned down to 0.98.
  StereoBuffer loud = finish_preview_buffer(std::vector<float>(1000, 1.0f), std::vector<float>(1000, 1.0f), 48000, 0, false);
  EXPECT_FLOAT_EQ(loud.left[500], 0.98f);
  // Levels clamp to [-40, 0].
  StereoBuffer hot = finish_preview_buffer(std::vector<float>(1000, 0.1f), std::vector<float>(1000, 0.1f), 48000, 6, false);
  EXPECT_FLOAT_EQ(hot.left[500], 0.1f);
  StereoBuffer quiet = finish_preview_buffer(std::vector<float>(1000, 0.5f), std::vector<float>(1000, 0.5f), 48000, -90, true);
  EXPECT_NEAR(quiet.left[500], 0.01f, 1e-6);
}

class SoundPreviewTest : public SoundsTest {
 protected:
  void set_tempo(double bpm, int num, int den) {
    ASSERT_TRUE(run("project_set", json{{"bpm", bpm}, {"time_sig", {num, den}}}).ok());
  }
  std::shared_ptr<const StereoBuffer> playing() { return engine->audio->preview.buffer.current(); }
  std::filesystem::path sox(const std::string& name, const std::string& args) {
    const std::filesystem::path p = dir() / name;
    const std::string cmd = "sox -n -b 32 -e floating-point '" + p.string() + "' " + args + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return p;
  }
};

TEST_F(SoundPreviewTest, ArgumentsAndItemsThatCannotBeHeard) {
  EXPECT_EQ(error("sound_preview", json::object()), "missing 'id'");
  EXPECT_EQ(error("sound_preview", json{{"id", 5}}), "missing 'id'");
  EXPECT_EQ(error("sound_preview", json{{"id", "fx:compressor"}}),
            "'Compressor' is an effect: add it to a track to hear it (sound_add), undo takes it off again");
  SoundItem hosted;
  hosted.id = "plugin:x";
  hosted.name = "Hosted Synth";
  hosted.kind = "plugin";
  Result<StereoBuffer> r = render_sound_preview(*engine, hosted, -6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "'Hosted Synth' cannot be auditioned without loading it \u2014 add it to a track");
  EXPECT_EQ(engine->audio->preview.state.load(), PreviewPlayer::Idle);
}

TEST_F(SoundPreviewTest, RenderedPreviewsLastTheirBarsAndBeats) {
  const Project before = project();
  struct Case { double bpm; int num, den; const char* id; double seconds; };
  const std::vector<Case> cases = {
      {120, 4, 4, "preset:synth:Soft Keys", 5.5},
      {120, 4, 4, "pattern:Backbeat", 5.5},
      {40, 4, 4, "preset:synth:Soft Keys", 12.0},
      {40, 4, 4, "pattern:Backbeat", 12.0},
      {200, 7, 8, "pattern:Backbeat", 3.6},
  };
  for (const Case& c : cases) {
    set_tempo(c.bpm, c.num, c.den);
    const std::uint64_t undo_before = engine->undo_depth.load();
    CommandResult r = run("sound_preview", json{{"id", c.id}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["seconds"], c.seconds) << c.id << " " << c.bpm;
    EXPECT_EQ((*r)["peak_db"], -6.0) << c.id;
    EXPECT_EQ(playing()->left.size(), size_t(std::lround(c.seconds * 48000)));
    // Only the preview voice of the live engine changed.
    EXPECT_EQ(engine->undo_depth.load(), undo_before);
    EXPECT_EQ(project().tracks, before.tracks);
  }
}

TEST_F(SoundPreviewTest, LevelsAKitAndACountIn) {
  struct Case { json level; double peak; };
  for (const Case& c : std::vector<Case>{{-12, -12.0}, {"-12", -6.0}, {6, 0.0}, {-90, -40.0}}) {
    CommandResult r = run("sound_preview", json{{"id", "preset:synth:Glass Bell"}, {"level_db", c.level}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["peak_db"], c.peak) << c.level;
    EXPECT_EQ((*r)["previewing"], "Glass Bell");
    EXPECT_EQ((*r)["id"], "preset:synth:Glass Bell");
  }
  // A kit plays a beat, not the phrase: its preview engine track holds a
  // two-bar pattern clip and no MIDI notes of the phrase.
  CommandResult kit = run("sound_preview", json{{"id", "kit:Studio"}});
  ASSERT_TRUE(kit.ok()) << kit.error();
  EXPECT_EQ((*kit)["seconds"], 5.5);
  std::shared_ptr<Engine> preview = preview_engine_if_started();
  ASSERT_TRUE(preview);
  const Project pp = snapshot_project(*preview);
  ASSERT_EQ(pp.tracks.size(), 1u);
  ASSERT_EQ(pp.tracks[0].clips.size(), 1u);
  EXPECT_TRUE(is_drum_instrument(pp.tracks[0]));

  // During a count-in the preview is refused and the click goes on.
  auto click = std::make_shared<StereoBuffer>();
  click->left.assign(1000, 0.1f);
  click->right.assign(1000, 0.1f);
  engine->audio->preview.play(click, true);
  EXPECT_EQ(error("sound_preview", json{{"id", "preset:synth:Glass Bell"}}), "a count-in is running");
  EXPECT_EQ(playing().get(), click.get());
  EXPECT_TRUE(engine->audio->preview.count_in.load());
  engine->audio->preview.stop();
}

TEST_F(SoundPreviewTest, ALiveEngineAt44100HearsAConvertedPreview) {
  {
    EngineLock g = lock_project(*engine);
    g->sample_rate = 44100.0;
  }
  CommandResult r = run("sound_preview", json{{"id", "preset:synth:Soft Keys"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["seconds"], 5.5);
  EXPECT_EQ(playing()->left.size(), 242550u);
}

TEST_F(SoundPreviewTest, AudioFilesPlayAtTheLevelsGain) {
  // A -3 dBFS sine at -6: peak -9 dB, the file times 0.501 between the fades.
  const auto sine = sox("sine.wav", "rate 48000 channels 2 synth 2 sine 1000 gain -3");
  CommandResult r = run("sound_preview", json{{"id", "file:" + sine.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["peak_db"], -9.0);
  Result<DecodedAudio> file = decode_audio_file(sine);
  ASSERT_TRUE(file.ok());
  auto buf = playing();
  ASSERT_EQ(buf->left.size(), file->frames());
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (size_t i = 192; i + 1440 < buf->left.size(); i += 97) ASSERT_FLOAT_EQ(buf->left[i], file->channels[0][i] * g) << i;

  // Long files and one-shots are cut; mono plays on both sides.
  const auto mono = sox("long.wav", "rate 48000 channels 1 synth 60 sine 440 gain -20");
  r = run("sound_preview", json{{"id", mono.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["seconds"], 30.0);
  EXPECT_EQ(playing()->left, playing()->right);

  // A file with no fitting command behind it plays as recorded and leaves
  // the preview engine empty.
  const auto short_file = sox("short.wav", "rate 48000 channels 2 synth 3 sine 220 gain -10");
  r = run("sound_preview", json{{"id", "file:" + short_file.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["seconds"], 3.0);
  std::shared_ptr<Engine> preview = preview_engine_if_started();
  ASSERT_TRUE(preview);
  const Project pp = snapshot_project(*preview);
  EXPECT_TRUE(pp.tracks.empty());
  EXPECT_TRUE(pp.assets.empty());
}

void silent_mix(const Graph*, const GraphBlock& b) {
  for (size_t i = 0; i < b.frames; ++i) b.left[i] = b.right[i] = 0.0f;
}

// Heard on the live output: the file at the level's gain between a 4 ms
// fade-in and a 30 ms fade-out, then silence.
TEST_F(SoundPreviewTest, TheOutputCarriesTheFileAtTheLevelWithItsFades) {
  testing_support::LiveOutput output(*engine, silent_mix);
  ASSERT_TRUE(output.opened());
  const auto sine = sox("tap.wav", "rate 48000 channels 2 synth 1 sine 441 gain -3");
  Result<DecodedAudio> file = decode_audio_file(sine);
  ASSERT_TRUE(file.ok());
  const size_t n = file->frames();
  ASSERT_EQ(n, 48000u);
  std::vector<float> tap = output.capture(n + 2000, [&] {
    CommandResult r = run("sound_preview", json{{"id", "file:" + sine.string()}, {"level_db", -6}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["peak_db"], -9.0);
  });
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (size_t i = 0; i < n; ++i) {
    float k = g;
    if (i < 192) k = g * float(i) / 192.0f;
    if (n - i <= 1440) k = k * float(n - i) / 1440.0f;
    ASSERT_EQ(tap[2 * i], file->channels[0][i] * k) << i;
    ASSERT_EQ(tap[2 * i + 1], file->channels[1][i] * k) << i;
  }
  for (size_t i = n; i < n + 2000; ++i) ASSERT_EQ(tap[2 * i], 0.0f) << i;
  EXPECT_EQ(engine->audio->preview.state.load(), PreviewPlayer::Idle);
}

TEST_F(SoundPreviewTest, AssetAudioMustBeLoaded) {
  SoundItem item;
  item.id = "asset:ast_missing";
  item.name = "Take";
  item.kind = "audio";
  item.previewable = true;
  Result<StereoBuffer> r = render_sound_preview(*engine, item, -6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "that audio is not loaded");

  // Cached audio without an asset record plays as recorded.
  auto audio = std::make_shared<DecodedAudio>();
  audio->channels = {std::vector<float>(48000, 0.5f)};
  audio->sample_rate = 48000;
  {
    EngineLock g = lock_project(*engine);
    g->asset_cache["ast_cached"] = audio;
  }
  item.id = "asset:ast_cached";
  r = render_sound_preview(*engine, item, 0);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->left.size(), 48000u);
  EXPECT_FLOAT_EQ(r->right[20000], 0.5f);
}

TEST_F(SoundPreviewTest, CatalogueSoundsPickTheirFile) {
  // A fresh cached catalogue and its files already in the library folder:
  // nothing is fetched.
  ::setenv("VORNELL_SOUNDS_URL", ("file://" + (dir() / "no-server").string() + "/").c_str(), 1);
  write(lib_ / "catalog.json", R"({"packs": [{"id": "p1", "name": "P1"}], "items": [
    {"t": "oneshot", "n": "Long Hit", "p": "p1", "i": "perc",
     "f": [["soft", "sounds/files/p1/soft.wav"], ["medium", "sounds/files/p1/medium.wav"]]},
    {"t": "loop", "n": "Bare Loop", "p": "p1", "i": "keys", "f": [["soft", "sounds/files/p1/soft.wav"]],
     "a": "sounds/files/p1/loop.wav"},
    {"t": "loop", "n": "Nothing", "p": "p1", "i": "keys", "f": [["soft", "sounds/files/p1/soft.wav"]]}]})");
  load_sound_catalog();
  std::filesystem::create_directories(lib_ / "p1");
  std::filesystem::copy_file(sox("soft.wav", "rate 48000 channels 1 synth 1 sine 300 gain -20"), lib_ / "p1" / "soft.wav");
  std::filesystem::copy_file(sox("medium.wav", "rate 48000 channels 1 synth 15 sine 300 gain -20"), lib_ / "p1" / "medium.wav");
  std::filesystem::copy_file(sox("loop.wav", "rate 48000 channels 2 synth 50 sine 300 gain -20"), lib_ / "p1" / "loop.wav");

  // A one-shot takes "medium" over "soft" and is cut to 10 s.
  CommandResult r = run("sound_preview", json{{"id", "lib:oneshot:p1:Long Hit"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["seconds"], 10.0);
  // A loop without a "wav" file plays its `audio` file, as recorded past 45 s.
  r = run("sound_preview", json{{"id", "lib:loop:p1:Bare Loop"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["seconds"], 30.0);
  EXPECT_EQ(playing()->right.size(), 1440000u);
  EXPECT_EQ(error("sound_preview", json{{"id", "lib:loop:p1:Nothing"}}), "that sound has nothing to play");
}

}  // namespace
}  // namespace vornell
