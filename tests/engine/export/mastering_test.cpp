// Mastering to loudness targets: one mix render, one file per target at its
// loudness (checked with libebur128) under its true-peak ceiling; the
// session's own limiter and fader untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "ebur128_reference.h"
#include "engine/analysis/loudness_stats.h"
#include "engine/assets/wav_writer.h"
#include "engine_fixture.h"
#include "render_support.h"

namespace vornell {
namespace {

using namespace exporttest;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kRate = 48000.0;

// Chords with a pulsing envelope and some noise: peaks well above the average.
std::vector<float> music(double seconds, double level) {
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<float> out(n);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double env = 0.3 + 0.7 * std::pow(std::fabs(std::sin(M_PI * 2.0 * t)), 4.0);
    const double x = std::sin(2 * M_PI * 110 * t) + 0.6 * std::sin(2 * M_PI * 277 * t) +
                     0.4 * std::sin(2 * M_PI * 1330 * t) + 0.1 * noise(rng);
    out[i] = static_cast<float>(level * env * x / 2.1);
  }
  return out;
}

Song mastering_song(const std::vector<float>& samples) {
  Song s;
  Song::clip(s.track("Mix"), s.audio(samples), 0.0, double(samples.size()) / kRate);
  return s;
}

TEST(ExportTargets, ThreeTargetsFromOneRender) {
  TempDir dir;
  const Song s = mastering_song(music(8.0, 0.5));
  exporttest::Exported e = exporttest::export_song(
      s, "export_targets",
      {{"dir", dir.path().string()}, {"name", "Song"}, {"targets", {"streaming", "loud", "archive"}}, {"tail", "off"}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const json& r = *e.result;
  ASSERT_EQ(r["files"].size(), 3u);
  EXPECT_EQ(r["files"][0]["file"], "Song - streaming.wav");
  EXPECT_EQ(r["files"][1]["file"], "Song - loud.wav");
  EXPECT_EQ(r["files"][2]["file"], "Song - archive.wav");
  EXPECT_EQ(r["files"][0]["target"], "streaming");
  EXPECT_EQ(r["files"][2]["level"], "the mix's own level");
  EXPECT_EQ(r["limiter"], "a default limiter after the master chain, on a copy");
  EXPECT_EQ(r["session"], "unchanged");
  EXPECT_EQ(r["all_within_tolerance"], true);
  EXPECT_FALSE(r["files"][0].contains("note"));

  const DecodedAudio streaming = read_audio(dir.path() / "Song - streaming.wav");
  testing::Ebur128 ref(48000);
  ref.add(streaming.channels[0], streaming.channels[1]);
  EXPECT_NEAR(ref.integrated(), -14.0, 0.5);
  const float peak = std::max(true_peak(streaming.channels[0]), true_peak(streaming.channels[1]));
  EXPECT_LE(20.0 * std::log10(peak), -0.995);
  const DecodedAudio loud = read_audio(dir.path() / "Song - loud.wav");
  testing::Ebur128 ref_loud(48000);
  ref_loud.add(loud.channels[0], loud.channels[1]);
  EXPECT_NEAR(ref_loud.integrated(), -9.0, 0.5);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(ExportTargets, MasterFaderReachesTheMasteringAndSilenceFails) {
  TempDir dir;
  const std::vector<float> source = music(2.0, 0.2);
  Song s = mastering_song(source);
  s.project.master.volume_db = -3.0;
  exporttest::Exported e = exporttest::export_song(
      s, "export_targets",
      {{"dir", dir.path().string()}, {"name", "Song"}, {"tail", "off"},
       {"targets", {{{"name", "plain"}, {"bit_depth", 32}}}}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const DecodedAudio a = read_audio(dir.path() / "Song - plain.wav");
  ASSERT_EQ(a.frames(), source.size());
  const double g = std::pow(10.0, -3.0 / 20.0);
  double worst = 0;
  for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::fabs(a.channels[0][i] - g * source[i]));
  EXPECT_LT(worst, 1e-6);

  Song silent = mastering_song(std::vector<float>(96000, 0.0f));
  const fs::path quiet = dir.path() / "quiet";
  exporttest::Exported q = exporttest::export_song(
      silent, "export_targets",
      {{"dir", quiet.string()}, {"name", "Song"}, {"targets", {"streaming", "archive"}}, {"tail", "off"}});
  ASSERT_FALSE(q.result.ok());
  EXPECT_EQ(q.result.error(), "the mix is silent in this range");
  EXPECT_TRUE(!fs::exists(quiet) || fs::is_empty(quiet));
}

TEST(ExportTargets, AStartGainOnTargetNeedsOnePass) {
  TempDir dir;
  const std::vector<float> source = music(6.0, 0.3);  // peaks far below the ceiling
  const double own = integrated_loudness(source, source, 48000.0f).integrated_lufs;
  const double goal = std::round(own * 100.0) / 100.0;
  exporttest::Exported e = exporttest::export_song(
      mastering_song(source), "export_targets",
      {{"dir", dir.path().string()}, {"name", "Song"}, {"tail", "off"},
       {"targets", {{{"name", "even"}, {"lufs", goal}, {"ceiling_db", -1}}}}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const json& f = (*e.result)["files"][0];
  EXPECT_EQ(f["passes"], 1);
  EXPECT_EQ(f["within_tolerance"], true);
  EXPECT_FALSE(f.contains("note"));
  EXPECT_EQ(f["limiter_gain_db"], 0.0);
  EXPECT_EQ(f["limiter_ceiling_db"], -1.0);
  EXPECT_EQ(f["target"], "even");
}

TEST(ExportTargets, LimiterPassKeepsLengthAndAppliesItsPostGain) {
  StereoAudio in{sine(1000, kRate, 100, 0.1), sine(1000, kRate, 100, 0.1)};
  const std::map<std::string, double> params{{"release_ms", 120.0}};
  StereoAudio out = limiter_pass(in, kRate, params, 0.0, -1.0, 1.0f);
  EXPECT_EQ(out.left.size(), 100u);
  EXPECT_EQ(out.right.size(), 100u);
  StereoAudio longer{sine(1000, kRate, 4800, 0.1), sine(1000, kRate, 4800, 0.1)};
  StereoAudio unity = limiter_pass(longer, kRate, params, 0.0, -1.0, 1.0f);
  StereoAudio half = limiter_pass(longer, kRate, params, 0.0, -1.0, 0.5f);
  for (size_t i = 0; i < 4800; ++i) {
    ASSERT_FLOAT_EQ(half.left[i], 0.5f * unity.left[i]) << i;
  }
  // Far under the ceiling the limiter is transparent and lined up.
  for (size_t i = 0; i < 4800; ++i) ASSERT_NEAR(unity.left[i], longer.left[i], 1e-6) << i;
  StereoAudio scaled = scaled_copy(longer, 0.25f);
  EXPECT_FLOAT_EQ(scaled.right[17], 0.25f * longer.right[17]);
}

class ExportTargetsSession : public testing_support::EngineCommandTest {};

TEST_F(ExportTargetsSession, TheSessionLimiterIsSetPerTargetOnACopy) {
  const fs::path wav = dir() / "music.wav";
  const std::vector<float> m = music(6.0, 0.4);
  ASSERT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{m, m}, 48000.0, 32).ok());
  ok("clip_import", {{"path", wav.string()}, {"track", json()}});
  ok("fx_add", {{"target", "master"}, {"type", "limiter"}, {"params", {{"ceiling_db", -2.0}}}});
  ok("master_set", {{"volume_db", -3.0}});
  const json before = ok("project_get");
  const fs::path out = dir() / "targets";
  json running = ok("export_targets", {{"dir", out.string()}, {"name", "Song"}, {"background", true},
                                       {"targets", {"streaming", "loud", "archive"}}, {"tail", "off"}});
  EXPECT_EQ(running["kind"], "targets");
  std::set<long> seen;  // mastering progress in thousandths
  json status;
  for (int i = 0; i < 6000; ++i) {
    status = ok("export_status");
    const double p = status["progress"].get<double>();
    if (status["state"] == "running" && p >= 0.55) seen.insert(std::lround(p * 1000));
    if (status["state"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(status["state"], "done") << status.dump();
  for (long p : seen) EXPECT_TRUE(p == 550 || p == 700 || p == 850 || p == 1000) << p;
  EXPECT_TRUE(seen.count(550));
  const json& r = status["result"];
  EXPECT_EQ(r["limiter"], "the session's master limiter, set per target on a copy");
  EXPECT_EQ(r["session"], "unchanged");
  EXPECT_EQ(ok("project_get"), before);
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(ExportTargets, TheSessionLimiterIsTakenOnlyWhenNothingAutomatesIt) {
  exporttest::TempDir dir;
  struct Case {
    const char* lane;  // nullptr: no automation
    bool sidechain;
    const char* limiter;
  } cases[] = {
      {nullptr, false, "the session's master limiter, set per target on a copy"},
      {"fx:LIMITER:ceiling_db", false, "a default limiter after the master chain, on a copy"},
      {"volume", false, "a default limiter after the master chain, on a copy"},
      {"fx:other:gain", false, "the session's master limiter, set per target on a copy"},
      {nullptr, true, "a default limiter after the master chain, on a copy"},
  };
  for (const Case& c : cases) {
    exporttest::Song s;
    exporttest::Song::clip(s.track("Mix"), s.audio(exporttest::sine(440, 48000.0, 48000, 0.3)), 0.0, 1.0);
    Plugin limiter = exporttest::Song::device("limiter");
    if (c.sidechain) limiter.sidechain = SideKey{s.project.tracks[0].id, false};
    if (c.lane) {
      std::string target = c.lane;
      if (auto at = target.find("LIMITER"); at != std::string::npos) target.replace(at, 7, limiter.id);
      Lane lane;
      lane.param = target;
      lane.points = {Point{0.0, 0.5}};
      s.project.master.automation.lanes.push_back(lane);
    }
    s.project.master.chain.push_back(limiter);
    exporttest::Exported e = exporttest::export_song(
        s, "export_targets", {{"dir", dir.path().string()}, {"targets", {"archive"}}, {"tail", "off"}});
    ASSERT_TRUE(e.result.ok()) << e.result.error();
    EXPECT_EQ((*e.result)["limiter"], c.limiter) << (c.lane ? c.lane : "") << c.sidechain;
  }
}

}  // namespace
}  // namespace vornell
