// Cost per stereo frame of each built-in device at 48 kHz, with a mean and
// the worst block. Targets: compressor family, utility, imager and Tube EQ
// at most 200 ns per frame; limiter, multiband and clipper at most 400.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/denormals.h"
#include "engine/dsp/factory.h"

namespace {

using namespace vornell;

void device_cost(benchmark::State& state, const std::string& kind) {
  constexpr std::size_t kBlock = 256;
  auto dev = create_builtin(kind);
  dev->prepare(48000.0f, 1024);
  ParamMap params;
  if (const DeviceSpec* spec = find_device_spec(kind))
    for (const ParamSpec& p : spec->params) params[std::string(p.name)] = p.default_value;
  // Drive the dynamics into gain reduction so the busy path is measured.
  params["threshold_db"] = -30;
  params["input_db"] = 18;
  params["gain_db"] = 12;
  dev->set_params(params);

  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::vector<float> src_l(48000), src_r(48000);
  for (std::size_t i = 0; i < src_l.size(); ++i) {
    src_l[i] = noise(rng);
    src_r[i] = noise(rng);
  }
  std::vector<float> l(kBlock), r(kBlock);
  ScopedFlushDenormals ftz;
  ProcessContext ctx;
  std::size_t pos = 0;
  std::vector<double> block_ns;
  block_ns.reserve(1 << 20);
  for (auto _ : state) {
    if (pos + kBlock > src_l.size()) pos = 0;
    std::copy_n(src_l.begin() + long(pos), kBlock, l.begin());
    std::copy_n(src_r.begin() + long(pos), kBlock, r.begin());
    pos += kBlock;
    const auto t0 = std::chrono::steady_clock::now();
    dev->process(l, r, ctx);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(l.data());
    if (block_ns.size() < block_ns.capacity())
      block_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlock));
  state.counters["ns_per_frame"] =
      benchmark::Counter(double(state.iterations()) * double(kBlock), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
  // The worst block on a shared machine is mostly preemption; the 99.9th
  // percentile shows the device's own worst case.
  std::sort(block_ns.begin(), block_ns.end());
  if (!block_ns.empty()) {
    state.counters["worst_block_ns_per_frame"] = block_ns.back() / double(kBlock);
    state.counters["p999_block_ns_per_frame"] =
        block_ns[std::min(block_ns.size() - 1, std::size_t(double(block_ns.size()) * 0.999))] / double(kBlock);
  }
}

const int registered = [] {
  for (const char* kind : {"compressor", "fet", "opto", "buscomp", "deesser", "transient", "utility", "imager",
                           "tubeeq", "limiter", "multiband", "clipper"})
    benchmark::RegisterBenchmark((std::string("device_cost/") + kind).c_str(), device_cost, std::string(kind));
  return 0;
}();

}  // namespace
