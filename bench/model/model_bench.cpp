// Timings of the document operations on a large project: parse, pretty
// write, clone and equality (which must not allocate).
#include <benchmark/benchmark.h>

#include "bench/model/large_project.h"
#include "engine/model/document.h"
#include "tests/support/alloc_counter.h"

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
  test_alloc::reset();
  bool all_equal = true;
  {
    test_alloc::Scope counting;
    for (auto _ : state) {
      bool eq = p.eq(c);
      all_equal = all_equal && eq;
      benchmark::DoNotOptimize(eq);
    }
  }
  auto allocations = test_alloc::allocations.load();
  if (!all_equal) state.SkipWithError("clone compared unequal");
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EqProject)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornell
