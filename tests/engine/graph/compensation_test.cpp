// Delay compensation: the worked example, aligned renders, keys, and a
// latency change while playing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/graph/latency_report.h"
#include "tests/engine/graph/graph_fixture.h"

namespace vornell::testing {
namespace {

// Kick (48), Bass (compressor keyed pre-fader from Kick, then 128), Vox (96,
// send to Rev), Rev (bus, 0); master 480. The keyed device is `keyed`.
struct WorkedExample {
  Harness h;
  explicit WorkedExample(std::unique_ptr<BuiltinProcessor> keyed = std::make_unique<GainDevice>(1.0f)) {
    Track kick = track("trk_kick");
    kick.name = "Kick";
    kick.chain.push_back(plugin("fx_kick01"));
    Track bass = track("trk_bass");
    bass.name = "Bass";
    Plugin comp = plugin("fx_comp01", "compressor");
    comp.sidechain = SideKey{"trk_kick", false};
    bass.chain.push_back(comp);
    bass.chain.push_back(plugin("fx_bass01"));
    Track vox = track("trk_vox");
    vox.name = "Vox";
    vox.chain.push_back(plugin("fx_vox001"));
    vox.sends.push_back(TrackSend{"trk_rev", 0.0});
    Track rev = track("trk_rev", TrackKind::bus);
    rev.name = "Rev";
    rev.chain.push_back(plugin("fx_rev001"));
    h.project.tracks = {kick, bass, vox, rev};
    h.project.master.chain.push_back(plugin("fx_mast01"));
    h.instances["fx_kick01"] = device(std::make_unique<LatencyDevice>(48));
    h.instances["fx_comp01"] = device(std::move(keyed));
    h.instances["fx_bass01"] = device(std::make_unique<LatencyDevice>(128));
    h.instances["fx_vox001"] = device(std::make_unique<LatencyDevice>(96));
    h.instances["fx_rev001"] = device(std::make_unique<LatencyDevice>(0));
    h.instances["fx_mast01"] = device(std::make_unique<LatencyDevice>(480));
  }
  void impulses_at(std::size_t frame, std::initializer_list<const char*> ids) {
    h.assets["imp"] = impulse_audio(frame, frame + 48000);
    for (Track& t : h.project.tracks.edit())
      for (const char* id : ids)
        if (t.id == id) t.clips = {audio_clip("imp", 0.0, 2.0)};
  }
};

TEST(Compensation, WorkedExampleFigures) {
  WorkedExample ex;
  auto g = ex.h.build();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->graph_latency, 656u);
  EXPECT_EQ(g->pdc->total_samples, 656u);
  EXPECT_EQ(g->pdc->master_input_samples, 176u);
  struct Row {
    const char* id;
    std::uint64_t latency, compensation;
  };
  const Row rows[] = {{"trk_kick", 48, 128}, {"trk_bass", 176, 0}, {"trk_vox", 96, 80}, {"trk_rev", 96, 80}};
  ASSERT_EQ(g->pdc->tracks.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g->pdc->tracks[i].id, rows[i].id);
    EXPECT_EQ(g->pdc->tracks[i].latency_samples, rows[i].latency) << rows[i].id;
    EXPECT_EQ(g->pdc->tracks[i].compensation_samples, rows[i].compensation) << rows[i].id;
  }
  const LayoutEntry& bass = g->entries[1];
  ASSERT_EQ(bass.compensation.devices.size(), 2u);
  const DeviceCompensation& comp = bass.compensation.devices[0];
  EXPECT_EQ(comp.key_mode, KeyMode::PreFader);
  EXPECT_EQ(comp.pre_delay, 48u);
  EXPECT_EQ(comp.key_delay, 0u);
  EXPECT_EQ(comp.key_source, 0u);
  const LayoutEntry& vox = g->entries[2];
  ASSERT_EQ(vox.compensation.send_taps.size(), 1u);
  EXPECT_EQ(vox.compensation.send_taps[0].delay, 0u);
  // Kick gets a pre-fader ring made for a key delay of 0: the minimum size.
  auto& kick_delay = g->entries[0].compensation.track_delay->value;
  ASSERT_TRUE(kick_delay.pre_ring.has_value());
  EXPECT_EQ(kick_delay.pre_ring->len(), 4096u);
  EXPECT_FALSE(g->entries[1].compensation.track_delay->value.pre_ring.has_value());
}

