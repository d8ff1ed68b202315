// One frame of the window with a band project playing: reply drain, snapshot,
// status poll and meters, keyboard and menu steps, drawing into the
// toolkit's draw lists. No GPU work: the time is the frame's CPU cost.
// Target: at most 4 ms per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "app/layout.h"
#include "engine/commands/transaction.h"
#include "bench_env.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using nlohmann::json;

// The band template and four instrument tracks with MIDI clips of notes.
void build_band_project(Engine& engine) {
  (void)execute_command(engine, "project_new", {{"name", "Bench"}, {"template", "band"}});
  for (int i = 0; i < 4; ++i)
    (void)execute_command(engine, "track_add", {{"name", "Keys " + std::to_string(i + 1)}, {"kind", "instrument"}});
  Project p = snapshot_project(engine);
  for (const Track& t : p.tracks) {
    if (t.kind != TrackKind::instrument) continue;
    for (int c = 0; c < 8; ++c) {
      json notes = json::array();
      for (int n = 0; n < 32; ++n) notes.push_back({{"pitch", 48 + (n * 5) % 24}, {"start", n * 0.25}, {"length", 0.2}});
      (void)execute_command(engine, "midi_clip_create",
                            {{"track", t.id}, {"start", c * 8}, {"length", 8}, {"notes", notes}});
    }
  }
}

void BM_FrameUpdate(benchmark::State& state) {
  testing_support::BenchEnv env("app");
  {
    std::shared_ptr<Engine> engine = Engine::start(false);
    build_band_project(*engine);
    testing_support::HeadlessGui gui;
    std::unique_ptr<App> app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
    (void)execute_command(*engine, "transport_play", {{"from", 8.0}});
    size_t tracks = 0, clips = 0;
    for (auto _ : state) {
      gui.begin(1.0 / 60.0);
      app->update();
      gui.end();
      benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    tracks = app->snapshot()->tracks.size();
    for (const Track& t : app->snapshot()->tracks) clips += t.clips.size();
    state.counters["tracks"] = static_cast<double>(tracks);
    state.counters["clips"] = static_cast<double>(clips);
    (void)execute_command(*engine, "transport_stop", json::object());
    app.reset();
  }
}
BENCHMARK(BM_FrameUpdate)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The main layout alone (regions, transport bar, status strip, lower dock,
// assistant column, splitters) for a 100-track project while it plays.
// Target: at most 1 ms of CPU per frame.
void BM_LayoutFrame(benchmark::State& state) {
  testing_support::BenchEnv env("layout");
  {
    std::shared_ptr<Engine> engine = Engine::start(false);
    for (int i = 0; i < 100; ++i)
      (void)execute_command(*engine, "track_add", {{"name", "T" + std::to_string(i + 1)}, {"kind", "audio"}});
    testing_support::HeadlessGui gui;
    std::unique_ptr<App> app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
    app->sounds = true;
    (void)execute_command(*engine, "transport_play", {{"from", 8.0}});
    gui.begin(1.0 / 60.0);
    app->update();
    gui.end();
    for (auto _ : state) {
      gui.begin(1.0 / 60.0);
      app->poll_status(engine_status(*engine));
      draw_layout(*app, 20.0f);
      gui.end();
      benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["tracks"] = static_cast<double>(app->snapshot()->tracks.size());
    (void)execute_command(*engine, "transport_stop", json::object());
    app.reset();
  }
}
BENCHMARK(BM_LayoutFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace vornell
