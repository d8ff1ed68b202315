// Publishing one engine state to the window: the shared copy of a
// 100-track, 100,000-note project that the frame takes (target: 0.1 ms). The
// second case publishes twice between frames: the unseen one is dropped.
#include <benchmark/benchmark.h>

#include "../model/large_project.h"
#include <utility>

#include "app/engine_link.h"

namespace vornell {
namespace {

void BM_PublishSnapshot(benchmark::State& state) {
  bench::LargeProjectSize size;
  size.tracks = 100;
  size.clips_per_track = 25;
  size.notes_per_clip = 40;  // 100,000 notes
  // Each change edits one note of one track, as an edit does.
  Project project = bench::make_large_project(size);
  SnapshotSlot slot;
  size_t frames = 0;
  size_t edit = 0;
  EngineSnapshot shown;
  for (auto _ : state) {
    state.PauseTiming();
    Track& t = project.tracks[edit++ % project.tracks.size()];
    t.clips[edit % t.clips.size()].notes[0].velocity ^= 1;
    state.ResumeTiming();
    publish_snapshot(slot, project, [&frames] { ++frames; });
    // The frame takes it (outside the timing, on the UI thread in the app)
    // and gives back the one it showed before.
    state.PauseTiming();
    EngineSnapshot previous = std::exchange(shown, std::move(*slot.snapshot));
    slot.snapshot.reset();
    recycle_snapshot(slot, std::move(previous));
    state.ResumeTiming();
  }
  state.counters["notes"] = 100000;
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_PublishSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole large project (200 tracks, 200,000 notes) after a fader edit:
// pieces are shared, so the copy is pointers (target 0.1 ms).
void BM_PublishSnapshotLargeProject(benchmark::State& state) {
  Project project = bench::make_large_project();
  SnapshotSlot slot;
  EngineSnapshot shown;
  std::size_t edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    project.tracks[edit++ % project.tracks.size()].volume_db -= 0.5;
    state.ResumeTiming();
    publish_snapshot(slot, project, nullptr);
    state.PauseTiming();
    EngineSnapshot previous = std::exchange(shown, std::move(*slot.snapshot));
    slot.snapshot.reset();
    recycle_snapshot(slot, std::move(previous));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PublishSnapshotLargeProject)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PublishSnapshotUnseen(benchmark::State& state) {
  bench::LargeProjectSize size;
  size.tracks = 100;
  Project project = bench::make_large_project(size);
  SnapshotSlot slot;
  for (auto _ : state) {
    state.PauseTiming();
    project.tracks[3].volume_db += 0.5;
    state.ResumeTiming();
    publish_snapshot(slot, project, nullptr);
  }
}
BENCHMARK(BM_PublishSnapshotUnseen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace vornell
