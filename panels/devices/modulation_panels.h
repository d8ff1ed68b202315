#pragma once
// The modulation panels' shared parts (the tempo-synced rate controls and
// the sweep picture over two cycles) and the phaser's panel.
#include <functional>
#include <span>
#include <string>

#include "panels/devices/classic_panel.h"
#include "panels/devices/panel_state.h"

namespace vornell {

// The rate the LFO runs at: bpm / 60 / sync when synced, else rate_hz.
double effective_rate_hz(double sync, double rate_hz, double bpm);

// The rate chooser, the RATE knob and the large and small knob lists;
// returns the rectangle left free in the small row.
ImRect rate_sync_control(DevicePanelCtx& ctx, const ClassicLayout& layout, double bpm, Color colour,
                         std::span<const NoteValue> rows, std::span<const KnobDef> large,
                         std::span<const KnobDef> small, float small_start);

// shape(phase in cycles, channel) -> the swept value.
using SweepShape = std::function<double(double, int)>;
struct SweepRange {
  double min = 50, max = 16000;
  bool logarithmic = true;
};
// 0..1 position of a value in the range.
double sweep_position(const SweepRange& range, double v);
// The sweep of both channels over two cycles, the grid labels and, with
// `show_position`, where the device's LFO is now (its phase in meter value 0).
ImRect modulation_sweep_view(ImDrawList* dl, const ImRect& rect, bool show_position, const DeviceMeters* meters,
                             Color colour, const SweepRange& range, const SweepShape& shape,
                             std::string (*label)(double), std::span<const double> grid);

// "{rate} · {n} notch(es)" of the phaser.
int phaser_notches(double stages);
std::string phaser_status_text(double stages, double sync, double rate_hz);

void draw_phaser_panel(DevicePanelView& view);

}  // namespace vornell