TEST(Compensation, WorkedExampleReport) {
  WorkedExample ex;
  auto g = ex.h.build();
  nlohmann::json r = pdc_report(ex.h.project, *g->pdc);
  EXPECT_EQ(r["total_samples"], 656);
  EXPECT_DOUBLE_EQ(r["total_ms"].get<double>(), 13.67);
  EXPECT_EQ(r["master_input_samples"], 176);
  ASSERT_EQ(r["plugins"].size(), 4u);  // the bus's zero-latency device is not listed
  const double ms[] = {1.0, 2.67, 2.0, 10.0};
  const char* targets[] = {"trk_kick", "trk_bass", "trk_vox", "master"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(r["plugins"][i]["latency_ms"].get<double>(), ms[i]);
    EXPECT_EQ(r["plugins"][i]["target"], targets[i]);
  }
  EXPECT_EQ(r["plugins"][3]["target_name"], "Master");
  ASSERT_EQ(r["tracks"].size(), 4u);
  EXPECT_EQ(r["tracks"][0]["name"], "Kick");
  EXPECT_EQ(r["tracks"][0]["compensation_samples"], 128);
}

TEST(Compensation, NoLatencyAnywhereReportsEmptyLists) {
  Harness h;
  h.project.tracks = {track("trk_a")};
  auto g = h.build();
  nlohmann::json r = pdc_report(h.project, *g->pdc);
  EXPECT_TRUE(r["plugins"].empty());
  EXPECT_TRUE(r["tracks"].empty());
  EXPECT_EQ(r["total_samples"], 0);
  EXPECT_EQ(g->entries[0].compensation.output_delay, 0u);
}

