// Graph speed: offline render of a generated 32-track project (× real time on
// one core) and the audio-callback cost of a 64-frame block with 64 tracks.
// Targets: at least 100× real time offline for 32 plain tracks; a callback
// of at most 20 % of the block period.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "engine/dsp/factory.h"
#include "engine/graph/graph.h"
#include "engine/model/project.h"

namespace vornell {
namespace {

constexpr double kRate = 48000.0;

struct Generated {
  Project project;
  DeviceInstances instances;
  TrackRuntimes runtimes;
  PdcCache cache;
  std::unordered_map<std::string, SharedAudio> assets;
  std::shared_ptr<Graph> graph;

  // `tracks` audio tracks, each with a 10 s stereo clip of its own and
  // `inserts` built-in devices (compressor, clipper, limiter in turn).
  Generated(int tracks, int inserts, double seconds = 10.0, const char* only = nullptr) {
    project.name = "bench";
    project.sample_rate = kRate;
    const char* kinds[] = {"compressor", "clipper", "limiter"};
    std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    for (int t = 0; t < tracks; ++t) {
      auto audio = std::make_shared<DecodedAudio>();
      audio->sample_rate = kRate;
      audio->channels.assign(2, std::vector<float>(frames));
      double f = 55.0 * (1 + t % 12);
      for (std::size_t i = 0; i < frames; ++i) {
        float v = static_cast<float>(0.2 * std::sin(2 * M_PI * f * i / kRate));
        audio->channels[0][i] = v;
        audio->channels[1][i] = -v;
      }
      std::string asset = "ast_" + std::to_string(t);
      assets[asset] = audio;
      Track tr;
      tr.id = "trk_" + std::to_string(t);
      tr.name = tr.id;
      tr.output = "master";
      tr.pan = (t % 5 - 2) * 0.3;
      tr.volume_db = -12.0;
      Clip c;
      c.id = "clip_" + std::to_string(t);
      c.kind = ClipKind::audio;
      c.asset = asset;
      c.start = 0.0;
      c.length = seconds;
      tr.clips.push_back(c);
      for (int k = 0; k < inserts; ++k) {
        Plugin p;
        p.id = "fx_" + std::to_string(t) + "_" + std::to_string(k);
        p.type = only ? only : kinds[k % 3];
        tr.chain.push_back(p);
        auto dev = create_builtin(p.type);
        dev->prepare(static_cast<float>(kRate), MAX_BLOCK_FRAMES);
        dev->set_params(ParamMap{});
        instances[p.id] = std::make_shared<SharedDevice>(std::move(dev));
      }
      project.tracks.push_back(tr);
    }
    BuildInputs in;
    in.sample_rate = kRate;
    in.instances = &instances;
    in.runtimes = &runtimes;
    in.assets = [this](const std::string& id) -> SharedAudio {
      auto it = assets.find(id);
      return it == assets.end() ? nullptr : it->second;
    };
    in.master_runtime = std::make_shared<TrackRuntime>();
    in.cache = &cache;
    graph = build_graph(project, in).value();
  }
};

void offline_render(benchmark::State& state, int inserts) {
  Generated g(32, inserts);
  const std::uint64_t frames = static_cast<std::uint64_t>(10.0 * kRate);
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    StereoAudio out = render_graph_offline(*g.graph, 0, frames, RenderMode::Mix, 0, true);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.left.data());
  }
  state.counters["x_realtime"] = 10.0 * static_cast<double>(state.iterations()) / seconds;
}

void BM_OfflineRender32PlainTracks(benchmark::State& state) { offline_render(state, 0); }
void BM_OfflineRender32TracksThreeInserts(benchmark::State& state) { offline_render(state, 3); }
BENCHMARK(BM_OfflineRender32PlainTracks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineRender32TracksThreeInserts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OfflineRender32TracksOneKind(benchmark::State& state) {
  const char* kinds[] = {"compressor", "clipper", "limiter"};
  const char* kind = kinds[state.range(0)];
  Generated g(32, 1, 2.0, kind);
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    StereoAudio out = render_graph_offline(*g.graph, 0, 96000, RenderMode::Mix, 0, true);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.left.data());
  }
  state.SetLabel(kind);
  state.counters["x_realtime"] = 2.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_OfflineRender32TracksOneKind)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void callback_block(benchmark::State& state, int inserts) {
  Generated g(64, inserts, 4.0);
  RenderScratch scratch;
  std::vector<float> l(64), r(64);
  BlockContext ctx;
  std::uint64_t pos = 0;
  const std::uint64_t loop = static_cast<std::uint64_t>(4.0 * kRate) - 64;
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    process_graph_block(*g.graph, pos, true, scratch, ctx, l.data(), r.data(), 64);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(l.data());
    pos = pos + 64 >= loop ? 0 : pos + 64;
  }
  const double period = 64.0 / kRate;
  state.counters["block_period_percent"] = 100.0 * seconds / (period * static_cast<double>(state.iterations()));
}

void BM_Callback64Frames64Tracks(benchmark::State& state) { callback_block(state, 0); }
void BM_Callback64Frames64TracksThreeInserts(benchmark::State& state) { callback_block(state, 3); }
BENCHMARK(BM_Callback64Frames64Tracks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Callback64Frames64TracksThreeInserts)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornell
