// Lookups on the engine state, rendered assets and the small routines.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <map>

#include "engine/core/paths.h"
#include "engine/runtime/lookups.h"
#include "engine/runtime/routines.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

Plugin device(std::string id, std::string type, std::string name) {
  Plugin p;
  p.id = std::move(id);
  p.type = std::move(type);
  p.name = std::move(name);
  return p;
}

Track track(std::string id, std::string name) {
  Track t = Track::create(TrackKind::instrument, std::move(name), 0);
  t.id = std::move(id);
  return t;
}

// A bass track (instrument Keys, MIDI effect Arp, chain EQ, EQ, Comp), an
// empty drums track, and a master chain with a limiter named "Master EQ".
EngineState sample_state() {
  EngineState state;
  state.project = Project::create("Song", 48000);
  Track bass = track("trk_bass22", "Bass");
  bass.instrument = device("fx_abc123", "velune", "Keys");
  bass.midi_fx = device("fx_arp222", "arp", "Arp");
  bass.chain = {device("fx_eq2222a", "eq", "EQ"), device("fx_eq2222b", "eq", "EQ"),
                device("fx_comp222", "compressor", "fx_eq2222b")};
  bass.clips.push_back(Clip::new_audio("a", "ast_x", 0, 1));
  bass.clips.back().id = "clip_one222";
  Track drums = track("trk_drum22", "Drums");
  drums.clips.push_back(Clip::new_audio("b", "ast_y", 0, 1));
  drums.clips.back().id = "clip_two222";
  state.project.tracks = {bass, drums};
  state.project.master.chain = {device("fx_lim2222", "limiter", "Master EQ")};
  return state;
}

TEST(FindPlugin, LooseDescriptions) {
  const EngineState state = sample_state();
  struct Case {
    std::string target;
    std::string device;
    std::string id;  // expected device id, or empty for an error
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Bass", "instrument", "fx_abc123", ""},
      {"bass", "INSTRUMENT", "fx_abc123", ""},
      {"trk_bass22", "fx_arp222", "fx_arp222", ""},
      {"Bass", "keys", "fx_abc123", ""},
      {"Bass", "VELUNE", "fx_abc123", ""},
      // Two devices named EQ: the first in list order.
      {"Bass", "eq", "fx_eq2222a", ""},
      // An exact id beats an earlier device whose name equals it.
      {"Bass", "fx_eq2222b", "fx_eq2222b", ""},
      {"master", "limiter", "fx_lim2222", ""},
      {"master", "master eq", "fx_lim2222", ""},
      // "Instrument" on the master falls through to the error.
      {"master", "Instrument", "", "no plugin 'Instrument' on master. There: Master EQ (fx_lim2222)"},
      {"Bass", "x", "",
       "no plugin 'x' on Bass. There: Keys (fx_abc123), Arp (fx_arp222), EQ (fx_eq2222a), EQ (fx_eq2222b), "
       "fx_eq2222b (fx_comp222)"},
      {"Drums", "eq", "", "no plugin 'eq' on Drums. There: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.device);
    Result<Plugin> found = find_plugin_on_target(state, c.target, c.device);
    if (c.id.empty()) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error(), c.error);
    } else {
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(found.value().id, c.id);
    }
  }
}

TEST(FindPlugin, CapitalMasterIsATrackName) {
  EngineState state = sample_state();
  // Without a track named Master the target resolves as a track and fails
  // with the track lookup's own text.
  Result<Plugin> missing = find_plugin_on_target(state, "Master", "limiter");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("no track 'Master'", 0), 0u) << missing.error();

  Track named = track("trk_mstr22", "Master");
  named.chain = {device("fx_sat2222", "saturator", "Sat")};
  state.project.tracks.push_back(named);
  Result<Plugin> found = find_plugin_on_target(state, "Master", "sat");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value().id, "fx_sat2222");
}

TEST(FindClip, ById) {
  EngineState state = sample_state();
  Result<const Clip*> found = find_clip(state, "clip_two222");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value()->name, "b");
  Result<Clip*> changeable = find_clip_mut(state, "clip_one222");
  ASSERT_TRUE(changeable.ok());
  changeable.value()->name = "renamed";
  EXPECT_EQ(state.project.tracks[0].clips[0].name, "renamed");
  Result<const Clip*> missing = find_clip(state, "CLIP_TWO222");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no clip 'CLIP_TWO222'");
}

TEST(AllPlugins, ProjectOrder) {
  const EngineState state = sample_state();
  std::vector<std::string> ids;
  for (const Plugin* p : all_plugins(state.project)) ids.push_back(p->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"fx_abc123", "fx_arp222", "fx_eq2222a", "fx_eq2222b",
                                           "fx_comp222", "fx_lim2222"}));
}

