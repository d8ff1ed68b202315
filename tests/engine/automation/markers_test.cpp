// Markers and sections: the marker commands, section references in time
// arguments, and sections read from an arrangement of real WAV files.
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/assets/asset_cache.h"
#include "engine/automation/sections.h"
#include "engine/tempo/time_args.h"
#include "fixture.h"

namespace vornell {
namespace {

using nlohmann::json;

Project song_with_clip_to(double end) {
  Project p;
  p.bpm = 120;
  p.time_sig = {4, 4};
  Track t = Track::create(TrackKind::instrument, "Keys", 0);
  t.clips.push_back(Clip::new_midi("Pad", 0, end, {}));
  p.tracks.push_back(t);
  return p;
}

class MarkerCommands : public test::EngineTest {};

// One track alone for bars 1-8 ("Intro"), then a second equal one joins at
// bar 9 ("Chorus"): two equal sines add 3 dB of power.
void expect_intro_then_chorus(const std::vector<NamedSection>& sections) {
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "Intro");
  EXPECT_EQ(sections[0].section.bar, 0);
  EXPECT_EQ(sections[0].section.bars, 8);
  EXPECT_EQ(sections[0].section.tracks_playing, 1);
  EXPECT_EQ(sections[1].name, "Chorus");
  EXPECT_EQ(sections[1].section.bar, 8);
  EXPECT_EQ(sections[1].section.tracks_playing, 2);
  EXPECT_NEAR(sections[1].section.energy_db - sections[0].section.energy_db, 10 * std::log10(2.0), 0.05);
}

TEST_F(MarkerCommands, AddedMarkersEndTheirNeighboursSections) {
  load(song_with_clip_to(100));
  json chorus = ok("marker_add", {{"name", "Chorus"}, {"time", "bar 17"}});
  EXPECT_EQ(chorus["time"], 32.0);
  EXPECT_EQ(chorus["end"], 100.0);
  EXPECT_EQ(chorus["at"], "bar 17");
  EXPECT_EQ(chorus["bars"], 34.0);
  EXPECT_EQ(chorus["region"], false);
  ok("marker_add", {{"name", "Bridge"}, {"time", "bar 25"}});
  json list = ok("marker_list");
  ASSERT_EQ(list["markers"].size(), 2u);
  EXPECT_EQ(list["markers"][0]["end"], 48.0);
  EXPECT_EQ(list["markers"][0]["bars"], 8.0);
  EXPECT_EQ(list["bar_seconds"], 2.0);
  EXPECT_EQ(list["song_end"], 100.0);
  EXPECT_EQ(undo_depth(), 2u);

  // A change of nothing makes no undo step; a removal by name does.
  ok("marker_set", {{"marker", "bridge"}});
  EXPECT_EQ(undo_depth(), 2u);
  EXPECT_EQ(ok("marker_remove", {{"marker", "bridge"}}), (json{{"removed", 1}}));
  EXPECT_EQ(error("marker_remove", {{"all", false}}), "which marker? Give 'marker' (id or name) or all=true");
}

TEST_F(MarkerCommands, SectionReferencesPickByOrdinalAndListTheMarkers) {
  Project p = song_with_clip_to(100);
  for (auto [name, t] : std::vector<std::pair<const char*, double>>{{"Intro", 0}, {"Chorus", 30}, {"Verse", 45}, {"Chorus", 60}}) {
    Marker m;
    m.id = new_id("mk");
    m.name = name;
    m.time = t;
    p.markers.push_back(m);
  }
  const std::string list = "Markers: Intro (0.0s), Chorus (30.0s), Verse (45.0s), Chorus (60.0s)";
  auto several = time_range_args(p, {{"section", "chorus"}});
  ASSERT_FALSE(several.ok());
  EXPECT_EQ(several.error(), "there are 2 sections called 'chorus' \u2014 say which (\"first chorus\", \"last chorus\", "
                             "\"chorus 2\"). " + list);
  auto only = time_range_args(p, {{"section", "chorus 3"}});
  ASSERT_FALSE(only.ok());
  EXPECT_EQ(only.error(), "there are only 2 sections called 'chorus'. " + list);
  auto first_end = parse_time(p, "first chorus end");
  ASSERT_TRUE(first_end.ok());
  EXPECT_EQ(*first_end, 45.0);
  auto last = time_range_args(p, {{"section", "the last chorus"}});
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(**last, (std::pair<double, double>(60.0, 100.0)));
  auto ordered = time_range_args(p, {{"start", "bar 9"}, {"end", "bar 5"}});
  ASSERT_TRUE(ordered.ok());
  EXPECT_EQ(**ordered, (std::pair<double, double>(8.0, 16.0)));
  EXPECT_EQ(time_range_args(p, {{"start", true}}).error(), "a time must be seconds or text like \"bar 17\"");
  auto id = resolve_marker_id(p, "verse");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, p.markers[2].id);
}