// Impulses at the same timeline frame on every track come out together, at
// index 0 of a result of exactly the requested length.
TEST(Compensation, ImpulsesRenderSampleAligned) {
  WorkedExample ex;
  const std::size_t at = 3000;
  ex.impulses_at(at, {"trk_kick", "trk_bass", "trk_vox"});
  auto g = ex.h.build();
  StereoAudio out = render_graph_offline(*g, at, at + 2000, RenderMode::Mix, 0, true);
  ASSERT_EQ(out.left.size(), 2000u);
  ASSERT_EQ(out.right.size(), 2000u);
  // Kick + Bass + Vox + Vox through the reverb bus.
  EXPECT_NEAR(out.left[0], 4.0f, 1e-6);
  EXPECT_NEAR(out.right[0], 4.0f, 1e-6);
  for (std::size_t i = 1; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
}

// The key lines up with the keyed device's input: Kick's impulse ducks Bass's
// impulse at the same frame completely.
TEST(Compensation, KeyIsAlignedWithTheKeyedInput) {
  WorkedExample ex(std::make_unique<KeyedDucker>());
  ex.impulses_at(3000, {"trk_kick", "trk_bass"});
  auto g = ex.h.build();
  StereoAudio out = render_graph_offline(*g, 3000, 4000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[0], 1.0f, 1e-6);  // Kick alone
  // Without the key the two add up.
  ex.h.project.tracks[1].chain[0].sidechain.reset();
  g = ex.h.build();
  out = render_graph_offline(*g, 3000, 4000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[0], 2.0f, 1e-6);
}

TEST(Compensation, RenderOfOneTrackIsAlignedToItsOwnLatency) {
  WorkedExample ex;
  ex.impulses_at(1000, {"trk_bass"});
  auto g = ex.h.build();
  StereoAudio post = render_graph_offline(*g, 1000, 1500, RenderMode::TrackPostChain, 1, true);
  ASSERT_EQ(post.left.size(), 500u);
  EXPECT_NEAR(post.left[0], 1.0f, 1e-6);
  StereoAudio pre = render_graph_offline(*g, 1000, 1500, RenderMode::TrackPreChain, 1, true);
  EXPECT_NEAR(pre.left[0], 1.0f, 1e-6);
}

struct ClampCase {
  std::size_t reported;
  std::uint64_t counted;
};

TEST(Compensation, LatenciesAreClamped) {
  for (ClampCase c : {ClampCase{1000000, 524288}, ClampCase{524288, 524288}, ClampCase{12, 12}}) {
    Harness h;
    Track t = track("trk_a");
    t.chain.push_back(plugin("fx_big"));
    h.project.tracks = {t, track("trk_b")};
    h.instances["fx_big"] = device(std::make_unique<LatencyDevice>(c.reported));
    auto g = h.build();
    EXPECT_EQ(g->graph_latency, c.counted);
    EXPECT_EQ(g->entries[1].compensation.output_delay, c.counted);
    EXPECT_EQ(g->entries[1].compensation.track_delay->value.post_ring.len(), delay_line_capacity(c.counted));
  }
}

TEST(Compensation, LowLatencyMonitoringGetsNoDelay) {
  Harness h;
  Track a = track("trk_a");
  a.chain.push_back(plugin("fx_lat"));
  Track mon = track("trk_mon");
  mon.monitor = true;
  mon.low_latency = true;
  h.project.tracks = {a, mon};
  h.instances["fx_lat"] = device(std::make_unique<LatencyDevice>(300));
  auto g = h.build();
  EXPECT_EQ(g->entries[1].compensation.output_delay, 0u);
  h.project.tracks[1].low_latency = false;
  g = h.build();
  EXPECT_EQ(g->entries[1].compensation.output_delay, 300u);
}

TEST(Compensation, BypassedDeviceKeepsItsLatencyAndTiming) {
  Harness h;
  h.assets["imp"] = impulse_audio(500, 48000);
  Track a = track("trk_a");
  a.chain.push_back(plugin("fx_lat"));
  a.clips = {audio_clip("imp", 0.0, 1.0)};
  h.project.tracks = {a};
  h.instances["fx_lat"] = device(std::make_unique<LatencyDevice>(256), true);
  auto g = h.build();
  EXPECT_EQ(g->graph_latency, 256u);
  ASSERT_TRUE(g->entries[0].compensation.devices[0].dry);
  StereoAudio out = render_graph_offline(*g, 500, 1000, RenderMode::Mix, 0, true);
  EXPECT_NEAR(out.left[0], 1.0f, 1e-6);
  EXPECT_EQ(out.left[1], 0.0f);
}

TEST(Compensation, TwoKeyedDevicesShareOneSourceRing) {
  Harness h;
  Track src = track("trk_src");
  Track a = track("trk_a");
  Track b = track("trk_b");
  // a: delay 10 then a keyed device; b: delay 30 then a keyed device, both post-fader.
  a.chain = {plugin("fx_a_lat"), plugin("fx_a_key", "gate")};
  a.chain[1].sidechain = SideKey{"trk_src", true};
  b.chain = {plugin("fx_b_lat"), plugin("fx_b_key", "compressor")};
  b.chain[1].sidechain = SideKey{"trk_src", true};
  h.project.tracks = {src, a, b};
  h.instances["fx_a_lat"] = device(std::make_unique<LatencyDevice>(10));
  h.instances["fx_b_lat"] = device(std::make_unique<LatencyDevice>(30));
  h.instances["fx_a_key"] = device(std::make_unique<GainDevice>());
  h.instances["fx_b_key"] = device(std::make_unique<GainDevice>());
  auto g = h.build();
  const auto& ka = g->entries[1].compensation.devices[1];
  const auto& kb = g->entries[2].compensation.devices[1];
  EXPECT_EQ(ka.key_mode, KeyMode::PostFader);
  EXPECT_EQ(ka.key_delay, 10u);
  EXPECT_EQ(kb.key_delay, 30u);
  EXPECT_EQ(ka.key_track, kb.key_track);
  EXPECT_EQ(ka.key_track, g->entries[0].compensation.track_delay);
}

TEST(Compensation, CacheKeepsStateAndPrunesUnusedKeys) {
  Harness h;
  Track bus = track("trk_bus", TrackKind::bus);
  Track a = track("trk_a");
  a.sends.push_back(TrackSend{"trk_bus", -3.0});
  h.project.tracks = {a, bus};
  auto g1 = h.build();
  EXPECT_TRUE(h.cache.taps.count("e:trk_a>master"));
  EXPECT_TRUE(h.cache.taps.count("e:trk_a>trk_bus#0"));
  auto tap = g1->entries[0].compensation.send_taps[0].tap;
  h.project.tracks[0].sends[0].level_db = -6.0;  // only the level: same tap
  auto g2 = h.build();
  EXPECT_EQ(g2->entries[0].compensation.send_taps[0].tap, tap);
  h.project.tracks[0].sends.clear();
  auto g3 = h.build();
  EXPECT_FALSE(h.cache.taps.count("e:trk_a>trk_bus#0"));
  EXPECT_TRUE(h.cache.track_delays.count("t:trk_a"));
}

// A latency change while playing: the other track's delay moves by a
// 256-sample crossfade, never by a jump.
TEST(Compensation, LatencyChangeWhilePlayingCrossfades) {
  Harness h;
  auto sine = std::make_shared<DecodedAudio>();
  sine->sample_rate = kRate;
  sine->channels.assign(1, std::vector<float>(96000));
  for (std::size_t i = 0; i < 96000; ++i)
    sine->channels[0][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 100.0 * i / kRate));
  h.assets["sine"] = sine;
  Track plug = track("trk_plug");
  plug.chain.push_back(plugin("fx_host"));
  Track music = track("trk_music");
  music.clips = {audio_clip("sine", 0.0, 2.0)};
  h.project.tracks = {plug, music};
  auto* lat = new LatencyDevice(0);
  h.instances["fx_host"] = device(std::unique_ptr<BuiltinProcessor>(lat));
  auto g = h.build();
  ASSERT_EQ(g->graph_latency, 0u);
  Player p;
  p.play(*g, 4096);
  lat->set_latency(512);
  // The device's new report reaches builds through the thread that plays it.
  tell_latency(*h.instances["fx_host"]);
  ASSERT_TRUE(latency_differs(*g->pdc, "fx_host", 512));
  g = h.build();
  ASSERT_EQ(g->graph_latency, 512u);
  p.play(*g, 4096);
  const double max_step = 0.5 * 2.0 * M_PI * 100.0 / kRate;  // the sine's own largest step
  float worst = 0.0f;
  for (std::size_t i = 1; i < p.left.size(); ++i) worst = std::max(worst, std::fabs(p.left[i] - p.left[i - 1]));
  EXPECT_LT(worst, max_step + 1.0 / 256.0 + 1e-4);
  // After the crossfade the music plays 512 samples later.
  for (std::size_t i = 4096 + 300; i < 8192; i += 97)
    ASSERT_NEAR(p.left[i], sine->channels[0][i - 512], 1e-5) << i;
  // A jump would have been large here.
  EXPECT_GT(std::fabs(sine->channels[0][4096] - sine->channels[0][4096 - 512]), 0.1f);
}

