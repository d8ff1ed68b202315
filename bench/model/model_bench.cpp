// Timings of the document operations on a large project: parse, pretty
// write, clone and equality (which must not allocate).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "bench/model/large_project.h"
#include "engine/core/paths.h"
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

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    char name[] = "/tmp/vornell-bench-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    path = name;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// A project file whose name is one 64 MB string, read from disk and parsed:
// one buffer for the file and one for the string.
void BM_ReadParseLongString(benchmark::State& state) {
  TempFolder folder;
  const std::filesystem::path file = folder.path / "project.json";
  Project p = Project::create(std::string(std::size_t{64} << 20, 'x'), 48000);
  (void)write_file_atomic(file, *serialize_project_pretty(p));
  p = Project{};
  for (auto _ : state) {
    auto text = read_file(file);
    auto parsed = parse_project(*text);
    if (!parsed.ok()) state.SkipWithError(parsed.error().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}
BENCHMARK(BM_ReadParseLongString)->Unit(benchmark::kMillisecond);

// A 300 MB (sparse) project file is refused before anything is read.
void BM_RefuseOversizedDocument(benchmark::State& state) {
  TempFolder folder;
  const std::filesystem::path file = folder.path / "project.json";
  (void)write_file_atomic(file, "{");
  std::filesystem::resize_file(file, std::uintmax_t{300} << 20);
  for (auto _ : state) {
    auto text = read_file(file);
    if (text.ok()) state.SkipWithError("a 300 MB document was read");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RefuseOversizedDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornell
