// Processing order by routing, sidechain keys and ducking.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/dsp/factory.h"
#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

Plugin keyed(std::string id, std::string source, bool post = false, std::string type = "compressor") {
  Plugin p = plugin(std::move(id), std::move(type));
  p.sidechain = SideKey{std::move(source), post};
  return p;
}

std::vector<std::string> ids(const ProcessingOrder& o) {
  std::vector<std::string> out;
  for (const Track* t : o.tracks) out.push_back(t->id);
  return out;
}

TEST(Routing, KeyedTrackWaitsForItsSource) {
  Project p;
  Track a = track("A");
  a.chain.push_back(keyed("fx_a", "C"));
  p.tracks = {a, track("B"), track("C")};
  ProcessingOrder o = processing_order(p);
  EXPECT_TRUE(o.valid);
  EXPECT_EQ(ids(o), (std::vector<std::string>{"B", "C", "A"}));
}

TEST(Routing, BusesComeAfterTheirSourcesAndOutputsToNonBusesMakeNoDependency) {
  Project p;
  Track bus = track("BUS", TrackKind::bus);
  Track a = track("A");
  a.output = "B";  // a plain track: goes to the master, no dependency
  Track b = track("B");
  b.sends.push_back(TrackSend{"BUS", 0.0});
  p.tracks = {bus, a, b};
  ProcessingOrder o = processing_order(p);
  EXPECT_TRUE(o.valid);
  EXPECT_EQ(ids(o), (std::vector<std::string>{"A", "B", "BUS"}));
}

TEST(Routing, KeysFromEachOtherAreACycle) {
  Project p;
  Track a = track("A");
  a.chain.push_back(keyed("fx_a", "B"));
  Track b = track("B");
  b.chain.push_back(keyed("fx_b", "A"));
  p.tracks = {a, b};
  std::vector<const Track*> list = {&p.tracks[0], &p.tracks[1]};
  RoutingOrder r = order_by_routing(list);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.positions, (std::vector<std::size_t>{0, 1}));
  ProcessingOrder o = processing_order(p);
  EXPECT_FALSE(o.valid);
  EXPECT_EQ(ids(o), (std::vector<std::string>{"A", "B"}));
  // The graph still plays, with no key connected.
  Harness h;
  h.project = p;
  h.instances["fx_a"] = device(std::make_unique<KeyedDucker>());
  h.instances["fx_b"] = device(std::make_unique<KeyedDucker>());
  auto g = h.build();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->entries[0].compensation.devices[0].key_mode, KeyMode::None);
  EXPECT_EQ(g->entries[1].compensation.devices[0].key_mode, KeyMode::None);
}

TEST(Routing, TrackKeyedFromABusItFeedsIsACycleButBusKeyedFromItsSourceIsNot) {
  Project p;
  Track bus = track("BUS", TrackKind::bus);
  Track a = track("A");
  a.output = "BUS";
  a.chain.push_back(keyed("fx_a", "BUS"));
  p.tracks = {a, bus};
  EXPECT_FALSE(processing_order(p).valid);

  p.tracks[0].chain.clear();
  p.tracks[1].chain.push_back(keyed("fx_bus", "A"));
  EXPECT_TRUE(processing_order(p).valid);
}

TEST(Routing, OnlyKeyCapableBuiltinsTakeKeys) {
  Project p;
  Track a = track("A");
  a.chain.push_back(keyed("fx_a", "C", false, "reverb"));
  Plugin hosted = keyed("fx_h", "C");
  hosted.kind = PluginKind::external;
  a.chain.push_back(hosted);
  p.tracks = {a, track("C")};
  ProcessingOrder o = processing_order(p);
  EXPECT_EQ(ids(o), (std::vector<std::string>{"A", "C"}));  // no dependency made
}

TEST(Routing, TrackPositionsLaterDuplicateWins) {
  Track a = track("X"), b = track("Y"), c = track("X");
  auto pos = track_positions({&a, &b, &c});
  EXPECT_EQ(pos.at("X"), 2u);
  EXPECT_EQ(pos.at("Y"), 1u);
}

