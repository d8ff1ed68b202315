// Timings of the document operations on a large project: parse, pretty
// write, clone and equality (which must not allocate).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/model/large_project.h"
#include "engine/model/document.h"

namespace {
std::atomic<long> g_allocations{0};
}

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vornell {
namespace {

const Project& large() {
  static const Project p = bench::make_large_project();
  return p;
}

const std::string& large_text() {
  static const std::string text = *serialize_project_pretty(large());
  return text;
}

void BM_ParseProject(benchmark::State& state) {
  const std::string& text = large_text();
  for (auto _ : state) {
    auto p = parse_project(text);
    if (!p.ok()) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseProject)->Unit(benchmark::kMillisecond);

void BM_WriteProjectPretty(benchmark::State& state) {
  const Project& p = large();
  for (auto _ : state) {
    auto text = serialize_project_pretty(p);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteProjectPretty)->Unit(benchmark::kMillisecond);

void BM_CloneProject(benchmark::State& state) {
  const Project& p = large();
  for (auto _ : state) {
    Project c = p.clone();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CloneProject)->Unit(benchmark::kMillisecond);

void BM_EqProject(benchmark::State& state) {
  const Project& p = large();
  Project c = p.clone();
  long before = g_allocations.load();
  bool all_equal = true;
  for (auto _ : state) {
    bool eq = p.eq(c);
    all_equal = all_equal && eq;
    benchmark::DoNotOptimize(eq);
  }
  long allocations = g_allocations.load() - before;
  if (!all_equal) state.SkipWithError("clone compared unequal");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EqProject)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornell
