// Cost per stereo frame of the time and space effects at 48 kHz. Targets:
// delay, phaser and flanger at most 400 ns per frame; the reverb (every
// algorithm) at most 1 us per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/denormals.h"
#include "engine/dsp/factory.h"

namespace {

using namespace vornell;

void time_cost(benchmark::State& state, const std::string& kind, int algo) {
  constexpr std::size_t kBlock = 256;
  auto dev = create_builtin(kind);
  dev->prepare(48000.0f, 1024);
  ParamMap params;
  for (const ParamSpec& p : find_device_spec(kind)->params) params[std::string(p.name)] = p.default_value;
  if (algo >= 0) params["algo"] = algo;
  // The busy paths: a crossfading, wobbling, saturating delay; a through-zero
  // flanger; a full-depth phaser with 12 stages.
  params["wobble"] = 0.5;
  params["saturation"] = 0.5;
  params["through_zero"] = 1;
  params["stages"] = 12;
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
  ctx.playing = true;
  std::size_t pos = 0;
  for (auto _ : state) {
    if (pos + kBlock > src_l.size()) pos = 0;
    std::copy_n(src_l.begin() + long(pos), kBlock, l.begin());
    std::copy_n(src_r.begin() + long(pos), kBlock, r.begin());
    ctx.position += kBlock;
    pos += kBlock;
    dev->process(l, r, ctx);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlock));
  state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * double(kBlock),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const int registered = [] {
  for (const char* kind : {"delay", "phaser", "flanger", "tremolo", "chorus", "click"})
    benchmark::RegisterBenchmark((std::string("time_cost/") + kind).c_str(), time_cost, std::string(kind), -1);
  for (int algo = 0; algo <= 5; ++algo)
    benchmark::RegisterBenchmark(("time_cost/reverb_algo" + std::to_string(algo)).c_str(), time_cost,
                                 std::string("reverb"), algo);
  return 0;
}();

}  // namespace