// The key of a device on the master chain may come from any track.
TEST(Sidechain, MasterDeviceKeyedFromATrack) {
  Harness h;
  h.assets["dc"] = constant_audio(0.5f, 48000);
  h.assets["key"] = constant_audio(1.0f, 48000);
  Track music = track("trk_music");
  music.clips = {audio_clip("dc", 0.0, 1.0)};
  Track key = track("trk_key");
  key.clips = {audio_clip("key", 0.0, 1.0)};
  key.output = "cue";  // heard on the cue output only
  h.project.tracks = {music, key};
  h.project.master.chain.push_back(keyed("fx_duck", "trk_key"));
  h.instances["fx_duck"] = device(std::make_unique<KeyedDucker>());
  auto g = h.build();
  EXPECT_EQ(g->master_compensation[0].key_mode, KeyMode::PreFader);
  StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  EXPECT_EQ(out.left[500], 0.0f);  // fully ducked by the key
}

// Pre-fader keys still key from a muted source; post-fader keys do not.
TEST(Sidechain, PreAndPostFaderKeys) {
  for (bool post : {false, true}) {
    Harness h;
    h.assets["dc"] = constant_audio(0.5f, 48000);
    h.assets["key"] = constant_audio(1.0f, 48000);
    Track kick = track("trk_kick");
    kick.mute = true;
    kick.clips = {audio_clip("key", 0.0, 1.0)};
    Track bass = track("trk_bass");
    bass.clips = {audio_clip("dc", 0.0, 1.0)};
    bass.chain.push_back(keyed("fx_duck", "trk_kick", post));
    h.project.tracks = {bass, kick};
    h.instances["fx_duck"] = device(std::make_unique<KeyedDucker>());
    auto g = h.build();
    EXPECT_EQ(h.position_of(*g, "trk_kick"), 0u);  // the key source is processed first
    StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
    EXPECT_NEAR(out.left[500], post ? 0.5f : 0.0f, 1e-6) << post;
  }
}

// The built-in compressor, set up as a ducker, turns the bass down while the
// kick plays and leaves it alone while the kick is silent.
TEST(Sidechain, KeyedCompressorDucksOnTheKey) {
  std::unique_ptr<BuiltinProcessor> comp = create_builtin("compressor");
  ASSERT_TRUE(comp);
  if (builtin_is_pass_through("compressor")) GTEST_SKIP() << "compressor engine not built";
  comp->prepare(static_cast<float>(kRate), MAX_BLOCK_FRAMES);
  ParamMap params{{"threshold_db", -40.0}, {"ratio", 10.0},   {"knee_db", 0.0},     {"makeup_db", 0.0},
                  {"mix", 1.0},            {"range_db", 6.0}, {"attack_ms", 5.0}, {"release_ms", 150.0}};
  comp->set_params(params);
  Harness h;
  h.assets["bass"] = constant_audio(0.5f, 96000);
  auto kick = std::make_shared<DecodedAudio>();
  kick->sample_rate = kRate;
  kick->channels.assign(1, std::vector<float>(96000, 0.0f));
  for (std::size_t i = 48000; i < 60000; ++i) kick->channels[0][i] = 0.8f;  // a long kick from 1 s
  h.assets["kick"] = kick;
  Track k = track("trk_kick");
  k.clips = {audio_clip("kick", 0.0, 2.0)};
  k.output = "cue";
  Track b = track("trk_bass");
  b.clips = {audio_clip("bass", 0.0, 2.0)};
  b.chain.push_back(keyed("fx_duck", "trk_kick"));
  h.project.tracks = {b, k};
  h.instances["fx_duck"] = device(std::move(comp));
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 96000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[40000], 0.5f, 0.01f);  // kick silent: bass untouched
  // 6 dB of range: the bass sits about 6 dB down during the kick.
  EXPECT_NEAR(20.0 * std::log10(out.left[58000] / 0.5), -6.0, 0.5);
  EXPECT_NEAR(out.left[95000], 0.5f, 0.01f);  // recovered after the release
}

}  // namespace
}  // namespace vornell::testing
