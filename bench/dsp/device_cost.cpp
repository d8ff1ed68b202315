// Cost per stereo frame of each built-in device at 48 kHz, with a mean and
// the worst block. Targets: compressor family, utility, imager and Tube EQ
// at most 200 ns per frame; limiter, multiband and clipper at most 400; the
// vocal rider at most 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "device_bench.h"
#include "engine/dsp/denormals.h"

namespace {

using namespace vornell;

void device_cost(benchmark::State& state, const std::string& kind) {
  // Drive the dynamics into gain reduction so the busy path is measured.
  auto dev = bench_dsp::prepared_device(kind, {{"threshold_db", -30}, {"input_db", 18}, {"gain_db", 12}});
  bench_dsp::NoiseFeed feed(42);
  ScopedFlushDenormals ftz;
  ProcessContext ctx;
  std::vector<double> block_ns;
  block_ns.reserve(1 << 20);
  for (auto _ : state) {
    feed.next();
    const auto t0 = std::chrono::steady_clock::now();
    dev->process(feed.l, feed.r, ctx);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(feed.l.data());
    if (block_ns.size() < block_ns.capacity())
      block_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  bench_dsp::report_ns_per_frame(state);
  constexpr double kBlock = double(bench_dsp::kBlock);
  // The worst block on a shared machine is mostly preemption; the 99.9th
  // percentile shows the device's own worst case.
  std::sort(block_ns.begin(), block_ns.end());
  if (!block_ns.empty()) {
    state.counters["worst_block_ns_per_frame"] = block_ns.back() / kBlock;
    state.counters["p999_block_ns_per_frame"] =
        block_ns[std::min(block_ns.size() - 1, std::size_t(double(block_ns.size()) * 0.999))] / kBlock;
  }
}

const int registered = [] {
  for (const char* kind : {"compressor", "fet", "opto", "buscomp", "deesser", "transient", "utility", "imager",
                           "tubeeq", "limiter", "multiband", "clipper", "rider"})
    benchmark::RegisterBenchmark((std::string("device_cost/") + kind).c_str(), device_cost, std::string(kind));
  return 0;
}();

}  // namespace
