#pragma once
// The multiband compressor's panel: live input and output spectra behind
// the three tinted bands, per band a draggable threshold line, its gain
// reduction and level, two draggable crossovers, and the band knob strips.
#include "panels/devices/layout.h"
#include "panels/devices/panel_state.h"

namespace vornell {

struct MultibandLayout {
  PanelLayout strip;
  ImRect display;
};
// One knob row from 780 wide, else two.
MultibandLayout multiband_layout(const ImRect& panel);
// Where a level sits and where a frequency sits on the display.
float multiband_level_y(const ImRect& display, double db);
float multiband_freq_x(const ImRect& display, double hz);
// The frequency after a horizontal move of dx along the display.
double multiband_crossover_drag_value(const ImRect& display, double start, double dx, double lo, double hi);
// The high crossover as drawn: never below 1.5 x the low one.
double multiband_high_edge(double low_freq, double high_freq);
// The gain-reduction bar's height: reaches half the display at 24 dB.
float multiband_gr_height(const ImRect& display, float reduction_db);

// One band's strip: its threshold, ratio and gain knobs in its colour.
void draw_band_knob_row(DevicePanelCtx& ctx, int band, const ImRect& rect, float knob, Color colour);

void draw_multiband_panel(DevicePanelView& view);

}  // namespace vornell
