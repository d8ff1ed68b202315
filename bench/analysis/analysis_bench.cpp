// Offline measurement speed: the loudness kernels on 10 minutes of stereo
// beside libebur128 doing the same work (integrated, range, true peak), the
// pitch track against real time, and the analysis report on 5 minutes.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/analysis/loudness_stats.h"
#include "engine/analysis/pitch_track.h"
#include "engine/analysis/report.h"

namespace {

constexpr double kRate = 48000.0;

// Noise shaped into a moving level, so that gating and range have work.
std::vector<float> programme(double seconds, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 0.1f);
  std::vector<float> v(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double env = 0.5 + 0.45 * std::sin(2 * M_PI * 0.05 * double(i) / kRate);
    v[i] = static_cast<float>(env) * n(rng);
  }
  return v;
}

void set_realtime_counter(benchmark::State& state, double seconds) {
  // "x_realtime": seconds of audio measured per second of work.
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Kernels_10min(benchmark::State& state) {
  const double seconds = double(state.range(0));
  const std::vector<float> l = programme(seconds, 1), r = programme(seconds, 2);
  for (auto _ : state) {
    vornell::LoudnessStats s = vornell::integrated_loudness(l, r, float(kRate));
    float tp = std::max(vornell::true_peak(l), vornell::true_peak(r));
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(tp);
  }
  set_realtime_counter(state, seconds);
}
// 1 and 10 minutes: the time per second of audio stays flat, and the meter
// keeps one value per 100 ms, so memory grows only by its block lists.
BENCHMARK(BM_Kernels_10min)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_Libebur128_10min(benchmark::State& state) {
  const double seconds = double(state.range(0));
  const std::vector<float> l = programme(seconds, 1), r = programme(seconds, 2);
  std::vector<float> inter(l.size() * 2);
  for (std::size_t i = 0; i < l.size(); ++i) {
    inter[2 * i] = l[i];
    inter[2 * i + 1] = r[i];
  }
  for (auto _ : state) {
    ebur128_state* st = ebur128_init(2, unsigned(kRate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(st, inter.data(), l.size());
    double i = 0, lra = 0, tp = 0;
    ebur128_loudness_global(st, &i);
    ebur128_loudness_range(st, &lra);
    ebur128_true_peak(st, 0, &tp);
    benchmark::DoNotOptimize(i + lra + tp);
    ebur128_destroy(&st);
  }
  set_realtime_counter(state, seconds);
}
BENCHMARK(BM_Libebur128_10min)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_DetectPitch(benchmark::State& state) {
  const double seconds = 10.0;
  std::vector<float> v(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.5f * float(std::sin(2 * M_PI * 220.0 * double(i) / kRate));
  for (auto _ : state) benchmark::DoNotOptimize(vornell::detect_pitch_hz(v, float(kRate)));
  set_realtime_counter(state, seconds);
}
BENCHMARK(BM_DetectPitch)->Unit(benchmark::kMillisecond);

void BM_AnalyzeAudio_5min(benchmark::State& state) {
  const double seconds = 300.0;
  const std::vector<float> l = programme(seconds, 3), r = programme(seconds, 4);
  for (auto _ : state) benchmark::DoNotOptimize(vornell::analyze_audio(l, r, float(kRate)));
  set_realtime_counter(state, seconds);
}
BENCHMARK(BM_AnalyzeAudio_5min)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
