// Mixing against closed-form results: a DC source through faders, pan,
// mute, solo, sends and buses.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

constexpr float kDc = 0.5f;

struct FaderCase {
  const char* name;
  double volume_db;
  double pan;
  bool mute;
  bool solo_elsewhere;
  double expect_left;
  double expect_right;
};

class FaderTable : public ::testing::TestWithParam<FaderCase> {};

TEST_P(FaderTable, DcTrackReachesMasterWithClosedFormGains) {
  const FaderCase& c = GetParam();
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  Track t = track("trk_a");
  t.volume_db = c.volume_db;
  t.pan = c.pan;
  t.mute = c.mute;
  t.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks.push_back(t);
  if (c.solo_elsewhere) {
    Track other = track("trk_b");
    other.solo = true;
    h.project.tracks.push_back(other);
  }
  auto g = h.build();
  ASSERT_TRUE(g);
  StereoAudio out = render_graph_offline(*g, 0, 4800, RenderMode::Mix, 0, true);
  ASSERT_EQ(out.left.size(), 4800u);
  for (std::size_t i : {0u, 100u, 4799u}) {
    EXPECT_NEAR(out.left[i], kDc * c.expect_left, 1e-6) << c.name << " frame " << i;
    EXPECT_NEAR(out.right[i], kDc * c.expect_right, 1e-6) << c.name << " frame " << i;
  }
}

const double kMinus6 = std::pow(10.0, -6.0 / 20.0);
const double kSqrt2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    Mixing, FaderTable,
    ::testing::Values(FaderCase{"centre", 0.0, 0.0, false, false, 1.0, 1.0},
                      FaderCase{"minus6", -6.0, 0.0, false, false, kMinus6, kMinus6},
                      FaderCase{"hard_left", 0.0, -1.0, false, false, kSqrt2, 0.0},
                      FaderCase{"hard_right", 0.0, 1.0, false, false, 0.0, kSqrt2},
                      FaderCase{"half_right", 0.0, 0.5, false, false, std::cos(1.5 * M_PI / 4) * kSqrt2,
                                std::sin(1.5 * M_PI / 4) * kSqrt2},
                      FaderCase{"pan_beyond_range_clamps", 0.0, -3.0, false, false, kSqrt2, 0.0},
                      FaderCase{"minus60_is_silence", -60.0, 0.0, false, false, 0.0, 0.0},
                      FaderCase{"mute", 0.0, 0.0, true, false, 0.0, 0.0},
                      FaderCase{"solo_elsewhere", 0.0, 0.0, false, true, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mixing, DbToGainTreatsMinus60AsSilenceButNotMinus59_9) {
  EXPECT_EQ(db_to_gain(-60.0), 0.0f);
  EXPECT_EQ(db_to_gain(-100.0), 0.0f);
  EXPECT_GT(db_to_gain(-59.9), 0.0f);
  EXPECT_NEAR(db_to_gain(-59.9), std::pow(10.0, -59.9 / 20.0), 1e-9);
}

// A track at -6 dB sends at -6 dB to a bus at -6 dB: the send is post-fader,
// the bus feeds the master, and the track also feeds the master directly.
TEST(Mixing, PostFaderSendAndBusRouting) {
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  Track bus = track("trk_bus", TrackKind::bus);
  bus.volume_db = -6.0;
  Track t = track("trk_a");
  t.volume_db = -6.0;
  t.sends.push_back(TrackSend{"trk_bus", -6.0});
  t.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks = {bus, t};
  auto g = h.build();
  ASSERT_TRUE(g);
  // Buses come after what feeds them.
  EXPECT_LT(h.position_of(*g, "trk_a"), h.position_of(*g, "trk_bus"));
  StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  double g6 = kMinus6;
  double expect = kDc * g6 + kDc * g6 * g6 * g6;
  EXPECT_NEAR(out.left[500], expect, 1e-6);
  EXPECT_NEAR(out.right[500], expect, 1e-6);
}

TEST(Mixing, TrackOutputIntoBusOnlyReachesMasterThroughTheBus) {
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  Track bus = track("trk_bus", TrackKind::bus);
  bus.volume_db = -6.0;
  bus.mute = false;
  Track t = track("trk_a");
  t.output = "trk_bus";
  t.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks = {t, bus};
  auto g = h.build();
  ASSERT_TRUE(g);
  StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[10], kDc * kMinus6, 1e-6);
  // Muting the bus silences the track.
  h.project.tracks[1].mute = true;
  g = h.build();
  out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  EXPECT_EQ(out.left[10], 0.0f);
}

