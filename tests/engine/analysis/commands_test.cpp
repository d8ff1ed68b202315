// The measuring commands and the loudness match on a real engine (null
// driver) with audio imported from WAV files on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/analysis/analysis_commands.h"
#include "engine/analysis/section_render.h"
#include "engine/assets/wav_writer.h"
#include "engine/editing/recording_and_render.h"
#include "ebur128_reference.h"
#include "engine_fixture.h"
#include "test_tones.h"

namespace vornell {
namespace {

using namespace vornell::testing;
using nlohmann::json;
namespace fs = std::filesystem;

class AnalysisCommands : public testing_support::EngineCommandTest {
 protected:
  // Imports a stereo WAV of `samples` on both channels onto a new track.
  std::string import(const std::string& name, const std::vector<float>& samples) {
    const fs::path wav = dir() / (name + ".wav");
    EXPECT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{samples, samples}, 48000.0, 32).ok());
    json r = ok("clip_import", {{"path", wav.string()}, {"track", json()}});
    return r.contains("clip") && r["clip"].is_object() ? r["clip"].value("id", "") : r.value("clip_id", "");
  }
  std::string only_clip_id() {
    Project p = project();
    for (const Track& t : p.tracks)
      for (const Clip& c : t.clips) return c.id;
    return "";
  }
  // Integrated loudness and the larger channel true peak (dBTP) by libebur128.
  static std::pair<double, double> reference(const StereoAudio& a) {
    Ebur128 ref(48000);
    ref.add(a.left, a.right);
    return {ref.integrated(), 20 * std::log10(std::max(ref.true_peak(0), ref.true_peak(1)))};
  }
};

TEST_F(AnalysisCommands, TargetsTheirTextsAndErrors) {
  import("tone", segments({{12.5, -23}}));
  for (const char* target : {"MASTER", "Mix", "mix"}) {
    json r = ok("analyze", {{"target", target}, {"start", 0.0}, {"end", 12.34}});
    EXPECT_EQ(r["measured"], "full mix through the master chain, 0.0s–12.3s") << target;
    EXPECT_NEAR(r["loudness"]["integrated_lufs"].get<double>(), -23.0, 0.1);
  }
  ok("track_add", {{"name", "Room"}, {"kind", "bus"}});
  EXPECT_EQ(error("analyze", {{"target", "Room"}}), "track 'Room' has nothing on it to analyze");
  EXPECT_EQ(error("analyze", json::object()), "missing 'target'");
  const std::string clip = only_clip_id();
  json c = ok("analyze", {{"target", clip}, {"post_fx", false}, {"start", 5.0}});
  EXPECT_EQ(c["measured"], "clip " + clip + " (raw audio with clip gain)");
  EXPECT_EQ(c["duration_s"], 12.5);  // a clip is read whole
  EXPECT_FALSE(c.contains("inserts"));
  json t = ok("analyze", {{"target", "tone"}, {"post_fx", false}});
  EXPECT_EQ(t["measured"], "track 'tone' before inserts, pre-fader, 0.0s–12.5s");
  EXPECT_TRUE(error("analyze", {{"target", "nope"}}).find(". Or use \"master\" or a clip id.") != std::string::npos);
  // Longer than the render limit: refused before anything is rendered.
  EXPECT_EQ(error("analyze", {{"target", "master"}, {"end", 4000.0}}),
            "a section can be at most 30 minutes long (4000.0 s asked) — measure a shorter range");
  // The closer look and the comparison ride along on request.
  json d = ok("analyze", {{"target", "master"}, {"end", 5.0}, {"detail", true}, {"against", "tone"}});
  EXPECT_TRUE(d["detail"].contains("third_octave"));
  EXPECT_EQ(d["against"]["other"], "track 'tone' after inserts, pre-fader, 0.0s–5.0s");
  EXPECT_EQ(d["against"]["bands"]["mid_500_2k"]["level_difference_db"], 0.0);
}

