// The clip lanes of a 100-track project with 2,000 clips (half audio clips
// with waveforms, half MIDI clips of 16 notes), drawn into the toolkit's
// draw lists as one frame of the arrangement does. No GPU work: the time is
// the frame's CPU cost. Target: at most 4 ms per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/arrangement/arrangement.h"
#include "app/arrangement/clip_lanes.h"
#include "engine/assets/wav_writer.h"
#include "engine/commands/transaction.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using nlohmann::json;

void build_project(Engine& engine, const std::filesystem::path& dir) {
  const std::filesystem::path wav = dir / "tone.wav";
  std::vector<float> tone(48000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 110.0 * i / 48000.0));
  (void)write_wav_file(wav, std::vector<std::vector<float>>{tone}, 48000, 16);
  for (int i = 0; i < 100; ++i) {
    const bool audio = i % 2 == 0;
    CommandResult t = execute_command(engine, "track_add", {{"kind", audio ? "audio" : "instrument"}});
    const std::string track = (*t)["id"];
    if (audio) {
      CommandResult c = execute_command(engine, "clip_import", {{"track", track}, {"path", wav.string()}, {"start", 0}});
      const std::string first = (*c)["id"];
      for (int k = 1; k < 20; ++k) (void)execute_command(engine, "clip_duplicate", {{"clip", first}, {"start", k * 1.1}});
    } else {
      json notes = json::array();
      for (int n = 0; n < 16; ++n) notes.push_back({{"pitch", 48 + (n * 5) % 24}, {"start", n * 0.125}, {"length", 0.1}});
      for (int k = 0; k < 20; ++k)
        (void)execute_command(engine, "midi_clip_create",
                              {{"track", track}, {"start", k * 1.1}, {"length", 1.0}, {"notes", notes}});
    }
  }
}

void lanes_frame(App& app, testing_support::HeadlessGui& gui) {
  gui.begin(1.0 / 60.0);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1600, 1000));
  ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  const ArrangeFrame f = prepare_arrange_frame(app, Box{0, 0, 1600, 1000});
  draw_clip_lanes(app, f);
  ImGui::End();
  gui.end();
}

void BM_ClipLanes(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("vornell-bench-lanes-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
  setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  unsetenv("VORNELL_MENU_DUMP");
  {
    std::shared_ptr<Engine> engine = Engine::start(false);
    build_project(*engine, dir);
    testing_support::HeadlessGui gui;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    std::unique_ptr<App> app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
    app->track_h = static_cast<float>(state.range(0));
    app->pps = static_cast<double>(state.range(1));
    // The waveform peaks arrive before timing starts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < until) {
      app->drain_replies();
      app->take_snapshot();
      lanes_frame(*app, gui);
      ready = !app->arrange.peak_cache.empty();
      for (const auto& [id, e] : app->arrange.peak_cache) ready = ready && e.data;
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ready) state.SkipWithError("the waveform peaks did not arrive");
    for (auto _ : state) {
      lanes_frame(*app, gui);
      benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    size_t clips = 0;
    for (const Track& t : app->snapshot()->tracks) clips += t.clips.size();
    state.counters["tracks"] = static_cast<double>(app->snapshot()->tracks.size());
    state.counters["clips"] = static_cast<double>(clips);
    app.reset();
  }
  std::filesystem::remove_all(dir);
}
// (row height, pixels per second): the default view, and every row and
// clip in view at the smallest rows.
BENCHMARK(BM_ClipLanes)->Args({68, 58})->Args({30, 20})->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace vornell
