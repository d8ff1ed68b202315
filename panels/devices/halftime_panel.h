#pragma once
// The halftime / stutter panel: which part of the window is heard at each
// moment for the current mode, the live input and play position, the
// eight-window pattern, the mode column and the controls.
#include <string>

#include "panels/devices/panel_state.h"

namespace vornell {

// The read position (fraction of the window) at time t through the window
// for a mode (0 halftime, 1 stutter, 2 reverse, 3 tape stop) and slice
// fraction s.
double halftime_read(int mode, double t, double s);
// The lowest read position the map shows: -min(s, 0.5) for reverse, else 0.
double halftime_read_floor(int mode, double s);
// Columns of the map's grid.
int halftime_grid_columns(int mode, double s);
// The slice fraction: slice / window within 0.005..1.
double halftime_slice_fraction(double slice_beats, double length_beats);
// "1/4 beat", "1 beat", "2 beats", "1 bar", "2 bars".
std::string beats_label(double beats);

struct HalftimeLayout {
  ImRect main, side, controls, display, plot, pattern;
  float knob = 30;
};
HalftimeLayout halftime_layout(const ImRect& panel);
// Pattern cell i (0..7).
ImRect halftime_pattern_cell(const HalftimeLayout& l, int i);
// Mode row i (0..3) of the side column.
ImRect halftime_mode_row(const HalftimeLayout& l, int i);

void draw_halftime_panel(DevicePanelView& view);

}  // namespace vornell
