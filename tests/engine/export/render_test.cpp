// The offline render of a private session copy: frames, tails, the clip cut
// at the range end, and what the mix leaves out (loop, click, master).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "render_support.h"

namespace vornell {
namespace {

using namespace exporttest;
using nlohmann::json;

constexpr double kRate = 48000.0;

TEST(ExportRender, FramesOfTimesRoundHalfAwayFromZero) {
  EXPECT_EQ(export_frame(0.00001, kRate), 0u);  // 0.48 frames
  EXPECT_EQ(export_frame(0.00002, kRate), 1u);  // 0.96 frames
  EXPECT_EQ(export_frame(-3.0, kRate), 0u);
  EXPECT_EQ(export_frame(2.5 / kRate, kRate), 3u);
  const TailPlan automatic = tail_plan(TailMode{TailMode::Kind::automatic, -60.0, 1.5, 0.0}, kRate, 10);
  EXPECT_TRUE(automatic.automatic);
  EXPECT_FLOAT_EQ(automatic.threshold, 0.001f);
  EXPECT_EQ(automatic.tail, 72000u);
  EXPECT_EQ(tail_plan(TailMode{TailMode::Kind::seconds, -80.0, 15.0, 3.0}, kRate, 10).tail, 144000u);
  EXPECT_EQ(tail_plan(TailMode{}, kRate, 10).tail, 0u);
}

TEST(ExportRender, ClipsAreCutAtTheRangeEndWhenATailFollows) {
  Song s;
  Track& t = s.track("Keys");
  Song::clip(t, "a", 28.0, 12.0).fade_out = 0.5;
  Song::clip(t, "a", 30.0, 2.0);
  Song::clip(t, "a", 29.997, 1.0);
  Clip midi = Clip::new_midi("m", 25.0, 10.0, {});
  midi.fade_out = 0.2;
  t.clips.push_back(midi);
  Project cut = s.project;
  cut_clips_at(cut, 30.0);
  ASSERT_EQ(cut.tracks[0].clips.size(), 3u);  // the clip at 30 s is gone
  EXPECT_DOUBLE_EQ(cut.tracks[0].clips[0].length, 2.0);
  EXPECT_DOUBLE_EQ(cut.tracks[0].clips[0].fade_out, 0.005);
  EXPECT_NEAR(cut.tracks[0].clips[1].length, 0.003, 1e-9);
  EXPECT_NEAR(cut.tracks[0].clips[1].fade_out, 0.003, 1e-9);  // never longer than the clip
  EXPECT_DOUBLE_EQ(cut.tracks[0].clips[2].length, 5.0);
  EXPECT_DOUBLE_EQ(cut.tracks[0].clips[2].fade_out, 0.2);  // MIDI keeps its fades
  // Nothing reaches past the end: nothing changes.
  Project early = s.project;
  cut_clips_at(early, 50.0);
  EXPECT_EQ(early, s.project);
}

// A dry song: one track with a 2 s sine at -6 dBFS.
Song dry_song(std::vector<float>* source = nullptr) {
  Song s;
  std::vector<float> tone = sine(440.0, kRate, 96000, 0.5);
  if (source) *source = tone;
  Song::clip(s.track("Tone"), s.audio(tone), 0.0, 2.0);
  return s;
}

TEST(ExportRender, FixedAndAutomaticTailsGiveExactLengths) {
  TempDir dir;
  const Song s = dry_song();
  struct Case {
    json args;
    uint64_t frames;
    double tail_seconds;
  } cases[] = {
      {{{"tail", 3}}, 5 * 48000, 3.0},
      {{{"tail", "off"}}, 2 * 48000, 0.0},
      {json::object(), 2 * 48000, 0.0},  // auto on a dry song ends at the song end
      {{{"tail_max", 0}}, 2 * 48000, 0.0},
      {{{"start", 0.5}, {"end", 1.5}}, 48000, 0.0},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["path"] = (dir.path() / "mix.wav").string();
    args["bit_depth"] = 32;
    exporttest::Exported e = exporttest::export_song(s, "export_mix", args);
    ASSERT_TRUE(e.result.ok()) << c.args << ": " << e.result.error();
    EXPECT_EQ(read_audio(dir.path() / "mix.wav").frames(), c.frames) << c.args;
    EXPECT_DOUBLE_EQ((*e.result)["range"]["tail_seconds"].get<double>(), c.tail_seconds) << c.args;
    EXPECT_FALSE(e.result->contains("warnings")) << c.args;
    EXPECT_FALSE(std::filesystem::exists(part_path(dir.path() / "mix.wav")));
  }
}

TEST(ExportRender, AReverbTailEndsWhereItFallsBelowTheLevel) {
  TempDir dir;
  Song s;
  std::vector<float> burst = sine(1000.0, kRate, 48000, 0.5);
  for (size_t i = 24000; i < burst.size(); ++i) burst[i] = 0.0f;
  Track& t = s.track("Burst");
  Song::clip(t, s.audio(burst), 0.0, 1.0);
  t.chain.push_back(Song::device("reverb", {{"mix", 1.0}, {"size", 0.9}}));
  const std::string path = (dir.path() / "verb.wav").string();
  exporttest::Exported e =
      exporttest::export_song(s, "export_mix", {{"path", path}, {"bit_depth", 32}, {"tail_db", -60}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const DecodedAudio a = read_audio(path);
  const double duration = double(a.frames()) / kRate;
  EXPECT_GT(duration, 1.0);
  EXPECT_LE(duration, 16.0);
  EXPECT_NEAR((*e.result)["range"]["tail_seconds"].get<double>(), duration - 1.0, 0.0006);
  // The file ends 20 ms after the last frame at -60 dBFS: the last 20 ms stay
  // under it, the 20 ms before them reach it.
  const size_t n = a.frames(), w = 960;
  float end_peak = 0, before = 0;
  for (size_t i = n - w; i < n; ++i) end_peak = std::max({end_peak, std::fabs(a.channels[0][i]), std::fabs(a.channels[1][i])});
  for (size_t i = n - w - 1; i < n - w; ++i) before = std::max({before, std::fabs(a.channels[0][i]), std::fabs(a.channels[1][i])});
  EXPECT_LT(end_peak, 0.001f);
  EXPECT_GE(before, 0.001f);
  EXPECT_FALSE(e.result->contains("warnings"));
}

TEST(ExportRender, LoopAndClickPlayNoPartAndTheMixEqualsTheSource) {
  TempDir dir;
  std::vector<float> source;
  Song s = dry_song(&source);
  s.project.loop_enabled = true;
  s.project.loop_start = 0.0;
  s.project.loop_end = 0.5;
  s.project.metronome = true;
  const std::string path = (dir.path() / "mix.wav").string();
  exporttest::Exported e = exporttest::export_song(s, "export_mix", {{"path", path}, {"bit_depth", 32}, {"tail", "off"}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const DecodedAudio a = read_audio(path);
  ASSERT_EQ(a.frames(), source.size());
  double worst = 0;
  for (size_t i = 0; i < source.size(); ++i)
    worst = std::max({worst, std::fabs(double(a.channels[0][i]) - source[i]), std::fabs(double(a.channels[1][i]) - source[i])});
  EXPECT_LT(worst, 1e-6);
  EXPECT_EQ((*e.result)["master_chain"], true);
  EXPECT_EQ((*e.result)["files"][0]["path"], path);
  EXPECT_EQ((*e.result)["seconds"], 2.0);
}

TEST(ExportRender, WithoutTheMasterTheChainAndFaderAreLeftOut) {
  TempDir dir;
  std::vector<float> source;
  Song s = dry_song(&source);
  s.project.master.volume_db = -6.0;
  s.project.master.chain.push_back(Song::device("distortion", {{"drive", 1.0}}));
  const std::string path = (dir.path() / "raw.wav").string();
  exporttest::Exported raw =
      exporttest::export_song(s, "export_mix", {{"path", path}, {"bit_depth", 32}, {"master", false}, {"start", 0.00002}});
  ASSERT_TRUE(raw.result.ok()) << raw.result.error();
  EXPECT_EQ((*raw.result)["master_chain"], false);
  const DecodedAudio a = read_audio(path);
  ASSERT_EQ(a.frames(), source.size() - 1);  // from frame 1
  double worst = 0;
  for (size_t i = 0; i + 1 < source.size(); ++i) worst = std::max(worst, std::fabs(double(a.channels[0][i]) - source[i + 1]));
  EXPECT_LT(worst, 1e-6);
}

TEST(ExportRender, ARealtimeExportRunsAtPlaybackSpeedAndSaysSo) {
  TempDir dir;
  Song s;
  Song::clip(s.track("Short"), s.audio(sine(440.0, kRate, 24000, 0.3)), 0.0, 0.5);
  const auto t0 = std::chrono::steady_clock::now();
  Exported e = export_song(s, "export_mix", {{"path", (dir.path() / "rt.wav").string()}, {"realtime", true}, {"tail", "off"}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(490));
  EXPECT_EQ((*e.result)["realtime"], true);
  Exported offline = export_song(s, "export_mix", {{"path", (dir.path() / "rt.wav").string()}, {"tail", "off"}});
  EXPECT_FALSE(offline.result->contains("realtime"));
}

TEST(ExportRender, ACancelledRenderGivesTheCancelSentenceAndNoAudio) {
  const Song s = dry_song();
  RenderContext context;
  context.assets = s.assets;
  ExportJob job(1, "mix");
  job.cancel = true;
  Result<StereoAudio> r = render_session_copy(context, s.project, 0, TailPlan{false, 0, 96000, 0}, job, 0, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "export cancelled");
}

TEST(ExportRender, TheWatchStopsAnAutoTailAfterOneSecondOfQuiet) {
  ExportJob job(1, "mix");
  RenderWatch watch;
  watch.range_frames = 1000;
  watch.automatic = true;
  watch.threshold = 0.0001f;
  watch.quiet_needed = 48000;
  watch.job = &job;
  std::vector<float> loud(500, 0.5f), quiet(512, 0.0f);
  EXPECT_TRUE(watch.block(loud, loud));
  EXPECT_TRUE(watch.block(loud, loud));  // inside the range: never counted
  EXPECT_EQ(watch.last_loud, 0u);
  EXPECT_FLOAT_EQ(job.progress.load(), 1.0f);
  bool going = true;
  uint64_t blocks = 0;
  while (going) {
    going = watch.block(quiet, quiet);
    ++blocks;
  }
  EXPECT_EQ(blocks, (48000 + 511) / 512);  // the block in which the quiet run reaches a second
  EXPECT_EQ(watch.last_loud, 0u);
  // A NaN on one side counts as the other side.
  RenderWatch nan_watch = RenderWatch{};
  nan_watch.automatic = true;
  nan_watch.threshold = 0.1f;
  std::vector<float> l{0.5f}, r{NAN};
  nan_watch.block(l, r);
  EXPECT_EQ(nan_watch.last_loud, 1u);
  // Without an auto tail only a cancel stops.
  RenderWatch fixed;
  fixed.job = &job;
  EXPECT_TRUE(fixed.block(quiet, quiet));
  job.cancel = true;
  EXPECT_FALSE(fixed.block(quiet, quiet));
}

}  // namespace
}  // namespace vornell