TEST(RenderedAsset, StemKeepsLettersDigitsAndDashes) {
  struct Case {
    std::string name, stem;
  };
  const std::vector<Case> cases = {
      {"Vox take 1/2", "Vox_take_1_2"},
      {"Café-Señor", "Café-Señor"},
      {"a.b:c", "a_b_c"},
      {"", ""},
      {"\xff" "x", "_x"},
      {"-rf", "_rf"},
      {"--a-b", "_-a-b"},
      {std::string(300, 'a'), std::string(128, 'a')},
      {std::string(127, 'a') + "é", std::string(127, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(rendered_asset_stem(c.name), c.stem) << c.name;
}

TEST(RenderedAsset, WritesRegistersAndCaches) {
  testing_support::TempDir dir;
  EngineState state = sample_state();
  state.sample_rate = 44100;
  const std::vector<std::vector<float>> audio = {{0.0f, 0.5f, -0.5f, 0.25f}, {1.0f, 0.0f, 0.0f, -1.0f}};
  Result<std::string> id = add_rendered_asset(state, "Vox take 1/2", audio, dir.path().string());
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id.value().rfind("ast_", 0), 0u);
  const auto file = dir.path() / ("Vox_take_1_2_" + id.value() + ".wav");
  ASSERT_TRUE(std::filesystem::exists(file));

  const Asset& asset = state.project.assets.at(id.value());
  EXPECT_EQ(asset.name, "Vox take 1/2");
  EXPECT_EQ(asset.path, file.string());
  EXPECT_EQ(asset.channels, 2u);
  EXPECT_EQ(asset.frames, 4u);
  EXPECT_DOUBLE_EQ(asset.sample_rate, 44100.0);
  EXPECT_DOUBLE_EQ(asset.duration, 4.0 / 44100.0);
  ASSERT_TRUE(state.asset_cache.count(id.value()));
  EXPECT_EQ(state.asset_cache.at(id.value())->channels, audio);

  // The file holds the same samples as 32-bit float at the engine rate.
  SF_INFO info{};
  SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  std::vector<float> frames(8);
  EXPECT_EQ(sf_readf_float(in, frames.data(), 4), 4);
  sf_close(in);
  EXPECT_EQ(frames, (std::vector<float>{0.0f, 1.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.25f, -1.0f}));
}

TEST(RenderedAsset, WriteFailureRegistersNothing) {
  testing_support::TempDir dir;
  EngineState state = sample_state();
  const auto blocked = dir.path() / "file";
  std::ofstream(blocked) << "x";
  const auto assets_before = state.project.assets;
  Result<std::string> id = add_rendered_asset(state, "x", {{0.0f}}, (blocked / "audio").string());
  EXPECT_FALSE(id.ok());
  EXPECT_EQ(state.project.assets, assets_before);
  EXPECT_TRUE(state.asset_cache.empty());
}

TEST(FolderPaths, Normalize) {
  const std::string home = home_dir().string();
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"/a/b/", "/a/b"},
      {"C:\\Songs\\\\", "C:\\Songs"},
      {"/a/b/\\/", "/a/b"},
      {"~/Songs/", (std::filesystem::path(home) / "Songs").string()},
      {"~", "~"},
      {"~user/x", "~user/x"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_folder_path(c.in), c.out) << c.in;
}

TEST(Routines, SliceAndExtract) {
  const std::vector<std::vector<float>> planar = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  EXPECT_EQ(slice_channels(planar, 1, 3), (std::vector<std::vector<float>>{{2, 3}, {6, 7}}));
  EXPECT_EQ(slice_channels(planar, 2, 2), (std::vector<std::vector<float>>{{}, {}}));

  const std::vector<float> stereo = {10, 20, 11, 21, 12, 22};  // l0 r0 l1 r1 l2 r2
  EXPECT_EQ(extract_channel(stereo, 2, 1, 1, 3), (std::vector<float>{21, 22}));
  EXPECT_EQ(extract_channel(stereo, 2, 0, 0, 3), (std::vector<float>{10, 11, 12}));
  EXPECT_TRUE(extract_channel(stereo, 2, 0, 2, 2).empty());
  EXPECT_TRUE(extract_channel(stereo, 2, 0, 3, 1).empty());
}

TEST(Routines, OrderTracksAsProject) {
  Project project = Project::create("p", 48000);
  project.tracks = {track("trk_a22222", "A"), track("trk_b22222", "B"), track("trk_c22222", "C")};
  std::vector<Track> copies = {track("trk_gone22", "Gone"), track("trk_c22222", "C"),
                               track("trk_gone33", "Gone2"), track("trk_a22222", "A")};
  std::vector<std::string> ids;
  for (const Track& t : order_tracks_as_project(copies, project)) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"trk_a22222", "trk_c22222", "trk_gone22", "trk_gone33"}));
}

TEST(Routines, ChangedParams) {
  const std::vector<ParamDefault> rows = {{"cutoff", 0.5}, {"res", 0.0}, {"drive", 1.0}, {"mix", 1.0}};
  const std::map<std::string, double> values = {
      {"cutoff", 0.5000000001}, {"res", 0.000001}, {"mix", 0.25}, {"unlisted", 3.0}};
  auto changed = changed_params(rows, values);
  EXPECT_EQ(changed, (std::vector<std::pair<std::string, double>>{{"res", 0.000001}, {"mix", 0.25}}));
  const std::map<std::string, double> moved = {{"cutoff", 0.500001}};
  EXPECT_EQ(changed_params(rows, moved).size(), 1u);
}

}  // namespace
}  // namespace vornell
