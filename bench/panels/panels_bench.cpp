// The toolkit's per-frame cost: a panel of 64 parameter knobs (interaction,
// drag record, knob painting and value text) with one of them being dragged,
// and the unit texts alone. CPU only, no renderer.
#include <benchmark/benchmark.h>

#include <string>

#include "headless_gui.h"
#include "panels/text.h"
#include "panels/units.h"
#include "panels/widgets.h"

namespace vornell {
namespace {

void BM_KnobPanelFrame(benchmark::State& state) {
  testing_support::HeadlessGui gui;
  const ParamSpec row{"cutoff", "Hz", "", 20, 20000, 1000};
  double values[64];
  for (int i = 0; i < 64; ++i) values[i] = 20 + 300.0 * i;
  ImGuiIO& io = ImGui::GetIO();
  int frame = 0;
  for (auto _ : state) {
    // The first knob is pressed and moved up and down.
    io.MousePos = ImVec2(40, 40 - static_cast<float>(frame % 40));
    io.MouseDown[0] = frame > 0;
    gui.begin(1.0 / 60.0);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 64; ++i) {
      const float x = 40 + 80.0f * static_cast<float>(i % 16), y = 40 + 90.0f * static_cast<float>(i / 16);
      Response r = interact(ImRect(x - 20, y - 20, x + 20, y + 20), salt_id("knob", static_cast<uint64_t>(i)),
                            Sense::click_and_drag);
      auto mapping = [&row](double s, DragPoint p, DragPoint o, bool fine) {
        return bound_knob_value(row, ParamUnit::Hz, s, p, o, fine);
      };
      KnobDrag d = knob_drag_widget(r, values[i], mapping);
      paint_knob(dl, x, y, 40, static_cast<float>(param_normalized(row, d.shown)), 0, theme::accent, d.active);
      paint_text_at(dl, x, y + 26, Anchor{Align::center, Align::min}, format_unit_value(d.shown, row.unit),
                    theme::text_dim);
    }
    ImGui::End();
    gui.end();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
    ++frame;
  }
}
BENCHMARK(BM_KnobPanelFrame)->Unit(benchmark::kMicrosecond);

void BM_FormatAndParseUnits(benchmark::State& state) {
  double v = 20;
  for (auto _ : state) {
    std::string text = format_param_value(ParamUnit::Hz, v);
    benchmark::DoNotOptimize(parse_unit_value(ParamUnit::Hz, text));
    v = v < 20000 ? v * 1.01 : 20;
  }
}
BENCHMARK(BM_FormatAndParseUnits);

}  // namespace
}  // namespace vornell

