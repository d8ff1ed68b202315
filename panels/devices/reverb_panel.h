#pragma once
// The reverb's panel: how long the lows and the highs ring, drawn as decay
// lines over time from the reverb's own line design, a live level meter and
// dot, the algorithm chooser, three large knobs with the pre-delay sync and
// nine small knobs.
#include <cstddef>

#include "panels/devices/panel_state.h"
#include "panels/devices/classic_panel.h"

namespace vornell {

// The picture's time span for a tail of g seconds (pre-delay + 1.15 x the
// low decay), from the fixed list; 120 s beyond it.
double reverb_view_span(double g);
// The step of the time labels for a span.
double reverb_label_step(double span);
// The chooser segment of an algo value (Classic, 0, is the sixth) and back.
std::size_t reverb_algo_segment(double algo);
double reverb_segment_algo(std::size_t segment);

// The cell width of the three large knobs in row B (knob size d); the sync
// chooser starts 10 after the third cell.
float reverb_knob_cell(const ImRect& large_row, float d, bool wide);

void draw_reverb_panel(DevicePanelView& view);

}  // namespace vornell