TEST_F(AnalysisCommands, InsertRowsReportWhatEachDeviceDid) {
  import("tone", segments({{4.0, -6}}));
  ok("fx_add", {{"target", "master"}, {"type", "eq"}});
  ok("fx_add", {{"target", "master"}, {"type", "compressor"}, {"params", {{"threshold_db", -30.0}}}});
  json r = ok("analyze", {{"target", "master"}});
  ASSERT_EQ(r["inserts"].size(), 2u);
  EXPECT_EQ(r["inserts"][0]["type"], "eq");
  EXPECT_FALSE(r["inserts"][0].contains("gain_reduction"));
  ASSERT_TRUE(r["inserts"][1].contains("gain_reduction")) << r["inserts"][1];
  EXPECT_GT(r["inserts"][1]["gain_reduction"]["average_db"].get<double>(), 1.0);
  EXPECT_NEAR(r["inserts"][0]["in_rms_dbfs"].get<double>(), -9.0, 0.2);
  // Bypassed: a meter but no gain reduction.
  const std::string comp = r["inserts"][1]["id"];
  ok("fx_set", {{"target", "master"}, {"plugin", comp}, {"bypass", true}});
  r = ok("analyze", {{"target", "master"}});
  EXPECT_FALSE(r["inserts"][1].contains("gain_reduction"));
  // Before the inserts of a track nothing is metered.
  EXPECT_FALSE(ok("analyze", {{"target", "tone"}, {"post_fx", false}}).contains("inserts"));

  // A steady 6 dB reading over the whole render.
  DeviceStats steady;
  steady.frames = 48000;
  steady.has_activity = true;
  steady.activity_sum = 6.0 * 48000;
  steady.activity_peak = 6.0f;
  steady.active_frames = 48000;
  Plugin c;
  c.id = "fx_a";
  c.type = "compressor";
  json row = insert_report_row(c, steady);
  EXPECT_EQ(row["gain_reduction"], (json{{"average_db", 6.0}, {"max_db", 6.0}, {"share_of_time", 1.0}}));
  EXPECT_EQ(row["in_rms_dbfs"], -120.0);
  EXPECT_EQ(row["level_change_db"], 0.0);
  c.type = "eq";
  EXPECT_FALSE(insert_report_row(c, steady).contains("gain_reduction"));
}

TEST_F(AnalysisCommands, SpectrogramIsABase64Png) {
  import("tone", segments({{2.0, -6}}));
  json r = ok("spectrogram", {{"target", "master"}});
  const std::string b64 = r["image_png_base64"];
  EXPECT_EQ(b64.rfind("iVBORw0KGgo", 0), 0u);  // the PNG signature
  EXPECT_EQ(r["measured"], "full mix through the master chain, 0.0s–2.0s");
}

TEST_F(AnalysisCommands, OnsetsAndPitchNotesOfAClip) {
  std::vector<float> clicks(48000 * 2, 0.0f);
  for (std::size_t at : {24000u, 48000u, 72000u}) clicks[at] = 0.9f;
  import("clicks", clicks);
  const std::string clip = only_clip_id();
  json r = ok("onsets", {{"clip", clip}});
  EXPECT_EQ(r["grid_ms"], 125.0);  // 1/16 at 120 bpm
  EXPECT_EQ(r["count"], 3);
  EXPECT_EQ(r["onsets"].size(), 3u);
  EXPECT_EQ(r["onsets"][0]["time"], 0.5);
  EXPECT_TRUE(error("onsets", {{"clip", clip}, {"grid", "banana"}}).size() > 0);
  EXPECT_EQ(error("onsets", {{"clip", "clip_zzz"}}), "no clip 'clip_zzz'");
  // Clicks have no pitch.
  json p = ok("pitch_notes", {{"clip", clip}});
  EXPECT_EQ(p["notes"], json::array());
  EXPECT_EQ(p["note"].get<std::string>().rfind("no clear pitch found", 0), 0u);
}

