// bench_host: the cost of one 512-frame block through an in-process VnlGain
// (with the allocations counted), and the time a scan helper adds to
// describing one plugin file in the program itself.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "engine/hosted/in_process_plugin.h"
#include "engine/hosted/isolated_plugin.h"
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

std::string gain_uid() {
  auto described = parse_scan_result(describe_plugin_file("VST3", bundle("VnlGain")));
  return described && !described->empty() ? described->front().uid : std::string();
}

std::shared_ptr<CrashRecords> bench_records() {
  static auto records = CrashRecords::load("/dev/null/plugin-crashes.json");
  return records;
}

std::shared_ptr<IsolatedPlugin> load_gain(benchmark::State& state) {
  auto loaded = load_isolated(gain_uid(), "VnlGain", false, 48000, 512, bench_records());
  if (!loaded || !(*loaded)->link()) {
    state.SkipWithError(loaded ? "no helper" : loaded.error().c_str());
    return nullptr;
  }
  return *loaded;
}

// One 512-frame block at 48 kHz through an isolated VnlGain: the round trip
// through the shared block, its 99th percentile, late blocks and host-side
// allocations.
void BM_IsolatedGainRoundTrip(benchmark::State& state) {
  auto gain = load_gain(state);
  if (!gain) return;
  std::vector<float> left(512, 0.25f), right(512, 0.25f);
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  for (int i = 0; i < 100; ++i) gain->process(left, right, {}, ctx);
  std::vector<double> times;
  times.reserve(20000);
  test_alloc::reset();
  {
    test_alloc::Scope counting;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      gain->process(left, right, {}, ctx);
      const auto t1 = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      // Blocks arrive at the audio rate, not back to back.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  const double allocs = double(test_alloc::allocations.load());
  std::sort(times.begin(), times.end());
  state.counters["p50_us"] = times[times.size() / 2];
  state.counters["p99_us"] = times[size_t(double(times.size()) * 0.99)];
  state.counters["max_us"] = times.back();
  state.counters["late"] = double(gain->health().late_blocks);
  state.counters["allocs_per_block"] = allocs / double(times.size());
}
BENCHMARK(BM_IsolatedGainRoundTrip)->Iterations(10000)->UseRealTime();

// Starting a helper and loading VnlGain in it.
void BM_IsolatedLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto gain = load_gain(state);
    if (!gain) return;
  }
}
BENCHMARK(BM_IsolatedLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reloading: a new helper with the last state.
void BM_IsolatedRestart(benchmark::State& state) {
  auto gain = load_gain(state);
  if (!gain) return;
  for (auto _ : state) {
    if (auto done = gain->restart(); !done) state.SkipWithError(done.error().c_str());
  }
}
BENCHMARK(BM_IsolatedRestart)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Blocks through a helper whose plugin hangs: each returns by its deadline
// (5.33 ms at 512 frames and 48 kHz) with its input.
void BM_HungHelperBlock(benchmark::State& state) {
  auto described = parse_scan_result(describe_plugin_file("VST3", bundle("VnlHang")));
  if (!described || described->empty()) {
    state.SkipWithError("VnlHang could not be described");
    return;
  }
  auto loaded = load_isolated(described->front().uid, "VnlHang", false, 48000, 512, bench_records());
  if (!loaded || !(*loaded)->link()) {
    state.SkipWithError("no helper");
    return;
  }
  auto hang = *loaded;
  for (const auto& p : hang->params())
    if (p.name == "hang") hang->queue_param(p.index, 1.0);
  std::vector<float> left(512, 0.25f), right(512, 0.25f);
  ProcessContext ctx;
  ctx.sample_rate = 48000;
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    hang->process(left, right, {}, ctx);
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["deadline_us"] =
      std::chrono::duration<double, std::micro>(block_deadline(512, 48000, isolate_budget())).count();
  state.counters["max_us"] = times.back();
  state.counters["p99_us"] = times[size_t(double(times.size()) * 0.99)];
}
BENCHMARK(BM_HungHelperBlock)->Iterations(200)->UseRealTime();

double cpu_seconds(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Voluntary context switches (sleeps that ended in a wake-up) of one thread
// of the helper so far.
double wakeups(uint32_t pid, const std::string& tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + tid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
  return 0;
}

// A loaded helper with no blocks to process, over 10 s after its first
// snapshot: its share of one core, and how often its main thread (the
// plugin library's message loop) wakes up.
void BM_IdleHelperCpu(benchmark::State& state) {
  auto gain = load_gain(state);
  if (!gain) return;
  const uint32_t pid = gain->health().process_id;
  const std::string main_thread = std::to_string(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  double share = 0, main_wakeups = 0;
  for (auto _ : state) {
    const double before = cpu_seconds(pid), main_before = wakeups(pid, main_thread);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    share = (cpu_seconds(pid) - before) / 10.0 * 100.0;
    main_wakeups = (wakeups(pid, main_thread) - main_before) / 10.0;
  }
  state.counters["cpu_percent"] = share;
  state.counters["main_wakeups_per_s"] = main_wakeups;
}
BENCHMARK(BM_IdleHelperCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vornell

int main(int argc, char** argv) {
  setenv("VORNELL_PLUGIN_HELPER", VNL_SCAN_HELPER, 0);
  vh_init(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  _exit(0);
}
