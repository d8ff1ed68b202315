#pragma once
// The compressor's panel: its static curve with threshold, knee and ratio
// handles, two seconds of level history with a threshold line, the
// gain-reduction meter and the knob row.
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

void draw_compressor_panel(DevicePanelView& view);

}  // namespace vornell