// A muted track feeds its sends with silence, since sends are post-fader.
TEST(Mixing, MutedTrackSendsSilence) {
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  Track bus = track("trk_bus", TrackKind::bus);
  Track t = track("trk_a");
  t.mute = true;
  t.sends.push_back(TrackSend{"trk_bus", 0.0});
  t.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks = {t, bus};
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  EXPECT_EQ(out.left[10], 0.0f);
  EXPECT_EQ(out.right[10], 0.0f);
}

// With one soloed track, the bus it feeds stays audible; other tracks fall silent.
TEST(Mixing, SoloKeepsBusesAudible) {
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  h.assets["dc2"] = constant_audio(0.25f, 48000);
  Track bus = track("trk_bus", TrackKind::bus);
  Track a = track("trk_a");
  a.solo = true;
  a.output = "trk_bus";
  a.clips.push_back(audio_clip("dc", 0.0, 1.0));
  Track b = track("trk_b");
  b.clips.push_back(audio_clip("dc2", 0.0, 1.0));
  h.project.tracks = {a, b, bus};
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 1000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[10], kDc, 1e-6);
}

TEST(Mixing, BusOutputNamingAnotherBusStillFeedsMaster) {
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  Track bus1 = track("trk_b1", TrackKind::bus);
  bus1.output = "trk_b2";
  Track bus2 = track("trk_b2", TrackKind::bus);
  bus2.mute = true;
  Track a = track("trk_a");
  a.output = "trk_b1";
  a.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks = {a, bus1, bus2};
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 100, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[10], kDc, 1e-6);
}

// A fader move ramps linearly over one real-time block; a new track starts at its target.
TEST(Mixing, FaderMoveRampsOverOneBlock) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 48000);
  Track t = track("trk_a");
  t.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks = {t};
  auto g = h.build();
  Player p;
  p.play(*g, 256, 256);
  EXPECT_FLOAT_EQ(p.left[0], 1.0f);  // no ramp on the first block
  h.project.tracks[0].volume_db = -6.0;
  g = h.build();
  p.play(*g, 256, 256);
  float target = static_cast<float>(kMinus6);
  for (std::size_t j = 0; j < 256; ++j) {
    float expect = 1.0f + (target - 1.0f) * static_cast<float>(j + 1) / 256.0f;
    ASSERT_NEAR(p.left[256 + j], expect, 1e-6) << j;
  }
  p.play(*g, 10, 10);
  EXPECT_NEAR(p.left.back(), target, 1e-6);
}

struct FadeCase {
  bool power;
  std::size_t i;
  double expect;  // weight at frame i of a 100-frame fade-in
};

TEST(Mixing, ClipFadesFollowLinearAndEqualPowerShapes) {
  for (bool power : {false, true}) {
    Harness h;
    h.assets["dc"] = constant_audio(1.0f, 48000);
    Track t = track("trk_a");
    Clip c = audio_clip("dc", 0.0, 0.5);
    c.fade_in = 100.0 / kRate;
    c.fade_out = 200.0 / kRate;
    c.fade_in_power = power;
    c.fade_out_power = power;
    t.clips.push_back(c);
    h.project.tracks = {t};
    auto g = h.build();
    StereoAudio out = render_graph_offline(*g, 0, 24000, RenderMode::Mix, 0, true);
    for (std::size_t i : {0u, 37u, 99u}) {
      double w = power ? std::sin((i + 0.5) / 100.0 * M_PI / 2) : i / 100.0;
      EXPECT_NEAR(out.left[i], w, 1e-6) << power << " " << i;
    }
    EXPECT_NEAR(out.left[150], 1.0, 1e-6);
    for (std::size_t r : {1u, 50u, 199u}) {
      std::size_t i = 24000 - r;
      double w = power ? std::cos((200.0 - r + 0.5) / 200.0 * M_PI / 2) : r / 200.0;
      EXPECT_NEAR(out.left[i], w, 1e-6) << power << " r=" << r;
    }
  }
}

