// bench_host: the cost of one 512-frame block through an in-process VnlGain
// (with the allocations counted), and the time a scan helper adds to
// describing one plugin file in the program itself.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "engine/hosted/in_process_plugin.h"
#include "host/scan.h"

namespace vornell {
namespace {

std::string bundle(const std::string& name) {
  return std::string(VNL_PLUGIN_ROOT) + "/" + name + "_artefacts/" + VNL_BUILD_TYPE + "/VST3/" + name + ".vst3";
}

void BM_InProcessGainBlock(benchmark::State& state) {
  auto described = parse_scan_result(describe_plugin_file("VST3", bundle("VnlGain")));
  if (!described || described->empty()) {
    state.SkipWithError("VnlGain could not be described");
    return;
  }
  auto plugin = host_load_plugin(described->front().uid, 48000, 512);
  if (!plugin) {
    state.SkipWithError(plugin.error().c_str());
    return;
  }
  InProcessPlugin gain(*plugin);
  std::vector<float> left(512, 0.25f), right(512, 0.25f);
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  gain.process(left, right, {}, ctx);
  test_alloc::reset();
  uint64_t blocks = 0;
  {
    test_alloc::Scope counting;
    for (auto _ : state) {
      gain.process(left, right, {}, ctx);
      benchmark::DoNotOptimize(left.data());
      ++blocks;
    }
  }
  state.counters["allocs_per_block"] = double(test_alloc::allocations.load()) / double(blocks);
  state.counters["frees_per_block"] = double(test_alloc::frees.load()) / double(blocks);
}
BENCHMARK(BM_InProcessGainBlock)->Iterations(10000);

// Helper scan of one file minus describing it here (module already loaded
// once, so the in-process figure is the plugin's own time).
void BM_ScanHelperOverhead(benchmark::State& state) {
  const std::string path = bundle("VnlGain");
  (void)describe_plugin_file("VST3", path);
  FileRef file{"VST3", path, 0, path, ""};
  double helper_total = 0, here_total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const ScanOutcome outcome = scan_plugin_file(VNL_SCAN_HELPER, file, std::chrono::seconds(20));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(describe_plugin_file("VST3", path));
    const auto t2 = std::chrono::steady_clock::now();
    if (outcome.kind != ScanOutcome::Found) state.SkipWithError(outcome.text.c_str());
    helper_total += std::chrono::duration<double>(t1 - t0).count();
    here_total += std::chrono::duration<double>(t2 - t1).count();
    ++runs;
  }
  state.counters["helper_s"] = helper_total / runs;
  state.counters["in_process_s"] = here_total / runs;
  state.counters["overhead_s"] = (helper_total - here_total) / runs;
}
BENCHMARK(BM_ScanHelperOverhead)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornell

int main(int argc, char** argv) {
  vh_init(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  _exit(0);
}