// Writes a stereo 32-bit float WAV through sox: `lead` seconds of silence,
// then a 220 Hz sine at half scale until `length` seconds.
std::string sine_wav(const std::filesystem::path& dir, const std::string& name, double length, double lead) {
  std::string path = (dir / (name + ".wav")).string();
  std::string cmd = "sox -q -n -r 48000 -c 2 -b 32 -e floating-point '" + path + "' synth " +
                    std::to_string(length - lead) + " sine 220 vol 0.5 pad " + std::to_string(lead) + " 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return path;
}

SharedAudio read_wav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  auto audio = std::make_shared<DecodedAudio>();
  audio->sample_rate = info.samplerate;
  audio->channels.assign(static_cast<std::size_t>(info.channels), std::vector<float>(static_cast<std::size_t>(info.frames)));
  for (sf_count_t i = 0; i < info.frames; ++i)
    for (int c = 0; c < info.channels; ++c)
      audio->channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i * info.channels + c)];
  return audio;
}

TEST_F(MarkerCommands, SectionsOfASixteenBarSongFromItsAudio) {
  // 16 bars of 2 s: A plays bars 1–16, B comes in at bar 9 (16 s).
  Project p;
  p.bpm = 120;
  p.time_sig = {4, 4};
  AssetCache cache;
  for (auto [name, from] : std::vector<std::pair<std::string, double>>{{"A", 0.0}, {"B", 16.0}}) {
    std::string path = sine_wav(dir(), name, 32.0, from);
    Track t = Track::create(TrackKind::audio, name, 0);
    Clip c = Clip::new_audio(name, "ast_" + name, 0.0, 32.0);
    t.clips.push_back(c);
    p.tracks.push_back(t);
    cache["ast_" + name] = read_wav(path);
  }
  for (int min_bars : {2, 4, 8}) {
    SCOPED_TRACE(min_bars);
    expect_intro_then_chorus(suggest_sections(p, cache, 48000.0, min_bars));
  }

  load(p);
  {
    EngineLock guard = lock_project(*engine);
    guard->asset_cache = cache;
  }
  json r = ok("sections_suggest", {{"apply", true}});
  EXPECT_EQ(r["applied"], true);
  EXPECT_EQ(r["sections"][1]["bar"], 9);
  EXPECT_EQ(project().markers.size(), 2u);
  EXPECT_EQ(undo_depth(), 1u);
  ok("undo");
  EXPECT_TRUE(project().markers.empty());
  load(Project{});
  EXPECT_EQ(error("sections_suggest", json::object()), "the project is empty");
}

TEST_F(MarkerCommands, OneAssetOnTwoTracksIsReadAtEachClipsOwnOffset) {
  // One 48 s file, silent for 16 s: track A starts its clip 16 s into it and
  // sounds throughout, track B plays it from the top and comes in at bar 9.
  // Both clips together read more frames than one thread takes alone.
  Project p;
  p.bpm = 120;
  p.time_sig = {4, 4};
  AssetCache cache;
  cache["ast_shared"] = read_wav(sine_wav(dir(), "shared", 48.0, 16.0));
  for (auto [name, offset] : std::vector<std::pair<std::string, double>>{{"A", 16.0}, {"B", 0.0}}) {
    Track t = Track::create(TrackKind::audio, name, 0);
    Clip c = Clip::new_audio(name, "ast_shared", 0.0, 32.0);
    c.offset = offset;
    t.clips.push_back(c);
    p.tracks.push_back(t);
  }
  expect_intro_then_chorus(suggest_sections(p, cache, 48000.0, 4));
}

TEST(SectionNames, BridgeBetweenTheLastTwoOfThreeChorusesAndNumbers) {
  auto sec = [](double e, std::int64_t tracks) {
    SuggestedSection s;
    s.energy_db = e;
    s.tracks_playing = tracks;
    return s;
  };
  // Intro, Chorus, Verse, Chorus, Verse, Chorus, Outro by energy and fullness.
  std::vector<SuggestedSection> s = {sec(-30, 1), sec(-10, 4), sec(-15, 2), sec(-10, 4), sec(-15, 2), sec(-10, 4), sec(-16, 2)};
  EXPECT_EQ(name_sections(s), (std::vector<std::string>{"Intro", "Chorus 1", "Verse", "Chorus 2", "Bridge", "Chorus 3", "Outro"}));
  std::vector<SuggestedSection> two = {sec(-30, 1), sec(-10, 4), sec(-15, 2), sec(-10, 4), sec(-16, 2)};
  EXPECT_EQ(name_sections(two), (std::vector<std::string>{"Intro", "Chorus 1", "Verse", "Chorus 2", "Outro"}));
}

}  // namespace
}  // namespace vornell
