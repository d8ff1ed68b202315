// One frame of the inspector on a real engine: a track of eight devices in
// the chain header, the compressor's panel with its meters, and two live
// spectra of a moving tap (the most a panel analyses per frame). CPU only,
// no renderer. The target is 2 ms of CPU per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/inspector/inspector.h"
#include "engine/commands/transaction.h"
#include "bench_env.h"
#include "headless_gui.h"
#include "panels/devices/spectrum.h"

namespace vornell {
namespace {

// A headless toolkit, an engine on the null driver and the App over them,
// in a settings folder of the benchmark's own.
struct PanelBench {
  explicit PanelBench(const std::string& name) : env(name) {
    engine = Engine::start(false);
    app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
  }
  ~PanelBench() {
    app.reset();
    engine.reset();
  }
  std::string add_track(nlohmann::json args) {
    return (*execute_command(*engine, "track_add", std::move(args)))["id"].get<std::string>();
  }
  void snapshot() {
    gui.begin();
    app->take_snapshot();
    gui.end();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  }
  // One frame with a full-window host for `draw`.
  template <class F>
  void frame(F&& draw) {
    gui.begin(1.0 / 60.0);
    app->frame_time = gui.gui->time();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    draw();
    ImGui::End();
    gui.end();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }

  testing_support::BenchEnv env;
  testing_support::HeadlessGui gui;
  std::shared_ptr<Engine> engine;
  std::unique_ptr<App> app;
};

void BM_InspectorFrameEightDevicesLiveSpectrum(benchmark::State& state) {
  PanelBench b("insp");
  const std::string t = b.add_track({{"name", "Vox"}});
  for (const char* kind : {"compressor", "eq", "reverb", "limiter", "delay", "gate", "deesser", "utility"})
    (void)execute_command(*b.engine, "fx_add", {{"target", t}, {"type", kind}});
  b.snapshot();
  const Plugin& first = b.app->snapshot()->tracks.at(0).chain.at(0);
  b.app->selection.track = t;
  b.app->selection.device = std::pair{t, first.id};

  SignalTap tap(16384);
  SpectrumSlot slots[2];
  for (SpectrumSlot& s : slots) s.analyzer = std::make_unique<SpectrumAnalyzer>(kPanelAnalyzerSize);
  const FreqAxis axis{1128, 1598, 200, 22000};
  uint64_t phase = 0;
  for (auto _ : state) {
    for (int i = 0; i < 800; ++i, ++phase) tap.write(0.5f * std::sin(0.13f * float(phase)));
    b.frame([&] {
      draw_inspector(*b.app, ImRect(1128, 600, 1598, 976));
      for (SpectrumSlot& s : slots) update_spectrum_curve(s, tap, 48000, axis, 235, 1.0 / 60.0, 4.5);
    });
  }
}
BENCHMARK(BM_InspectorFrameEightDevicesLiveSpectrum)->Unit(benchmark::kMicrosecond);

// One frame of each of the amp, FET, reverb, delay, phaser, halftime, synth
// and multiband panels at the floating window's size, the transport playing
// (live parts drawn). The figure is for all eight together.
void BM_DevicePanelsEightKindsPlaying(benchmark::State& state) {
  PanelBench b("panels");
  const std::string t = b.add_track({{"name", "Gtr"}});
  for (const char* kind : {"amp", "fet", "reverb", "delay", "phaser", "halftime", "multiband"})
    (void)execute_command(*b.engine, "fx_add", {{"target", t}, {"type", kind}});
  const std::string k = b.add_track({{"name", "Keys"}, {"kind", "instrument"}});
  (void)execute_command(*b.engine, "track_set_instrument", {{"track", k}, {"type", "synth"}});
  b.snapshot();
  b.app->status.playing = true;
  for (auto _ : state) {
    b.frame([&] {
      for (const Track& track : b.app->snapshot()->tracks) {
        for (const Plugin& p : track.chain) draw_device_panel(*b.app, ImRect(96, 62, 1136, 702), track.id, p);
        if (track.instrument) draw_device_panel(*b.app, ImRect(96, 62, 1136, 702), track.id, *track.instrument);
      }
    });
  }
}
BENCHMARK(BM_DevicePanelsEightKindsPlaying)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornell
