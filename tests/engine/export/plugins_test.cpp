// Hosted plugins in an export, against a fake host: each way a plugin can
// drop out gives its sentence, a twin gets the live state, is warmed up and
// switched offline, and a plugin left out leaves its track dry or silent.
#include <gtest/gtest.h>

#include <cmath>

#include "render_support.h"

namespace vornell {
namespace {

using namespace exporttest;
using nlohmann::json;

constexpr double kRate = 48000.0;

struct FakeInstance : ExportPluginInstance {
  enum class Sound { gain, drone, instrument };
  explicit FakeInstance(Sound s = Sound::gain) : sound(s) {}
  Sound sound;
  ExportPluginHealth healthy;
  std::string state = "live state";
  bool offline = false;
  int processed = 0;
  int resets = 0;
  int processed_at_reset = -1;
  std::size_t reported_latency = 0;

  ExportPluginHealth health() override { return healthy; }
  std::string get_state() override { return state; }
  void set_state(const std::string& s) override { state = s; }
  void set_offline(bool o) override { offline = o; }
  void process(std::span<float> l, std::span<float> r, const ProcessContext&) override {
    ++processed;
    for (size_t i = 0; i < l.size(); ++i) {
      switch (sound) {
        case Sound::gain: l[i] *= 0.5f; r[i] *= 0.5f; break;
        case Sound::drone: l[i] += 0.5f; r[i] += 0.5f; break;  // never dies away
        case Sound::instrument: l[i] = r[i] = 0.25f; break;
      }
    }
  }
  void reset() override {
    ++resets;
    processed_at_reset = processed;
  }
  std::size_t latency() override { return reported_latency; }
};

struct FakeHost : ExportPluginHost {
  std::vector<std::shared_ptr<FakeInstance>> made;
  Result<std::shared_ptr<ExportPluginInstance>> load_with(const std::string& uid, double, std::size_t,
                                                           const std::string&, bool) override {
    if (uid == "broken") return fail("no such plugin");
    FakeInstance::Sound sound = uid == "drone" ? FakeInstance::Sound::drone
                                : uid == "synth" ? FakeInstance::Sound::instrument
                                                 : FakeInstance::Sound::gain;
    auto twin = std::make_shared<FakeInstance>(sound);
    if (uid == "fragile") twin->healthy = ExportPluginHealth{PluginHealthState::crashed, "it fell over"};
    if (uid == "held") twin->healthy = ExportPluginHealth{PluginHealthState::held, std::nullopt};
    if (uid == "slow") twin->reported_latency = 64;
    made.push_back(twin);
    return std::shared_ptr<ExportPluginInstance>(twin);
  }
};

Plugin hosted(const std::string& id, const std::string& uid, const std::string& name) {
  Plugin p;
  p.id = id;
  p.kind = PluginKind::external;
  p.type = uid;
  p.name = name;
  return p;
}

TEST(ExportPlugins, EveryWayToDropOutHasItsSentence) {
  Song s;
  Track& synth = s.track("Synth", TrackKind::instrument);
  synth.instrument = hosted("fx_1", "synth", "Lead");
  Track& fx = s.track("Fx");
  fx.chain = {hosted("fx_2", "gain", "Squash"), hosted("fx_3", "gain", "Absent"), hosted("fx_4", "broken", "Gone"),
              hosted("fx_5", "fragile", "Glass"), hosted("fx_6", "held", "Stuck"), hosted("fx_7", "slow", "Late"),
              hosted("fx_8", "gain", "Fine")};
  s.project.master.chain = {Song::device("limiter")};
  ExportInstances live;
  for (const char* id : {"fx_1", "fx_2", "fx_4", "fx_5", "fx_6", "fx_7", "fx_8"})
    live[id] = std::make_shared<FakeInstance>();
  static_cast<FakeInstance&>(*live["fx_1"]).healthy.state = PluginHealthState::crashed;
  static_cast<FakeInstance&>(*live["fx_2"]).healthy.state = PluginHealthState::unresponsive;
  static_cast<FakeInstance&>(*live["fx_8"]).state = "tuned";

  std::vector<std::string> warnings;
  FakeHost host;
  ExportInstances prepared =
      prepare_export_plugins(s.project, live, &host, kRate, false, warnings, LatencyWait{std::chrono::milliseconds(1), std::chrono::milliseconds(30)});
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "'Lead' is crashed in the session, so it was exported the way it plays now: silent",
                          "'Squash' is unresponsive in the session, so it was exported the way it plays now: bypassed (dry)",
                          "'Absent' is not loaded in the session and was left out of the export",
                          "'Gone' was left out of the export: no such plugin",
                          "'Glass' did not start for the export (it fell over) and was left out",
                          "'Stuck' did not start for the export (held) and was left out",
                          "'Late' reports 64 samples of latency in the export and 0 in the session; its timing may be off by the difference",
                      }));
  EXPECT_EQ(prepared.size(), 2u);  // Late stays in, and Fine
  ASSERT_TRUE(prepared.count("fx_8"));
  auto& fine = static_cast<FakeInstance&>(*prepared["fx_8"]);
  EXPECT_EQ(fine.state, "tuned");
  EXPECT_TRUE(fine.offline);
  EXPECT_EQ(fine.processed_at_reset, 140);  // 1.5 s of silence in blocks of 512, then a reset
  EXPECT_EQ(fine.resets, 1);

  std::vector<std::string> none;
  prepare_export_plugins(s.project, live, nullptr, kRate, false, none);
  ASSERT_EQ(none.size(), 8u);
  EXPECT_EQ(none[0], "'Lead' was left out: plugin hosting is not available");
  // A realtime export keeps the twins in their realtime mode.
  std::vector<std::string> realtime;
  ExportInstances rt = prepare_export_plugins(s.project, live, &host, kRate, true, realtime,
                                              LatencyWait{std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
  EXPECT_FALSE(static_cast<FakeInstance&>(*rt["fx_8"]).offline);
}

TEST(ExportPlugins, LeftOutInstrumentsAreSilentAndLeftOutEffectsDry) {
  TempDir dir;
  Song s;
  const std::vector<float> source = sine(440.0, kRate, 48000, 0.4);
  Track& synth = s.track("Synth", TrackKind::instrument);
  synth.instrument = hosted("fx_synth", "synth", "Lead");
  synth.clips.push_back(Clip::new_midi("notes", 0.0, 1.0, {Note{60, 100, 0.0, 1.0, std::nullopt}}));
  Track& vox = s.track("Vox");
  Song::clip(vox, s.audio(source), 0.0, 1.0);
  vox.chain = {hosted("fx_half", "gain", "Half"), hosted("fx_dead", "gain", "Dead")};
  auto host = std::make_shared<FakeHost>();
  ExportInstances live;
  for (const char* id : {"fx_synth", "fx_half", "fx_dead"}) live[id] = std::make_shared<FakeInstance>();
  static_cast<FakeInstance&>(*live["fx_synth"]).healthy.state = PluginHealthState::crashed;
  static_cast<FakeInstance&>(*live["fx_dead"]).healthy.state = PluginHealthState::crashed;
  const std::string path = (dir.path() / "mix.wav").string();
  exporttest::Exported e = exporttest::export_song(s, "export_mix", {{"path", path}, {"bit_depth", 32}, {"tail", "off"}},
                                                   host, live);
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  ASSERT_EQ((*e.result)["warnings"].size(), 2u);
  // The synth is silent, the dead insert passes dry, the healthy twin halves.
  const DecodedAudio a = read_audio(path);
  ASSERT_EQ(a.frames(), source.size());
  double worst = 0;
  for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::fabs(double(a.channels[0][i]) - 0.5 * source[i]));
  EXPECT_LT(worst, 1e-6);
  // The export ran on the twin, never on the live instance.
  EXPECT_EQ(static_cast<FakeInstance&>(*live["fx_half"]).processed, 0);
}