TEST_F(AnalysisCommands, PitchNotesRowsInTheSongKey) {
  import("sung", sine(48000, 440.0, 0.5));
  json p = ok("pitch_notes", {{"clip", only_clip_id()}, {"detail", true}});
  EXPECT_EQ(p["song_key"], "C major");
  EXPECT_EQ(p["notes_found"], 1);
  EXPECT_TRUE(p["settings"].is_null());
  const json& n = p["notes"][0];
  EXPECT_EQ(n["sung"], "A4");
  EXPECT_EQ(n["nearest_in_key"], "A4");
  EXPECT_FALSE(n.contains("now"));
  EXPECT_EQ(n["curve"].size(), 180u / 7 + 1);

  const std::vector<int> c_major = {0, 2, 4, 5, 7, 9, 11};
  struct Case {
    float sung;
    const char* key_note;
    int cents;
  };
  for (Case c : {Case{60.4f, "C4", 40}, Case{61.5f, "D4", -50}, Case{63.0f, "D4", 100}}) {
    const int k = nearest_in_key(c.sung, 0, c_major);
    EXPECT_EQ(midi_note_name(k), c.key_note) << c.sung;
    EXPECT_EQ(std::lround((c.sung - float(k)) * 100.0f), c.cents) << c.sung;
  }
  EXPECT_EQ(midi_note_name(60), "C4");
  EXPECT_EQ(midi_note_name(59), "B3");
}

TEST_F(AnalysisCommands, PitchNotesOfATunedClipShowItsEditsAndKey) {
  import("sung", sine(48000, 440.0, 0.5));
  const std::string id = only_clip_id();
  CommandResult tuned = edit_project(*engine, json::object(), [&](Project& p, const json&) -> CommandResult {
    for (Track& t : p.tracks.edit())
      for (Clip& c : t.clips.edit()) {
        TuneState tune;
        tune.source_asset = *c.asset;
        tune.source_length = c.length;
        tune.key = "D";
        tune.scale = "minor";
        tune.strength = 0.85;
        tune.notes.push_back(NoteEdit{0, 62.0, 0.01, 0.0});
        c.tune = tune;
      }
    return json::object();
  });
  ASSERT_TRUE(tuned.ok());
  json p = ok("pitch_notes", {{"clip", id}});
  EXPECT_EQ(p["song_key"], "D minor");
  EXPECT_EQ(p["source"], "the take as recorded; `now` shows each note after this clip's current edits");
  EXPECT_EQ(p["settings"]["strength"], 0.85);
  const json& n = p["notes"].at(0);
  EXPECT_EQ(n["edit"], (json{{"end_shift", 0.0}, {"pitch", 62.0}, {"start_shift", 0.01}}));
  EXPECT_FALSE(n.contains("curve"));
}

TEST_F(AnalysisCommands, OnsetRowsAreCappedAndMeasuredFromTheGrid) {
  // 410 clicks, each 12.5 ms after a 1/16 line at 120 bpm (6000 samples).
  std::vector<float> clicks(412 * 6000, 0.0f);
  for (std::size_t k = 1; k <= 410; ++k) clicks[k * 6000 + 600] = 0.9f;
  import("clicks", clicks);
  json r = ok("onsets", {{"clip", only_clip_id()}});
  EXPECT_EQ(r["count"], 410);
  ASSERT_EQ(r["onsets"].size(), 400u);
  for (const json& row : r["onsets"]) EXPECT_NEAR(row["off_grid_ms"].get<double>(), 12.0, 1.0);
  EXPECT_NEAR(r["bias_ms"].get<double>(), 12.0, 1.0);
  EXPECT_GT(r["bias_ms"].get<double>(), 0.0);  // late is positive
}

