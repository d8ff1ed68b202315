// The arrangement's header column and automation lanes for 100 tracks with
// 10 shown lanes each (volume, pan, mute and seven compressor parameters,
// every lane with points): one frame of both painters into the toolkit's
// draw lists, the rows scrolled to the middle of the song. No GPU work.
// Target: at most 2 ms of CPU per frame.
#include <benchmark/benchmark.h>
#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "engine/automation/targets.h"
#include "engine/commands/transaction.h"
#include "bench_env.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using nlohmann::json;

void build_lane_project(Engine& engine) {
  const char* fx_params[] = {"threshold_db", "ratio", "attack_ms", "release_ms", "knee_db", "makeup_db", "mix"};
  for (int i = 0; i < 100; ++i) {
    json t = execute_command(engine, "track_add", {{"name", "T" + std::to_string(i + 1)}, {"kind", "audio"}}).value();
    const std::string id = t.value("id", "");
    json fx = execute_command(engine, "fx_add", {{"target", id}, {"type", "compressor"}}).value();
    const std::string dev = fx.value("id", "");
    std::vector<json> keys{{{"param", "volume"}}, {{"param", "pan"}}, {{"param", "mute"}}};
    for (const char* p : fx_params) keys.push_back({{"plugin", dev}, {"param", p}});
    const Project p = snapshot_project(engine);
    for (json k : keys) {
      k["target"] = id;
      json show = k;
      show["shown"] = true;
      (void)execute_command(engine, "automation_lane", show);
      const std::string key = k.contains("plugin") ? fx_param_key(dev, k["param"].get<std::string>())
                                                   : k["param"].get<std::string>();
      std::optional<ParamTarget> target = resolve_param_target(p, id, key);
      const double lo = target ? target->min : 0, hi = target ? target->max : 1;
      json set = k;
      set["mode"] = "all";
      set["points"] = json::array();
      for (int n = 0; n < 24; ++n)
        set["points"].push_back({{"time", n * 2.5}, {"value", lo + (hi - lo) * (0.5 + 0.2 * ((n % 5) - 2))}});
      (void)execute_command(engine, "automation_set", set);
    }
  }
}

void BM_HeadersAndAutomationLanes(benchmark::State& state) {
  testing_support::BenchEnv env("lanes-edit");
  {
    std::shared_ptr<Engine> engine = Engine::start(false);
    build_lane_project(*engine);
    testing_support::HeadlessGui gui;
    std::unique_ptr<App> app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
    gui.begin(1.0 / 60.0);
    app->update();
    gui.end();
    const Box area{0, 80, 1180, 640};
    size_t lanes = 0;
    for (const Track& t : app->snapshot()->tracks)
      for (const Lane& l : t.automation.lanes) lanes += l.shown;
    // Somewhere in the middle of the rows.
    app->scroll_y = 30000;
    app->scroll_x = 10;
    for (auto _ : state) {
      gui.begin(1.0 / 60.0);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 700));
      ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
      const ArrangeFrame f = prepare_arrange_frame(*app, area);
      draw_automation_lanes(*app, f);
      draw_header_column(*app, f);
      ImGui::End();
      gui.end();
      benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["tracks"] = static_cast<double>(app->snapshot()->tracks.size());
    state.counters["lanes"] = static_cast<double>(lanes);
    app.reset();
  }
}
BENCHMARK(BM_HeadersAndAutomationLanes)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace vornell