TEST(ExportPlugins, ADroneAtTailMaxIsFadedOutOnce) {
  TempDir dir;
  Song s;
  Track& t = s.track("Pad");
  Song::clip(t, s.audio(std::vector<float>(48000, 0.0f)), 0.0, 1.0);
  t.chain = {hosted("fx_drone", "drone", "Drone")};
  ExportInstances live{{"fx_drone", std::make_shared<FakeInstance>()}};
  const std::string path = (dir.path() / "drone.wav").string();
  exporttest::Exported e = exporttest::export_song(
      s, "export_mix", {{"path", path}, {"bit_depth", 32}, {"tail_max", 1}}, std::make_shared<FakeHost>(), live);
  ASSERT_TRUE(e.result.ok()) << e.result.error();
  EXPECT_EQ((*e.result)["warnings"],
            json::array({"the tail was still audible at the tail_max limit and was faded out there"}));
  const DecodedAudio a = read_audio(path);
  ASSERT_EQ(a.frames(), 2u * 48000u);
  // The last 0.25 s fall linearly to 0: sample E - G + j times 1 - (j + 1) / G.
  const size_t g = 12000, e_end = 96000;
  EXPECT_EQ(a.channels[0][e_end - 1], 0.0f);
  EXPECT_FLOAT_EQ(a.channels[1][e_end - g - 1], 0.5f);
  for (size_t j = 0; j < g; j += 997) {
    const size_t at = e_end - g + j;
    EXPECT_NEAR(a.channels[0][at], 0.5 * (1.0 - double(j + 1) / double(g)), 1e-6) << j;
    EXPECT_NEAR(a.channels[1][at], 0.5 * (1.0 - double(j + 1) / double(g)), 1e-6) << j;
  }
}

}  // namespace
}  // namespace vornell
