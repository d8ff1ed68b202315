// The audio callback's share of the block period for 64 tracks, each with an
// EQ, a compressor and a reverb, at 64 frames and 48 kHz: while the tracks
// play, and in the silent tail after they stop (where envelopes and reverb
// tails settle towards denormal numbers). Rendered through the callback's
// render block, which flushes denormals; the last case renders the same
// tail with flushing off, to show what the flush saves. The counter is the
// share of the 64-frame period (1.33 ms) one block takes. The callback plays
// the tracks with its workers (one per core less one); the graph cases give
// the same block with 0, 1, 4, 8 and 15 workers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "bench/graph/generated_project.h"
#include "engine/dsp/denormals.h"
#include "engine/graph/graph.h"
#include "engine/io/render_block.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace vornell {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 64;
constexpr double kClipSeconds = 2.0;

// 64 tracks, each with an EQ, a compressor and a reverb.
struct Song : bench::Generated {
  explicit Song(int tracks)
      : bench::Generated(
            tracks,
            [](int k) -> const char* {
              static const char* kinds[] = {"tubeeq", "compressor", "reverb"};
              return k < 3 ? kinds[k] : nullptr;
            },
            kClipSeconds) {}
};

enum class Phase { Playing, SilentTail };

void callback_share(benchmark::State& state, Phase phase) {
  Song song(64);
  AudioSharedPtr shared = AudioShared::create(static_cast<float>(kRate));
  shared->swap_graph(song.graph);
  shared->playing.store(true);
  auto callback = CallbackState::create(shared, 2);
  std::vector<float> out(kFrames * 2);
  const std::uint64_t clip_end = static_cast<std::uint64_t>(kClipSeconds * kRate);
  // The tail starts once the clips have ended and ten seconds have passed.
  if (phase == Phase::SilentTail) {
    for (std::uint64_t f = 0; f < clip_end + static_cast<std::uint64_t>(10 * kRate); f += kFrames)
      render_block(*callback, out.data(), out.size());
  }
  double seconds = 0.0;
  for (auto _ : state) {
    if (phase == Phase::Playing && shared->position.load() + kFrames >= clip_end) shared->position.store(0);
    const auto t0 = std::chrono::steady_clock::now();
    render_block(*callback, out.data(), out.size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  const double period = static_cast<double>(kFrames) / kRate;
  state.counters["callback_share_percent"] = 100.0 * seconds / (period * static_cast<double>(state.iterations()));
}

void BM_CallbackShare64TracksEqCompReverbPlaying(benchmark::State& state) { callback_share(state, Phase::Playing); }
void BM_CallbackShare64TracksEqCompReverbSilentTail(benchmark::State& state) {
  callback_share(state, Phase::SilentTail);
}
BENCHMARK(BM_CallbackShare64TracksEqCompReverbPlaying)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CallbackShare64TracksEqCompReverbSilentTail)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The playing block through the graph with a given number of workers.
void BM_GraphBlock64TracksEqCompReverbWorkers(benchmark::State& state) {
  ScopedFlushDenormals flush;
  Song song(64);
  RenderScratch scratch;
  scratch.use_workers(static_cast<std::size_t>(state.range(0)), true);
  std::vector<float> l(kFrames), r(kFrames);
  BlockContext ctx;
  const std::uint64_t clip_end = static_cast<std::uint64_t>(kClipSeconds * kRate);
  std::uint64_t pos = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    if (pos + kFrames >= clip_end) pos = 0;
    const auto t0 = std::chrono::steady_clock::now();
    process_graph_block(*song.graph, pos, true, scratch, ctx, l.data(), r.data(), kFrames);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pos += kFrames;
    benchmark::DoNotOptimize(l.data());
  }
  const double period = static_cast<double>(kFrames) / kRate;
  state.counters["callback_share_percent"] = 100.0 * seconds / (period * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GraphBlock64TracksEqCompReverbWorkers)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// The same silent tail rendered block by block on a thread that keeps
// denormal numbers (as the audio thread did before it flushed them).
void BM_SilentTailWithoutFlushingDenormals(benchmark::State& state) {
#if defined(__SSE__) || defined(__x86_64__)
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved & ~0x8040u);
#endif
  Song song(64);
  RenderScratch scratch;
  std::vector<float> l(kFrames), r(kFrames);
  BlockContext ctx;
  const std::uint64_t clip_end = static_cast<std::uint64_t>(kClipSeconds * kRate);
  std::uint64_t pos = 0;
  for (; pos < clip_end + static_cast<std::uint64_t>(10 * kRate); pos += kFrames)
    process_graph_block(*song.graph, pos, true, scratch, ctx, l.data(), r.data(), kFrames);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    process_graph_block(*song.graph, pos, true, scratch, ctx, l.data(), r.data(), kFrames);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pos += kFrames;
    benchmark::DoNotOptimize(l.data());
  }
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(saved);
#endif
  const double period = static_cast<double>(kFrames) / kRate;
  state.counters["callback_share_percent"] = 100.0 * seconds / (period * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SilentTailWithoutFlushingDenormals)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace vornell