TEST(Mixing, ClipOffsetBeyondAssetMakesNoRegion) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 480);
  Track t = track("trk_a");
  Clip c = audio_clip("dc", 0.0, 1.0);
  c.offset = 1.0;
  t.clips.push_back(c);
  h.project.tracks = {t};
  auto g = h.build();
  EXPECT_TRUE(g->entries[0].regions.empty());
}

struct CueCase {
  const char* output;
  bool cue;
  int pair;
};

TEST(Mixing, CueOutputTexts) {
  const CueCase cases[] = {{"cue", true, 0},        {"Monitor Only", true, 0}, {" MONITOR ", true, 0},
                           {"out 3-4", true, 1},    {"OUT3-4", true, 1},       {"output:5/6", true, 2},
                           {"hw +7", true, 3},      {"outputs 1-2", false, 0}, {"out 4", false, 0},
                           {"master", false, 0},    {"out", false, 0}};
  for (const CueCase& c : cases) {
    Harness h;
    Track t = track("trk_a");
    t.output = c.output;
    h.project.tracks = {t};
    auto g = h.build();
    EXPECT_EQ(g->entries[0].cue, c.cue) << c.output;
    if (c.cue) {
      EXPECT_EQ(g->entries[0].cue_pair, c.pair) << c.output;
    }
  }
}

// A cue track is heard on the main output in real time but never offline.
TEST(Mixing, CueTrackIsNeverExported) {
  Harness h;
  h.assets["dc"] = constant_audio(kDc, 48000);
  Track t = track("trk_a");
  t.output = "cue";
  t.clips.push_back(audio_clip("dc", 0.0, 1.0));
  h.project.tracks = {t};
  auto g = h.build();
  StereoAudio out = render_graph_offline(*g, 0, 100, RenderMode::Mix, 0, true);
  EXPECT_EQ(out.left[50], 0.0f);
  Player p;
  p.play(*g, 100, 100);
  EXPECT_NEAR(p.left[50], kDc, 1e-6);
  EXPECT_EQ(h.master_runtime->peak_left.load(), 0.0f);  // never metered
}

TEST(Mixing, ShortLoopIsNoLoop) {
  Harness h;
  h.project.loop_enabled = true;
  h.project.loop_start = 0.0;
  h.project.loop_end = 0.05;
  EXPECT_FALSE(h.build()->loop_enabled);
  h.project.loop_start = 1.0;
  h.project.loop_end = 1.06;
  auto g = h.build();
  EXPECT_TRUE(g->loop_enabled);
  EXPECT_EQ(g->loop_start, 48000u);
  EXPECT_EQ(g->loop_end, 50880u);
}

TEST(Mixing, TooManyTracksAreRefusedNotDropped) {
  Project p;
  for (int i = 0; i < 257; ++i) p.tracks.push_back(track("trk_" + std::to_string(i)));
  BuildInputs in;
  in.sample_rate = kRate;
  auto g = build_graph(p, in);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), too_many_tracks_message(257));
  EXPECT_NE(g.error().find("257"), std::string::npos);
  p.tracks.pop_back();
  auto ok = build_graph(p, in);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value()->entries.size(), 256u);
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