TEST(Compensation, WatcherComparesOnlyDevicesTheGraphUses) {
  PdcSummary s;
  s.device_latency["fx_a"] = 524288;
  EXPECT_FALSE(latency_differs(s, "fx_a", 600000));  // both clamp to the same value
  EXPECT_TRUE(latency_differs(s, "fx_a", 100));
  EXPECT_FALSE(latency_differs(s, "fx_unused", 100));
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

// Toggling bypass on a device with 100 samples of latency while playing keeps
// the track's timing: a pure delay device and its delayed dry path give the
// same signal, so the output never leaves the 100-sample-late sine.
TEST(Compensation, BypassToggleWhilePlayingKeepsTiming) {
  Harness h;
  auto sine = std::make_shared<DecodedAudio>();
  sine->sample_rate = kRate;
  sine->channels.assign(1, std::vector<float>(48000));
  for (std::size_t i = 0; i < 48000; ++i)
    sine->channels[0][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / kRate));
  h.assets["sine"] = sine;
  Track t = track("trk_a");
  t.chain.push_back(plugin("fx_lat"));
  t.clips = {audio_clip("sine", 0.0, 1.0)};
  h.project.tracks = {t};
  auto dev = device(std::make_unique<LatencyDevice>(100));
  h.instances["fx_lat"] = dev;
  auto g = h.build();
  Player p;
  p.play(*g, 2048, 128);
  dev->bypassed = true;
  p.play(*g, 2048, 128);
  dev->bypassed = false;
  p.play(*g, 2048, 128);
  const float c = static_cast<float>(std::cos(M_PI / 4) * std::sqrt(2.0));
  for (std::size_t i = 100; i < p.left.size(); ++i)
    ASSERT_NEAR(p.left[i], sine->channels[0][i - 100] * c, 1e-5) << i;
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

TEST(Compensation, PreRingGoesWithTheLastPreFaderKey) {
  Harness h;
  Track src = track("trk_src");
  Track a = track("trk_a");
  Plugin k = plugin("fx_key", "gate");
  k.sidechain = SideKey{"trk_src", false};
  a.chain = {k};
  h.project.tracks = {src, a};
  h.instances["fx_key"] = device(std::make_unique<GainDevice>());
  auto g1 = h.build();
  auto td = g1->entries[0].compensation.track_delay;
  EXPECT_TRUE(td->value.pre_ring.has_value());
  h.project.tracks[1].chain[0].sidechain->post_fader = true;
  auto g2 = h.build();
  EXPECT_EQ(g2->entries[0].compensation.track_delay, td);  // same delay state
  EXPECT_FALSE(td->value.pre_ring.has_value());
}

}  // namespace
}  // namespace vornell::testing

