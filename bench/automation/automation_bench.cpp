// Speed of the automation paths: device parameters on the audio thread, the
// automation tick and graph rebuilds at 100 tracks, and section suggestion.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_cache.h"
#include "engine/automation/recorder.h"
#include "engine/automation/targets.h"
#include "engine/automation/sections.h"
#include "engine/commands/runtime_sync.h"
#include "engine/graph/automation_lanes.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {
namespace {

// Takes every value it is handed, as a built-in device with single-parameter
// changes does; the cost measured is the automation's own.
class TakingDevice final : public BuiltinProcessor {
 public:
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  bool set_param_at(uint32_t, double v) override {
    sink += v;
    return true;
  }
  void process(std::span<float>, std::span<float>, const ProcessContext&) override {}
  void reset() override {}
  double sink = 0.0;
};

// 500 ramping parameters on 50 devices: every value changes every block.
void BM_ApplyParamAutomation500ParamsOn50Devices(benchmark::State& state) {
  std::vector<std::unique_ptr<SharedDevice>> devices;
  std::vector<DeviceLanes> lanes(50);
  for (int d = 0; d < 50; ++d) {
    devices.push_back(std::make_unique<SharedDevice>(std::make_unique<TakingDevice>()));
    for (int p = 0; p < 10; ++p) {
      Lane lane;
      lane.param = "fx:x:p" + std::to_string(p);
      for (int k = 0; k < 64; ++k) lane.points.push_back({k * 2.0, (k % 2) ? 1.0 : 0.0, PointCurve::linear, 0.3});
      DeviceParamLane pl;
      pl.index = static_cast<std::size_t>(p);
      pl.name = "p" + std::to_string(p);
      pl.lane = compile_points(lane, 48000.0, 0.0, 1.0);
      lanes[d].params.push_back(std::move(pl));
    }
    lanes[d].last_sent.assign(10, __builtin_nanf(""));
  }
  double frame = 0.0;
  for (auto _ : state) {
    for (int d = 0; d < 50; ++d) apply_param_automation(lanes[d], frame, *devices[d], false, false);
    frame += 256.0;
    if (frame > 48000.0 * 120) frame = 0.0;
  }
}
BENCHMARK(BM_ApplyParamAutomation500ParamsOn50Devices)->Unit(benchmark::kMicrosecond);

std::shared_ptr<Engine> engine_with_100_tracks() {
  ::setenv("VORNELL_SETTINGS_DIR", "/tmp/vornell-automation-bench-settings", 1);
  std::shared_ptr<Engine> engine = Engine::start(false);
  EngineLock lock = lock_project(*engine);
  for (int i = 0; i < 100; ++i) {
    Track t = Track::create(TrackKind::audio, "T" + std::to_string(i), static_cast<std::uint64_t>(i));
    Plugin eq;
    eq.id = "fx_eq" + std::to_string(i);
    eq.type = "eq";
    eq.name = "EQ";
    t.chain.push_back(eq);
    Lane vol;
    vol.param = "volume";
    Lane gain;
    gain.param = "fx:" + eq.id + ":output_db";
    for (int k = 0; k < 50; ++k) {
      vol.points.push_back({k * 4.0, -6.0 - (k % 3), PointCurve::linear, 0.0});
      gain.points.push_back({k * 4.0, static_cast<double>(k % 5), PointCurve::linear, 0.0});
    }
    t.automation.lanes = {vol, gain};
    t.automation.mode = AutomationMode::latch;
    lock->project.tracks.push_back(std::move(t));
  }
  apply_project(*lock, *engine->audio);
  return engine;
}

// A playing tick at 100 tracks with lanes, no move in progress.
void BM_AutomationTick100Tracks(benchmark::State& state) {
  std::shared_ptr<Engine> engine = engine_with_100_tracks();
  set_engine_tick(EngineThread::Automation, nullptr);  // only this loop ticks
  engine->audio->playing.store(true);
  for (auto _ : state) automation_tick(*engine);
  engine->audio->playing.store(false);
  install_automation_tick();
}
BENCHMARK(BM_AutomationTick100Tracks)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A playing tick with a latched move in progress on each of the 100 tracks:
// every lane is written again and the graph rebuilt.
void BM_AutomationTick100TracksRecording(benchmark::State& state) {
  std::shared_ptr<Engine> engine = engine_with_100_tracks();
  set_engine_tick(EngineThread::Automation, nullptr);
  engine->audio->playing.store(true);
  {
    EngineLock lock = lock_project(*engine);
    AutomationRecording& rec = recording_of(*lock);
    for (const Track& t : lock->project.tracks) {
      auto desc = resolve_param_target(lock->project, t.id, "volume");
      record_automation_gesture(rec, lock->project, t.id, *desc, AutomationMode::latch, -6.0, -9.0, 0.0);
    }
  }
  std::uint64_t frame = 0;
  for (auto _ : state) {
    frame += 1920;  // 40 ms at 48 kHz
    engine->audio->position.store(frame % (48000 * 60));
    automation_tick(*engine);
  }
  engine->audio->playing.store(false);
  install_automation_tick();
}
BENCHMARK(BM_AutomationTick100TracksRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild the tick runs after it changed lanes.
void BM_GraphRebuild100Tracks(benchmark::State& state) {
  std::shared_ptr<Engine> engine = engine_with_100_tracks();
  for (auto _ : state) {
    EngineLock lock = lock_project(*engine);
    rebuild_graph(*lock, *engine->audio);
  }
}
BENCHMARK(BM_GraphRebuild100Tracks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether stem `track` sounds in bar `bar` of the benchmark song: sections of
// 16 bars (32 s at 120 bpm), from a four-track intro through verses on half
// the stems, full choruses and a two-stem break to an eight-stem outro.
bool stem_plays(int track, int bar) {
  const int section = bar / 16;
  if (section == 0) return track < 4;
  if (section == 5) return track < 2;
  if (section >= 9) return track < 8;
  if (section % 2 == 1) return track < 16;
  return true;
}

// 32 stereo 16-bit WAV stems of five minutes at 48 kHz, each its own sine,
// sounding in the bars stem_plays gives. Made once with libsndfile and kept in
// the temporary folder for later runs.
std::vector<AssetSource> section_stems() {
  const auto dir = std::filesystem::temp_directory_path() / ("vornell-bench-sections-" + std::to_string(::getuid()));
  std::filesystem::create_directories(dir);
  constexpr int kRate = 48000;
  constexpr std::size_t kFrames = std::size_t{300} * kRate;
  constexpr std::size_t kBarFrames = 2 * kRate;
  std::vector<AssetSource> sources;
  for (int i = 0; i < 32; ++i) {
    const auto file = dir / ("stem_" + std::to_string(i) + ".wav");
    sources.push_back({"ast_stem" + std::to_string(i), file});
    if (std::filesystem::exists(file)) continue;
    const auto part = dir / ("stem_" + std::to_string(i) + ".part.wav");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(part.c_str(), SFM_WRITE, &info);
    if (!f) {
      std::fprintf(stderr, "cannot write %s: %s\n", part.c_str(), sf_strerror(nullptr));
      std::exit(1);
    }
    // A rotating phasor instead of sin() per frame: the stems take seconds, not minutes.
    const double step = 2.0 * M_PI * (110.0 + 37.0 * i) / kRate;
    const double cs = std::cos(step), sn = std::sin(step);
    double re = 1.0, im = 0.0;
    std::vector<short> block(2 * kBarFrames);
    for (std::size_t start = 0; start < kFrames; start += kBarFrames) {
      const bool plays = stem_plays(i, static_cast<int>(start / kBarFrames));
      for (std::size_t k = 0; k < kBarFrames; ++k) {
        const double next_re = re * cs - im * sn;
        im = re * sn + im * cs;
        re = next_re;
        const short v = plays ? static_cast<short>(std::lround(6000.0 * im)) : short{0};
        block[2 * k] = v;
        block[2 * k + 1] = static_cast<short>(v / 2);
      }
      sf_writef_short(f, block.data(), static_cast<sf_count_t>(kBarFrames));
    }
    sf_close(f);
    std::filesystem::rename(part, file);
  }
  return sources;
}

// 32 audio tracks, each with one five-minute clip of its own stem, decoded
// from real WAV files by the engine's load path, at 120 bpm.
void BM_SectionsSuggest32TracksFiveMinutes(benchmark::State& state) {
  const std::vector<AssetSource> sources = section_stems();
  AssetCache cache;
  for (const std::string& warning : load_missing_assets(cache, sources, 48000.0)) {
    state.SkipWithError(warning.c_str());
    return;
  }
  Project p;
  p.bpm = 120;
  for (int i = 0; i < 32; ++i) {
    Track t = Track::create(TrackKind::audio, "T" + std::to_string(i), 0);
    t.clips.push_back(Clip::new_audio("c", sources[static_cast<std::size_t>(i)].id, 0.0, 300.0));
    p.tracks.push_back(std::move(t));
  }
  std::size_t sections = 0;
  for (auto _ : state) {
    auto found = suggest_sections(p, cache, 48000.0, 4);
    sections = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_SectionsSuggest32TracksFiveMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same five minutes on 32 tracks from one shared asset held in memory, as
// when one recording is copied to many tracks.
void BM_SectionsSuggest32TracksOneSharedAsset(benchmark::State& state) {
  const std::size_t frames = static_cast<std::size_t>(300 * 48000);
  auto audio = std::make_shared<DecodedAudio>();
  audio->sample_rate = 48000.0;
  audio->channels.assign(2, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i)
    audio->channels[0][i] = audio->channels[1][i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
  AssetCache cache;
  cache["ast_song"] = audio;
  Project p;
  p.bpm = 120;
  for (int i = 0; i < 32; ++i) {
    Track t = Track::create(TrackKind::audio, "T" + std::to_string(i), 0);
    Clip c = Clip::new_audio("c", "ast_song", 0.0, 300.0);
    t.clips.push_back(c);
    p.tracks.push_back(std::move(t));
  }
  for (auto _ : state) benchmark::DoNotOptimize(suggest_sections(p, cache, 48000.0, 4));
}
BENCHMARK(BM_SectionsSuggest32TracksOneSharedAsset)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vornell