// The click: a decaying sine of 0.03 s on every beat, 1600 Hz on the bar and
// 1000 Hz on other beats, scheduled graph-latency frames late.
TEST(Click, BeatsAndBarsMeetTheDelayedMix) {
  for (std::size_t latency : {0u, 300u}) {
    Harness h;
    h.project.metronome = true;
    Track t = track("trk_a");
    t.chain.push_back(plugin("fx_lat"));
    h.project.tracks = {t};
    h.instances["fx_lat"] = device(std::make_unique<LatencyDevice>(latency));
    auto g = h.build();
    Player p;
    p.play(*g, 48000 + 2000, 256);
    const double len = 0.03 * kRate;
    auto expect = [&](std::size_t, double freq, std::size_t k) {
      double env = (len - k) / len;
      return 0.4 * env * env * std::sin(2 * M_PI * freq * k / kRate);
    };
    for (std::size_t k : {1u, 17u, 500u, 1439u}) {
      EXPECT_NEAR(p.left[latency + k], expect(0, 1600.0, k), 1e-4) << latency << " bar " << k;
      EXPECT_NEAR(p.left[24000 + latency + k], expect(24000, 1000.0, k), 1e-4) << latency << " beat " << k;
    }
    EXPECT_EQ(p.left[24000 + latency + 1440], 0.0f);  // the click is over
    if (latency > 0) {
      EXPECT_EQ(p.left[latency - 1], 0.0f);
    }
    // Offline renders never click.
    StereoAudio out = render_graph_offline(*g, 0, 2000, RenderMode::Mix, 0, true);
    EXPECT_EQ(out.left[10], 0.0f);
  }
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

// Two comp segments crossfade with equal-power weights around their border.
TEST(Comps, SegmentsCrossfadeAroundTheirBorder) {
  Harness h;
  h.assets["a"] = constant_audio(1.0f, 48000);
  h.assets["b"] = constant_audio(0.5f, 48000);
  Track t = track("trk_a");
  Clip c;
  c.id = "clip_c";
  c.kind = ClipKind::audio;
  c.start = 0.0;
  c.length = 1.0;
  TakeGroup g;
  for (const char* a : {"a", "b"}) {
    Take tk;
    tk.asset = std::string(a);
    tk.length = 1.0;
    g.takes.push_back(tk);
  }
  g.comp = {Seg{0.0, 0.5, 0, 0.0}, Seg{0.5, 1.0, 1, 0.01}};
  g.length = 1.0;
  c.takes = g;
  t.clips = {c};
  h.project.tracks = {t};
  auto graph = h.build();
  ASSERT_EQ(graph->entries[0].comps.size(), 1u);
  EXPECT_NE(graph->entries[0].compensation.signature & 1u, 0u);
  StereoAudio out = render_graph_offline(*graph, 0, 48000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[23000], 1.0f, 1e-6);
  EXPECT_NEAR(out.left[30000], 0.5f, 1e-6);
  for (std::size_t k : {0u, 100u, 240u, 479u}) {
    double w = (k + 0.5) / 480.0 * M_PI / 2;
    EXPECT_NEAR(out.left[23760 + k], std::cos(w) + 0.5 * std::sin(w), 1e-5) << k;
  }
  // Auditioning the second take plays it over the whole clip.
  h.project.tracks[0].clips[0].takes->audition = 1;
  graph = h.build();
  out = render_graph_offline(*graph, 0, 48000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[100], 0.5f, 1e-6);
}

TEST(Mixing, BlocksAboveTheLimitAreCut) {
  Harness h;
  h.assets["dc"] = constant_audio(1.0f, 48000);
  Track t = track("trk_a");
  t.clips = {audio_clip("dc", 0.0, 1.0)};
  h.project.tracks = {t};
  auto g = h.build();
  RenderScratch scratch;
  std::vector<float> l(1500, -7.0f), r(1500, -7.0f);
  BlockContext ctx;
  ctx.offline = true;
  process_graph_block(*g, 0, true, scratch, ctx, l.data(), r.data(), 1500);
  EXPECT_NEAR(l[1023], 1.0f, 1e-6);
  EXPECT_EQ(l[1024], -7.0f);  // the caller must split
}

}  // namespace
}  // namespace vornell::testing
