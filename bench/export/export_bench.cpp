// Writing and measuring 10 minutes of stereo per format, beside sox (WAV)
// and the flac tool (FLAC) on the same input. Each reference run reports
// "ours_over_reference": our time divided by the tool's (below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/analysis/loudness_stats.h"
#include "bench_support.h"
#include "engine/export/writer.h"

namespace {

using namespace vornell;
namespace fs = std::filesystem;

constexpr double kRate = 48000.0;
constexpr size_t kFrames = static_cast<size_t>(kRate) * 600;

struct Input {
  std::vector<float> left, right;
  fs::path dir;
  Input() : left(kFrames), right(kFrames) {
    uint32_t seed = 7;
    for (size_t i = 0; i < kFrames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.05f;
      left[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220.0 * i / kRate)) + noise;
      right[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 330.0 * i / kRate)) - noise;
    }
    dir = benchsupport::make_temp_dir("vornell-export-bench");
    // The tools read the same audio from disk: raw floats for sox, 24-bit WAV for flac.
    std::ofstream raw(dir / "in.f32", std::ios::binary);
    for (size_t i = 0; i < kFrames; ++i) {
      raw.write(reinterpret_cast<const char*>(&left[i]), 4);
      raw.write(reinterpret_cast<const char*>(&right[i]), 4);
    }
    raw.close();
    ExportFormat f;
    f.bit_depth = 24;
    (void)write_export_tags(dir / "in24.wav", left, right, kRate, f, false);
  }
  ~Input() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Input& input() {
  static Input in;
  return in;
}

using benchsupport::run_quiet;

double g_ours_wav = 0, g_ours_flac = 0;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void write_ours(benchmark::State& state, ExportFileFormat format, uint16_t bits, double* keep) {
  Input& in = input();
  ExportFormat f;
  f.format = format;
  f.bit_depth = bits;
  double total = 0;
  for (auto _ : state) {
    std::vector<float> l = in.left, r = in.right;  // the writer consumes its buffers
    const auto t0 = std::chrono::steady_clock::now();
    Result<WrittenFile> w = write_export_tags(in.dir / (std::string("ours.") + format_extension(format)),
                                              std::move(l), std::move(r), kRate, f, false);
    const double s = seconds_since(t0);
    if (!w) state.SkipWithError(w.error().c_str());
    state.SetIterationTime(s);
    total += s;
  }
  if (keep) *keep = total / double(state.iterations());
  state.counters["x_realtime"] = 600.0 / (total / double(state.iterations()));
}

void reference(benchmark::State& state, const std::vector<std::string>& args, double ours) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (run_quiet(args) != 0) state.SkipWithError("the reference tool failed");
    const double s = seconds_since(t0);
    state.SetIterationTime(s);
    total += s;
  }
  const double mean = total / double(state.iterations());
  state.counters["x_realtime"] = 600.0 / mean;
  if (ours > 0) state.counters["ours_over_reference"] = ours / mean;
}

void BM_OursWav24(benchmark::State& state) { write_ours(state, ExportFileFormat::wav, 24, &g_ours_wav); }
void BM_SoxWav24(benchmark::State& state) {
  const Input& in = input();
  reference(state, {"sox", "-t", "f32", "-r", "48000", "-c", "2", (in.dir / "in.f32").string(), "-b", "24",
                    (in.dir / "sox.wav").string()},
            g_ours_wav);
}
void BM_OursFlac24(benchmark::State& state) { write_ours(state, ExportFileFormat::flac, 24, &g_ours_flac); }
void BM_FlacTool24(benchmark::State& state) {
  const Input& in = input();
  reference(state, {"flac", "-s", "-f", "-5", "-b", "4096", (in.dir / "in24.wav").string(), "-o",
                    (in.dir / "tool.flac").string()},
            g_ours_flac);
}
void BM_OursWav16Dither(benchmark::State& state) { write_ours(state, ExportFileFormat::wav, 16, nullptr); }
void BM_OursWav32(benchmark::State& state) { write_ours(state, ExportFileFormat::wav, 32, nullptr); }
void BM_OursMp3Cbr(benchmark::State& state) { write_ours(state, ExportFileFormat::mp3, 24, nullptr); }
// The measurement alone (integrated loudness and 4x true peak of both
// channels), which every write above includes and the tools do not do.
void BM_MeasureOnly(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(integrated_loudness(in.left, in.right, static_cast<float>(kRate)));
    benchmark::DoNotOptimize(true_peak(in.left) + true_peak(in.right));
    state.SetIterationTime(seconds_since(t0));
  }
}

BENCHMARK(BM_OursWav24)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxWav24)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursFlac24)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacTool24)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursWav16Dither)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursWav32)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursMp3Cbr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
