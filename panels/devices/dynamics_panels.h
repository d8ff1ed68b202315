#pragma once
// The gate's, the limiter's and the de-esser's panels: level histories with
// a draggable threshold or ceiling, the gate's lamp, loudness readouts; live
// spectra before and after with a draggable split frequency.
#include <string>

#include "panels/devices/panel_state.h"

namespace vornell {

// A dB value after a vertical pointer move of dy over a plot `height` points
// tall spanning `span_db` (a quarter as fast with fine): dragging up raises
// it; snapped to 0.1 and kept within lo..hi.
double vertical_db_drag_value(double start, double dy, double height, double span_db, double lo, double hi, bool fine);
// The gate's lamp: open below 1 dB of attenuation.
bool gate_open(float attenuation_db);

// The ceiling after a vertical pointer move of dy over a plot `height`
// points tall spanning 42 dB (a quarter as fast with fine).
double ceiling_drag_value(double start, double dy, double height, bool fine);
// The split frequency after a horizontal move of dx over a 200..22000 Hz
// logarithmic axis `width` points wide.
double split_drag_value(double start, double dx, double width);
// x of a frequency on the de-esser's axis.
float deesser_x(float left, float width, double hz);
// A readout's text: "{:.1} {unit}" while playing and at or above -90,
// else an em dash, two blanks and the unit.
std::string readout_text(float value, const char* unit, bool playing);
// "5 ms · {} smp" of the look-ahead at a sample rate.
std::string lookahead_text(double sample_rate);

void draw_gate_panel(DevicePanelView& view);
void draw_limiter_panel(DevicePanelView& view);
void draw_deesser_panel(DevicePanelView& view);

}  // namespace vornell
