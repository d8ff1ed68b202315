// One fader edit through the whole transaction: clone, edit, compare, undo
// push, graph rebuild and swap. Targets: 50 tracks 0.2 ms median, the large
// generated project 1 ms median; undo and redo 1 ms; 300 edits of the large
// project add less than 50 MB of resident memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#include <filesystem>

#include "bench/model/large_project.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/transaction.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {
namespace {

Project tracks_project(std::size_t count) {
  Project p = Project::create("bench", 48000);
  for (std::size_t i = 0; i < count; ++i) {
    Track t = Track::create(i % 8 == 7 ? TrackKind::bus : TrackKind::audio, "Track " + std::to_string(i), i);
    t.output = "master";
    for (const char* type : {"eq", "compressor"}) {
      Plugin d;
      d.id = new_id("fx");
      d.type = type;
      d.name = type;
      t.chain.push_back(d);
    }
    for (int c = 0; c < 8; ++c) {
      Clip clip = Clip::new_midi("clip", c * 8.0, 8.0, {});
      for (int n = 0; n < 32; ++n) clip.notes.push_back(Note{static_cast<std::uint8_t>(36 + n % 24), 100, n * 0.5, 0.5, {}});
      t.clips.push_back(clip);
    }
    p.tracks.push_back(std::move(t));
  }
  return p;
}

std::shared_ptr<Engine> engine_with(Project project) {
  static const bool env = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vornell-bench-commands";
    std::filesystem::create_directories(dir);
    ::setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
    return true;
  }();
  (void)env;
  std::shared_ptr<Engine> engine = Engine::start(false);
  CommandResult r = edit_project(*engine, nlohmann::json::object(), [&](Project& p, const nlohmann::json&) -> CommandResult {
    p = std::move(project);
    return nlohmann::json::object();
  });
  if (!r.ok()) std::abort();
  return engine;
}

void run_fader_edits(benchmark::State& state, std::shared_ptr<Engine> engine) {
  std::string id = snapshot_project(*engine).tracks.front().id;
  double db = 0;
  for (auto _ : state) {
    db = db <= -40 ? 0 : db - 0.5;
    CommandResult r = edit_project(*engine, nlohmann::json::object(), [&](Project& p, const nlohmann::json&) -> CommandResult {
      p.find_track(id)->volume_db = db;
      return nlohmann::json::object();
    });
    benchmark::DoNotOptimize(r);
  }
}

void BM_FaderEdit50Tracks(benchmark::State& state) { run_fader_edits(state, engine_with(tracks_project(50))); }
BENCHMARK(BM_FaderEdit50Tracks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FaderEditLargeProject(benchmark::State& state) { run_fader_edits(state, engine_with(bench::make_large_project())); }
BENCHMARK(BM_FaderEditLargeProject)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Undo and redo of a fader edit on the large project, one step each way per
// iteration half (each includes its graph update).
void BM_UndoRedoLargeProject(benchmark::State& state) {
  std::shared_ptr<Engine> engine = engine_with(bench::make_large_project());
  std::string id = snapshot_project(*engine).tracks.front().id;
  CommandResult first = edit_project(*engine, nlohmann::json::object(), [&](Project& p, const nlohmann::json&) -> CommandResult {
    p.find_track(id)->volume_db = -3;
    return nlohmann::json::object();
  });
  if (!first.ok()) std::abort();
  bool redo = false;
  for (auto _ : state) {
    CommandResult r = undo_redo(*engine, redo);
    if (!r.ok()) state.SkipWithError("undo or redo failed");
    redo = !redo;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UndoRedoLargeProject)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Resident memory that 300 fader edits (each an undo step) add on the large
// project; the figure is the "rss_growth_mb" counter.
std::size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0, resident = 0;
  int got = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

void BM_ResidentGrowth300FaderEdits(benchmark::State& state) {
  double growth_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<Engine> engine = engine_with(bench::make_large_project());
    std::string id = snapshot_project(*engine).tracks.front().id;
    ::malloc_trim(0);
    std::size_t before = resident_bytes();
    state.ResumeTiming();
    for (int i = 0; i < 300; ++i) {
      CommandResult r = edit_project(*engine, nlohmann::json::object(), [&](Project& p, const nlohmann::json&) -> CommandResult {
        p.find_track(id)->volume_db = -0.1 * (i + 1);
        return nlohmann::json::object();
      });
      if (!r.ok()) std::abort();
    }
    state.PauseTiming();
    ::malloc_trim(0);
    growth_mb = (static_cast<double>(resident_bytes()) - static_cast<double>(before)) / 1e6;
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["rss_growth_mb"] = growth_mb;
}
BENCHMARK(BM_ResidentGrowth300FaderEdits)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The runtime sync alone (device updates, graph build and swap).
void BM_ApplyProjectLarge(benchmark::State& state) {
  std::shared_ptr<Engine> engine = engine_with(bench::make_large_project());
  for (auto _ : state) {
    EngineLock guard = lock_project(*engine);
    apply_project(*guard, *engine->audio);
  }
}
BENCHMARK(BM_ApplyProjectLarge)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The part of the edit that is the transaction's own: snapshot and change test.
void BM_CloneAndCompare50Tracks(benchmark::State& state) {
  Project project = tracks_project(50);
  for (auto _ : state) {
    Project snapshot = project.clone();
    project.tracks.front().volume_db -= 0.5;
    benchmark::DoNotOptimize(project.eq(snapshot));
  }
}
BENCHMARK(BM_CloneAndCompare50Tracks)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CloneAndCompareLargeProject(benchmark::State& state) {
  Project project = bench::make_large_project();
  for (auto _ : state) {
    Project snapshot = project.clone();
    project.tracks.front().volume_db -= 0.5;
    benchmark::DoNotOptimize(project.eq(snapshot));
  }
}
BENCHMARK(BM_CloneAndCompareLargeProject)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace vornell
