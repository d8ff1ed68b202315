#pragma once
// The compressor's panel: its static curve with threshold, knee and ratio
// handles, two seconds of level history with a threshold line, the
// gain-reduction meter and the knob row.
#include "panels/devices/layout.h"
#include "panels/devices/panel_state.h"

namespace vornell {

// The static curve the processor applies: output dB for input dB.
float compressor_curve_db(float input_db, float threshold, float ratio, float knee, float makeup);

// Pointer travel to values, each snapped to 0.1 and kept in range.
// Threshold: `px_per_db` points per dB sideways (a quarter as fast with fine).
double threshold_drag_value(double start, double dx, double px_per_db, bool fine);
// Knee: dragging left widens it by 2 dB per dB of travel.
double knee_drag_value(double start, double dx, double px_per_db);
// Ratio: the handle sits at +3 dB input; dragging down raises the ratio.
double ratio_drag_value(double start_ratio, double threshold, double dy, double px_per_db);

// Where the panel's parts sit: the transfer graph, the history, the
// gain-reduction meter, the key strip and the knob strip.
struct CompressorLayout {
  PanelLayout strip;
  ImRect graph, history, meter, key;
};
CompressorLayout compressor_layout(const ImRect& panel);
// The graph's x of an input level and y of an output level (-60..+6 dB).
float compressor_graph_x(const ImRect& graph, float db);
float compressor_graph_y(const ImRect& graph, float db);

void draw_compressor_panel(DevicePanelView& view);

}  // namespace vornell
