// One fader edit through the whole transaction: clone, edit, compare, undo
// push, graph rebuild and swap. Targets: 50 tracks under 1 ms median, the
// large generated project under 5 ms median.
#include <benchmark/benchmark.h>

#include <cstdlib>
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
