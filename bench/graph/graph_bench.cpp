// Graph speed: offline render of a generated 32-track project (× real time on
// one core) and the audio-callback cost of a 64-frame block with 64 tracks.
// Targets: at least 100× real time offline for 32 plain tracks; a callback
// of at most 20 % of the block period.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "bench/graph/generated_project.h"

namespace vornell {
namespace {

constexpr double kRate = 48000.0;

// `tracks` tracks with `inserts` devices each: compressor, clipper, limiter
// in turn, or `only` every time.
struct Generated : bench::Generated {
  Generated(int tracks, int inserts, double seconds = 10.0, const char* only = nullptr)
      : bench::Generated(
            tracks,
            [inserts, only](int k) -> const char* {
              static const char* kinds[] = {"compressor", "clipper", "limiter"};
              return k < inserts ? (only ? only : kinds[k % 3]) : nullptr;
            },
            seconds) {}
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
