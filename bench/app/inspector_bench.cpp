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
#include "headless_gui.h"
#include "panels/devices/spectrum.h"

namespace vornell {
namespace {

void BM_InspectorFrameEightDevicesLiveSpectrum(benchmark::State& state) {
  char tmpl[] = "/tmp/vornell-bench-insp-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
  setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  {
    testing_support::HeadlessGui gui;
    std::shared_ptr<Engine> engine = Engine::start(false);
    std::unique_ptr<App> app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
    const std::string t = (*execute_command(*engine, "track_add", {{"name", "Vox"}}))["id"].get<std::string>();
    for (const char* kind : {"compressor", "eq", "reverb", "limiter", "delay", "gate", "deesser", "utility"})
      (void)execute_command(*engine, "fx_add", {{"target", t}, {"type", kind}});
    gui.begin();
    app->take_snapshot();
    gui.end();
    const Plugin& first = app->snapshot()->tracks.at(0).chain.at(0);
    app->selection.track = t;
    app->selection.device = std::pair{t, first.id};

    SignalTap tap(16384);
    SpectrumSlot slots[2];
    for (SpectrumSlot& s : slots) s.analyzer = std::make_unique<SpectrumAnalyzer>(kPanelAnalyzerSize);
    const FreqAxis axis{1128, 1598, 200, 22000};
    uint64_t phase = 0;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (auto _ : state) {
      for (int i = 0; i < 800; ++i, ++phase) tap.write(0.5f * std::sin(0.13f * float(phase)));
      gui.begin(1.0 / 60.0);
      app->frame_time = gui.gui->time();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1600, 1000));
      ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      draw_inspector(*app, ImRect(1128, 600, 1598, 976));
      for (SpectrumSlot& s : slots) update_spectrum_curve(s, tap, 48000, axis, 235, 1.0 / 60.0, 4.5);
      ImGui::End();
      gui.end();
      benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    app.reset();
    engine.reset();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_InspectorFrameEightDevicesLiveSpectrum)->Unit(benchmark::kMicrosecond);

// One frame of each of the amp, FET, reverb, delay, phaser, halftime, synth
// and multiband panels at the floating window's size, the transport playing
// (live parts drawn). The figure is for all eight together.
void BM_DevicePanelsEightKindsPlaying(benchmark::State& state) {
  char tmpl[] = "/tmp/vornell-bench-panels-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  setenv("VORNELL_SETTINGS_DIR", dir.c_str(), 1);
  setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  {
    testing_support::HeadlessGui gui;
    std::shared_ptr<Engine> engine = Engine::start(false);
    std::unique_ptr<App> app = App::create(engine, gui.gui, LaunchOptions{}, DemoIds{});
    const std::string t = (*execute_command(*engine, "track_add", {{"name", "Gtr"}}))["id"].get<std::string>();
    for (const char* kind : {"amp", "fet", "reverb", "delay", "phaser", "halftime", "multiband"})
      (void)execute_command(*engine, "fx_add", {{"target", t}, {"type", kind}});
    const std::string k =
        (*execute_command(*engine, "track_add", {{"name", "Keys"}, {"kind", "instrument"}}))["id"].get<std::string>();
    (void)execute_command(*engine, "track_set_instrument", {{"track", k}, {"type", "synth"}});
    gui.begin();
    app->take_snapshot();
    gui.end();
    app->status.playing = true;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (auto _ : state) {
      gui.begin(1.0 / 60.0);
      app->frame_time = gui.gui->time();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1600, 1000));
      ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      for (const Track& track : app->snapshot()->tracks) {
        for (const Plugin& p : track.chain) draw_device_panel(*app, ImRect(96, 62, 1136, 702), track.id, p);
        if (track.instrument) draw_device_panel(*app, ImRect(96, 62, 1136, 702), track.id, *track.instrument);
      }
      ImGui::End();
      gui.end();
      benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    app.reset();
    engine.reset();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DevicePanelsEightKindsPlaying)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornell
