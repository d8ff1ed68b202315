// Stems: which tracks become stems and why others are skipped, file names in
// track order, and stem sets that add up to the mix (summed by sox).
#include <gtest/gtest.h>

#include <cmath>

#include "render_support.h"

namespace vornell {
namespace {

using namespace exporttest;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kRate = 48000.0;

// Drums -> Drum Bus, Vocal with a send to Reverb, Click (to the monitor),
// muted Guitar, then the buses Drum Bus and Reverb.
Song band() {
  Song s;
  Track& drums = s.track("Drums");
  Song::clip(drums, s.audio(sine(110.0, kRate, 96000, 0.4)), 0.0, 2.0);
  Track& vocal = s.track("Vocal");
  Song::clip(vocal, s.audio(sine(660.0, kRate, 72000, 0.3)), 0.25, 1.5);
  vocal.sends.push_back(TrackSend{"", -3.0});
  Track& click = s.track("Click", TrackKind::instrument);
  click.instrument = Song::device("click");
  click.output = "monitor";
  Track& guitar = s.track("Guitar");
  guitar.mute = true;
  Song::clip(guitar, s.audio(sine(330.0, kRate, 48000, 0.3)), 0.0, 1.0);
  Track& drum_bus = s.track("Drum Bus", TrackKind::bus);
  drum_bus.chain.push_back(Song::device("eq"));
  drum_bus.volume_db = -2.0;
  Track& reverb = s.track("Reverb", TrackKind::bus);
  reverb.chain.push_back(Song::device("delay", {{"mix", 1.0}, {"time_ms", 120.0}, {"feedback", 0.5}}));
  s.find("Drums").output = s.find("Drum Bus").id;
  s.find("Vocal").sends[0].bus = s.find("Reverb").id;
  return s;
}

std::vector<std::string> names_of(const json& files) {
  std::vector<std::string> out;
  for (const json& f : files) out.push_back(f["file"]);
  return out;
}

// The largest difference between the stems summed at unity by sox and the mix.
double sum_error(const json& files, const fs::path& mix, const fs::path& folder) {
  std::vector<std::string> args{"sox", "-m"};
  for (const json& f : files) {
    args.push_back("-v");
    args.push_back("1");
    args.push_back(f["path"]);
  }
  if (files.size() == 1) args.erase(args.begin() + 1);  // sox mixes two or more
  const fs::path sum = folder / "sum.wav";
  for (const char* a : {"-b", "32", "-e", "floating-point"}) args.push_back(a);
  args.push_back(sum.string());
  exporttest::Ran ran = exporttest::run(args);
  EXPECT_EQ(ran.status, 0) << ran.out;
  const DecodedAudio a = read_audio(sum), b = read_audio(mix);
  EXPECT_EQ(a.frames(), b.frames());
  double worst = 0;
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < std::min(a.frames(), b.frames()); ++i)
      worst = std::max(worst, std::fabs(double(a.channels[c][i]) - b.channels[c][i]));
  return worst;
}

TEST(ExportStems, TracksModeChoosesAudibleTracksAndSumsToTheRawMix) {
  TempDir dir;
  const Song s = band();
  exporttest::Exported e =
      exporttest::export_song(s, "export_stems", {{"dir", dir.path().string()}, {"bit_depth", 32}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const json& r = *e.result;
  EXPECT_EQ(names_of(r["files"]), (std::vector<std::string>{"01 Drums.wav", "02 Vocal.wav"}));
  EXPECT_EQ(r["files"][0]["kind"], "track with its bus and sends");
  EXPECT_EQ(r["files"][1]["track"], "Vocal");
  EXPECT_EQ(r["skipped"], json::parse(R"J([{"track":"Click","why":"click track (pass click: true to export it as a stem)"},
      {"track":"Guitar","why":"muted (name it in `tracks` to export it anyway)"}])J"));
  EXPECT_EQ(r["sum"]["sums_to_mix"], true);
  EXPECT_EQ(r["master_chain"], false);
  // Every stem is as long as the range plus the one measured tail.
  const double tail = r["range"]["tail_seconds"].get<double>();
  EXPECT_GT(tail, 0.1);
  for (const json& f : r["files"]) EXPECT_EQ(f["duration"], r["duration"]);
  EXPECT_EQ(read_audio(r["files"][0]["path"].get<std::string>()).frames(),
            read_audio(r["files"][1]["path"].get<std::string>()).frames());

  const fs::path mix = dir.path() / "mix.wav";
  ASSERT_TRUE(exporttest::export_song(s, "export_mix", {{"path", mix.string()}, {"bit_depth", 32}, {"master", false}}).result.ok());
  EXPECT_LE(sum_error(r["files"], mix, dir.path()), 1e-5);
}

TEST(ExportStems, BusesModeGivesDirectAndBusStemsThatAddUp) {
  TempDir dir;
  Song s = band();
  s.project.master.chain.push_back(Song::device("limiter"));  // left out: master is false
  exporttest::Exported e = exporttest::export_song(
      s, "export_stems", {{"dir", dir.path().string()}, {"bit_depth", 32}, {"stems", "buses"}, {"tail", 1}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  const json& r = *e.result;
  EXPECT_EQ(names_of(r["files"]), (std::vector<std::string>{"02 Vocal.wav", "05 Drum Bus.wav", "06 Reverb.wav"}));
  EXPECT_EQ(r["files"][0]["kind"], "track, direct to master (sends are in the bus stems)");
  EXPECT_EQ(r["files"][1]["kind"], "bus");
  EXPECT_EQ(r["skipped"].size(), 2u);
  EXPECT_EQ(r["sum"]["sums_to_mix"], true);
  const fs::path mix = dir.path() / "mix.wav";
  ASSERT_TRUE(exporttest::export_song(s, "export_mix", {{"path", mix.string()}, {"bit_depth", 32}, {"master", false}, {"tail", 1}}).result.ok());
  EXPECT_LE(sum_error(r["files"], mix, dir.path()), 1e-5);
}

TEST(ExportStems, NamedMutedTracksPrefixesAndNothingToExport) {
  TempDir dir;
  Song s = band();
  const std::string guitar = s.find("Guitar").id;
  exporttest::Exported e = exporttest::export_song(
      s, "export_stems", {{"dir", dir.path().string()}, {"tracks", {"Guitar"}}, {"prefix", "Song"}, {"tail", "off"}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  EXPECT_EQ(names_of((*e.result)["files"]), (std::vector<std::string>{"Song 04 Guitar.wav"}));
  EXPECT_EQ((*e.result)["sum"], json::parse(R"({"note":"a selection of tracks","sums_to_mix":null})"));
  // The named muted track sounds in its stem.
  const DecodedAudio a = read_audio(dir.path() / "Song 04 Guitar.wav");
  EXPECT_NEAR(*std::max_element(a.channels[0].begin(), a.channels[0].end()), 0.3, 0.01);

  Song quiet;
  Song::clip(quiet.track("Only"), quiet.audio(sine(100, kRate, 4800, 0.1)), 0.0, 0.1).muted = false;
  quiet.project.tracks[0].mute = true;
  EXPECT_EQ(exporttest::export_song(quiet, "export_stems", {{"dir", dir.path().string()}}).result.error(),
            "there is nothing to export as stems (no audible tracks with clips)");

  // Through the master chain the stems no longer add up.
  exporttest::Exported mastered = exporttest::export_song(
      s, "export_stems", {{"dir", (dir.path() / "m").string()}, {"master", true}, {"tail", "off"}});
  ASSERT_TRUE(mastered.result.ok()) << mastered.result.error();
  EXPECT_EQ((*mastered.result)["sum"]["sums_to_mix"], false);
  EXPECT_EQ((*mastered.result)["sum"]["note"],
            "the stems went through the master chain separately, so they do not add up to the mastered mix");
  EXPECT_EQ((*mastered.result)["master_chain"], true);
}

TEST(ExportStems, ASoloLeavesBusesAndAMonitorTrackNamedGoesToTheMaster) {
  TempDir dir;
  Song s = band();
  s.find("Vocal").solo = true;
  exporttest::Exported solo = exporttest::export_song(s, "export_stems", {{"dir", dir.path().string()}, {"tail", "off"}});
  ASSERT_TRUE(solo.result.ok()) << solo.result.error();
  EXPECT_EQ(names_of((*solo.result)["files"]), (std::vector<std::string>{"02 Vocal.wav"}));
  EXPECT_EQ((*solo.result)["skipped"][0]["why"], "muted (name it in `tracks` to export it anyway)");
  EXPECT_EQ((*solo.result)["skipped"][0]["track"], "Drums");

  Song monitored = band();
  monitored.find("Vocal").output = "out 3-4";
  monitored.find("Vocal").sends.clear();
  const fs::path folder = dir.path() / "monitor";
  exporttest::Exported named = exporttest::export_song(
      monitored, "export_stems", {{"dir", folder.string()}, {"tracks", {"Vocal"}}, {"tail", "off"}, {"bit_depth", 32}});
  ASSERT_TRUE(named.result.ok()) << named.result.error();
  const DecodedAudio a = read_audio(folder / "02 Vocal.wav");
  EXPECT_NEAR(*std::max_element(a.channels[0].begin(), a.channels[0].end()), 0.3, 0.01);
}

TEST(ExportStems, BusesWithDynamicsAreNamedAndBreakTheSum) {
  TempDir dir;
  Song s = band();
  s.find("Drum Bus").chain.push_back(Song::device("compressor"));
  exporttest::Exported e = exporttest::export_song(s, "export_stems", {{"dir", dir.path().string()}, {"tail", "off"}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  EXPECT_EQ((*e.result)["sum"]["sums_to_mix"], false);
  EXPECT_EQ((*e.result)["sum"]["note"],
            "Drum Bus carries dynamics or saturation, which reacts to each stem on its own \u2014 use stems \"buses\" "
            "for a set that adds up exactly");
  exporttest::Exported b =
      exporttest::export_song(s, "export_stems", {{"dir", dir.path().string()}, {"tail", "off"}, {"stems", "buses"}});
  ASSERT_TRUE(b.result.ok());
  EXPECT_EQ((*b.result)["sum"]["sums_to_mix"], true);

  Track bus = Track::create(TrackKind::bus, "B", 0);
  Plugin comp = Song::device("compressor");
  comp.bypass = true;
  bus.chain = {comp, Song::device("eq")};
  EXPECT_FALSE(bus_has_dynamics(bus));
  bus.chain[0].bypass = false;
  EXPECT_TRUE(bus_has_dynamics(bus));
  Plugin hosted = Song::device("reverb");
  hosted.kind = PluginKind::external;
  bus.chain = {hosted};
  EXPECT_TRUE(bus_has_dynamics(bus));
  bus.kind = TrackKind::audio;
  bus.chain = {Song::device("limiter")};
  EXPECT_FALSE(bus_has_dynamics(bus));
}

TEST(ExportStems, ADuckingCompressorHearsItsKeyInTheStem) {
  TempDir dir;
  Song s;
  std::vector<float> kick(96000, 0.0f);
  for (size_t beat = 0; beat < 4; ++beat)
    for (size_t i = 0; i < 4800; ++i) kick[beat * 24000 + i] = 0.8f * std::sin(2 * M_PI * 60 * double(i) / kRate);
  Song::clip(s.track("Kick"), s.audio(kick), 0.0, 2.0);
  Track& bass = s.track("Bass");
  Song::clip(bass, s.audio(sine(80.0, kRate, 96000, 0.4)), 0.0, 2.0);
  Plugin duck = Song::device("compressor", {{"threshold_db", -40.0}, {"ratio", 10.0}});
  duck.sidechain = SideKey{s.find("Kick").id, false};
  s.find("Bass").chain.push_back(duck);
  exporttest::Exported e =
      exporttest::export_song(s, "export_stems", {{"dir", dir.path().string()}, {"bit_depth", 32}, {"tail", "off"}});
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  EXPECT_EQ(names_of((*e.result)["files"]), (std::vector<std::string>{"01 Kick.wav", "02 Bass.wav"}));
  const fs::path mix = dir.path() / "mix.wav";
  ASSERT_TRUE(exporttest::export_song(s, "export_mix", {{"path", mix.string()}, {"bit_depth", 32}, {"master", false}, {"tail", "off"}}).result.ok());
  EXPECT_LE(sum_error((*e.result)["files"], mix, dir.path()), 1e-5);
  // The ducking really happened: the bass stem is quieter under the kicks.
  const DecodedAudio b = read_audio(dir.path() / "02 Bass.wav");
  float under = 0, between = 0;
  for (size_t i = 2000; i < 4000; ++i) under = std::max(under, std::fabs(b.channels[0][i]));
  for (size_t i = 18000; i < 23000; ++i) between = std::max(between, std::fabs(b.channels[0][i]));
  EXPECT_LT(under, between * 0.7f);
}

}  // namespace
}  // namespace vornell
