// Cost per stereo frame of the time and space effects at 48 kHz. Targets:
// delay, phaser and flanger at most 400 ns per frame; the reverb (every
// algorithm) at most 1 us per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "device_bench.h"
#include "engine/dsp/denormals.h"

namespace {

using namespace vornell;

void time_cost(benchmark::State& state, const std::string& kind, int algo) {
  // The busy paths: a crossfading, wobbling, saturating delay; a through-zero
  // flanger; a full-depth phaser with 12 stages.
  ParamMap overrides{{"wobble", 0.5}, {"saturation", 0.5}, {"through_zero", 1}, {"stages", 12}};
  if (algo >= 0) overrides["algo"] = algo;
  auto dev = bench_dsp::prepared_device(kind, overrides);
  bench_dsp::NoiseFeed feed(42);
  ScopedFlushDenormals ftz;
  ProcessContext ctx;
  ctx.playing = true;
  for (auto _ : state) {
    feed.next();
    ctx.position += bench_dsp::kBlock;
    dev->process(feed.l, feed.r, ctx);
    benchmark::DoNotOptimize(feed.l.data());
  }
  bench_dsp::report_ns_per_frame(state);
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