TEST_F(AnalysisCommands, MatchLoudnessReachesTheTargetUnderTheCeiling) {
  import("tone", segments({{10.0, -23}}));
  json r = ok("master_match_loudness", {{"target_lufs", -14.0}});
  EXPECT_EQ(r["note"], "on target");
  EXPECT_EQ(r["ceiling_db"], -1.0);
  Result<StereoAudio> mix = render_range(*engine, std::nullopt, 0.0, 10.0);
  ASSERT_TRUE(mix.ok());
  const auto [lufs, peak] = reference(*mix);
  EXPECT_NEAR(lufs, -14.0, 0.3);
  EXPECT_LE(peak, -1.0 + 0.01);
  EXPECT_LE(r["true_peak_dbtp"].get<double>(), -1.0 + 0.01);
  Project p = project();
  ASSERT_EQ(p.master.chain.size(), 1u);
  EXPECT_EQ(p.master.chain[0].type, "limiter");
  // One undo takes the limiter away again.
  ok("undo");
  EXPECT_TRUE(project().master.chain.empty());
}

TEST_F(AnalysisCommands, MatchLoudnessReusesABypassedLimiterAndClampsTheCeiling) {
  import("tone", segments({{6.0, -23}}));
  ok("fx_add", {{"target", "master"}, {"type", "limiter"}});
  std::string id = project().master.chain.at(0).id;
  ok("fx_set", {{"target", "master"}, {"plugin", id}, {"bypass", true}});
  json r = ok("master_match_loudness", {{"target_lufs", -20.0}, {"ceiling_db", 3.0}});
  EXPECT_EQ(r["ceiling_db"], 0.0);
  Project p = project();
  ASSERT_EQ(p.master.chain.size(), 1u);
  EXPECT_FALSE(p.master.chain[0].bypass);
  EXPECT_EQ(ok("master_match_loudness", {{"target_lufs", -20.0}, {"ceiling_db", -20.0}})["ceiling_db"], -12.0);
  ok("undo");
  ok("undo");
  p = project();
  ASSERT_EQ(p.master.chain.size(), 1u);
  EXPECT_TRUE(p.master.chain[0].bypass);
  EXPECT_EQ(error("master_match_loudness", json::object()), "missing number 'target_lufs'");
}

TEST_F(AnalysisCommands, MatchLoudnessKeepsTheUndoHistoryWithinItsLimit) {
  import("tone", segments({{3.0, -23}}));
  {
    EngineLock guard = lock_project(*engine);
    while (guard->undo.size() < kMaxUndoSteps) guard->undo.push_back(guard->project);
  }
  ok("master_match_loudness", {{"target_lufs", -16.0}});
  EXPECT_EQ(depth(), kMaxUndoSteps);
  ok("undo");
  EXPECT_TRUE(project().master.chain.empty());
}

TEST_F(AnalysisCommands, SilentMixTakesBackOnlyItsLimiter) {
  import("quiet", std::vector<float>(48000 * 2, 0.0f));
  const std::size_t steps = depth();
  EXPECT_EQ(error("master_match_loudness", {{"target_lufs", -14.0}}), "the mix is silent");
  EXPECT_TRUE(project().master.chain.empty());
  EXPECT_EQ(depth(), steps);
}

TEST_F(AnalysisCommands, EditsMadeDuringThePassesSurviveItsUndo) {
  import("tone", segments({{60.0, -30}}));
  std::atomic<bool> done{false};
  std::atomic<bool> edited_during{false};
  std::thread other([&] {
    // Waits for the limiter to appear, then renames the project while the
    // passes are still rendering.
    while (!done.load()) {
      if (!project().master.chain.empty()) {
        ok("project_set", {{"name", "Renamed"}});
        edited_during = !done.load();
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  json r = ok("master_match_loudness", {{"target_lufs", -14.0}});
  done = true;
  other.join();
  ASSERT_TRUE(edited_during.load()) << "the edit did not land during the passes";
  EXPECT_EQ(project().name, "Renamed");
  // The command's own step is the top one: undo takes the limiter away and
  // keeps the rename.
  ok("undo");
  EXPECT_TRUE(project().master.chain.empty());
  EXPECT_EQ(project().name, "Renamed");
}

}  // namespace
}  // namespace vornell