namespace vornell::testing {
namespace {

// Everything a build worked out about latencies, in comparable form.
std::vector<std::string> compensation_figures(const Graph& g) {
  std::vector<std::string> out;
  out.push_back("total " + std::to_string(g.graph_latency) + " master in " +
                std::to_string(g.pdc->master_input_samples) + " sig " + std::to_string(g.master_signature));
  for (const TrackLatency& t : g.pdc->tracks)
    out.push_back(t.id + " '" + t.name + "' " + std::to_string(t.latency_samples) + "/" +
                  std::to_string(t.compensation_samples));
  for (const LayoutEntry& e : g.entries) {
    const TrackCompensation& tc = e.compensation;
    std::string row = e.id + " delay " + std::to_string(tc.output_delay) + " in " +
                      std::to_string(tc.chain_input_latency) + " out " + std::to_string(tc.output_latency) +
                      " sig " + std::to_string(tc.signature);
    for (const DeviceCompensation& d : tc.devices)
      row += " [" + std::to_string(d.latency) + " mode " + std::to_string(static_cast<int>(d.key_mode)) + " src " +
             std::to_string(d.key_source) + " pre " + std::to_string(d.pre_delay) + " key " +
             std::to_string(d.key_delay) + "]";
    for (const SendTap& s : tc.send_taps) row += " send " + std::to_string(s.delay);
    out.push_back(row);
  }
  for (const DeviceCompensation& d : g.master_compensation) out.push_back("master dev " + std::to_string(d.latency));
  return out;
}

// A rebuild after an edit gives the figures a first build of the edited
// project gives, whichever input the edit touched; an edit that touches none
// of them gives the same figures as before.
TEST(Compensation, RebuildAfterAnEditMatchesAFirstBuild) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> edit;
  };
  const Case cases[] = {
      {"fader only", [](Harness& h) { h.project.tracks[1].volume_db = -12; }},
      {"rename", [](Harness& h) { h.project.tracks[0].name = "Kick 2"; }},
      {"device latency", [](Harness& h) { h.instances["fx_kick01"] = device(std::make_unique<LatencyDevice>(300)); }},
      {"device gone", [](Harness& h) { h.instances.erase("fx_vox001"); }},
      {"key post-fader", [](Harness& h) { h.project.tracks[1].chain[0].sidechain->post_fader = true; }},
      {"key removed", [](Harness& h) { h.project.tracks[1].chain[0].sidechain.reset(); }},
      {"key source", [](Harness& h) { h.project.tracks[1].chain[0].sidechain->source = "trk_vox"; }},
      {"send removed", [](Harness& h) { h.project.tracks[2].sends.clear(); }},
      {"output to bus", [](Harness& h) { h.project.tracks[0].output = "trk_rev"; }},
      {"monitoring", [](Harness& h) { h.project.tracks[2].monitor = true; }},
      {"device type", [](Harness& h) { h.project.tracks[1].chain[0].type = "test"; }},
      {"master device", [](Harness& h) {
         h.project.master.chain.push_back(plugin("fx_mast02"));
         h.instances["fx_mast02"] = device(std::make_unique<LatencyDevice>(64));
       }},
      {"track order", [](Harness& h) { std::swap(h.project.tracks[0], h.project.tracks[2]); }},
  };
  for (const Case& c : cases) {
    WorkedExample kept;
    auto before = kept.h.build();
    ASSERT_TRUE(before) << c.name;
    c.edit(kept.h);
    auto rebuilt = kept.h.build();

    WorkedExample fresh;
    c.edit(fresh.h);
    auto first = fresh.h.build();
    ASSERT_TRUE(rebuilt && first) << c.name;
    EXPECT_EQ(compensation_figures(*rebuilt), compensation_figures(*first)) << c.name;
    if (std::string(c.name) == "fader only") {
      EXPECT_EQ(compensation_figures(*rebuilt), compensation_figures(*before));
    }
  }
}

}  // namespace
}  // namespace vornell::testing
