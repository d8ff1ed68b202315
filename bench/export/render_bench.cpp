// Rendering exports of a generated song: 32 tracks of 60 s, each through an
// EQ, a compressor and a reverb. export_mix is timed beside sox running a
// comparable chain on every track and mixing the results
// ("ours_over_reference": below 1 is faster); export_targets with three
// targets is timed against one mix render ("targets_over_mix"). The export
// plays its tracks on one thread per core; the parallel sox case runs the
// track chains as that many sox processes at a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "bench_support.h"
#include "engine/assets/wav_writer.h"
#include "engine/export/commands.h"
#include "engine/export/job.h"
#include "engine/export/render.h"

namespace {

using namespace vornell;
namespace fs = std::filesystem;

constexpr double kRate = 48000.0;
constexpr double kSeconds = 60.0;
constexpr int kTracks = 32;

struct BenchSong {
  Project project = Project::create("Bench", kRate);
  AssetCache assets;
  fs::path dir;
  BenchSong() {
    dir = benchsupport::make_temp_dir("vornell-render-bench");
    const size_t n = static_cast<size_t>(kRate * kSeconds);
    uint32_t seed = 11;
    for (int t = 0; t < kTracks; ++t) {
      std::vector<float> l(n), r(n);
      const double f = 55.0 * (1 + t % 12);
      for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * double(i) / kRate + t);
        l[i] = static_cast<float>(0.03 * env * std::sin(2 * M_PI * f * double(i) / kRate)) + noise;
        r[i] = static_cast<float>(0.03 * env * std::sin(2 * M_PI * f * 1.01 * double(i) / kRate)) - noise;
      }
      (void)write_wav_file(dir / ("t" + std::to_string(t) + ".wav"), std::vector<std::vector<float>>{l, r}, kRate, 32);
      auto decoded = std::make_shared<DecodedAudio>();
      decoded->channels = {std::move(l), std::move(r)};
      decoded->sample_rate = kRate;
      const std::string id = "ast_" + std::to_string(t);
      assets[id] = decoded;
      Track track = Track::create(TrackKind::audio, "Track " + std::to_string(t + 1), t);
      track.clips.push_back(Clip::new_audio("c", id, 0.0, kSeconds));
      auto device = [&](const std::string& type, std::map<std::string, double> params) {
        Plugin p;
        p.id = "fx_" + std::to_string(t) + "_" + type;
        p.type = type;
        p.name = type;
        p.params = std::move(params);
        return p;
      };
      track.chain = {device("tubeeq", {{"low_boost_db", 3}, {"high_boost_db", 2}}),
                     device("compressor", {{"threshold_db", -20}, {"ratio", 3}}), device("reverb", {{"mix", 0.2}})};
      project.tracks.push_back(std::move(track));
    }
  }
  ~BenchSong() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

BenchSong& song() {
  static BenchSong s;
  return s;
}

using benchsupport::run_quiet;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double g_mix = 0;

double export_once(benchmark::State& state, const std::string& command, const nlohmann::json& args) {
  BenchSong& s = song();
  Result<ExportRequest> request = export_range(command, args, s.project);
  if (!request) {
    state.SkipWithError(request.error().c_str());
    return 0;
  }
  ExportJob job(1, export_kind_name(request->kind));
  ExportSession session{s.project, s.assets, {}, kRate, nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  run_export_job(*request, std::move(session), job);
  const double took = seconds_since(t0);
  if (!job.outcome || !job.outcome->ok()) state.SkipWithError("the export failed");
  return took;
}

void BM_ExportMix32Tracks(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const double s = export_once(state, "export_mix",
                                 {{"path", (song().dir / "mix.wav").string()}, {"tail", "off"}, {"bit_depth", 24}});
    state.SetIterationTime(s);
    total += s;
  }
  g_mix = total / double(state.iterations());
  state.counters["x_realtime"] = kSeconds / g_mix;
}

// Track t's EQ, compressor and reverb as sox runs them, into `out`.
bool sox_chain(const BenchSong& s, int t, const std::string& out) {
  const std::string in = (s.dir / ("t" + std::to_string(t) + ".wav")).string();
  return run_quiet({"sox", "-V1", in, "-b", "32", "-e", "floating-point", out, "equalizer", "1000", "1q", "3",
                    "compand", "0.01,0.12", "6:-20,-20,0,-6.7", "reverb", "20"}) == 0;
}

std::string track_file(const BenchSong& s, const std::string& prefix, int t) {
  return (s.dir / (prefix + std::to_string(t) + ".wav")).string();
}

// Mixes the tracks' files `prefix`0.wav .. into `name` as one 24-bit file.
bool sox_mix(const BenchSong& s, const std::string& prefix, const std::string& name) {
  std::vector<std::string> mix{"sox", "-V1", "-m"};
  for (int t = 0; t < kTracks; ++t) mix.insert(mix.end(), {"-v", "1", track_file(s, prefix, t)});
  mix.insert(mix.end(), {"-b", "24", (s.dir / name).string()});
  return run_quiet(mix) == 0;
}

// Real-time factor of the reference and how our mix export compares with it.
void report_reference(benchmark::State& state, double total) {
  const double mean = total / double(state.iterations());
  state.counters["x_realtime"] = kSeconds / mean;
  if (g_mix > 0) state.counters["ours_over_reference"] = g_mix / mean;
}

void BM_SoxChains32Tracks(benchmark::State& state) {
  BenchSong& s = song();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    bool failed = false;
    for (int t = 0; t < kTracks; ++t)
      if (!sox_chain(s, t, track_file(s, "s", t))) failed = true;
    if (failed || !sox_mix(s, "s", "sox-mix.wav")) state.SkipWithError("sox failed");
    const double took = seconds_since(t0);
    state.SetIterationTime(took);
    total += took;
  }
  report_reference(state, total);
}

// The same chains as BM_SoxChains32Tracks, one sox process per core at a time.
void BM_SoxChains32TracksParallel(benchmark::State& state) {
  BenchSong& s = song();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> runners;
    for (unsigned c = 0; c < cores; ++c) {
      runners.emplace_back([&] {
        for (int t = next++; t < kTracks; t = next++) {
          if (!sox_chain(s, t, track_file(s, "p", t))) failed = true;
        }
      });
    }
    for (std::thread& r : runners) r.join();
    if (failed || !sox_mix(s, "p", "sox-mix-parallel.wav")) state.SkipWithError("sox failed");
    const double took = seconds_since(t0);
    state.SetIterationTime(took);
    total += took;
  }
  report_reference(state, total);
}

void BM_ExportTargetsThree(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const double s = export_once(state, "export_targets",
                                 {{"dir", (song().dir / "targets").string()}, {"name", "Bench"}, {"tail", "off"},
                                  {"targets", {"streaming", "loud", "archive"}}});
    state.SetIterationTime(s);
    total += s;
  }
  const double mean = total / double(state.iterations());
  state.counters["x_realtime"] = kSeconds / mean;
  if (g_mix > 0) state.counters["targets_over_mix"] = mean / g_mix;
}

BENCHMARK(BM_ExportMix32Tracks)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxChains32Tracks)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxChains32TracksParallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTargetsThree)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
