#pragma once
// The basic synth's panel: the oscillator's shape (a triggered scope of the
// output while notes sound), the envelope, the low-pass response with its
// draggable cutoff and resonance dot, and the knob row.
#include <cstddef>
#include <span>
#include <vector>

#include "panels/devices/layout.h"
#include "panels/devices/panel_state.h"

namespace vornell {

// The drawn oscillator shape of a wave at phase p (0..1).
float synth_wave_shape(int wave, float p);
int synth_wave_index(double stored);
// The envelope's drawn points as (time ms, level); also the hold and total.
struct EnvelopeShape {
  std::vector<std::pair<double, double>> points;
  double hold = 0, total = 0;
};
EnvelopeShape synth_envelope_shape(double attack, double decay, double sustain, double release);
// Where the scope starts: the first rising zero crossing in 1..1023, else 0.
std::size_t scope_trigger(std::span<const float> samples);
// The synth's low-pass response in dB at f.
float synth_filter_response_db(double cutoff, double resonance, float sample_rate, float f);
// The cutoff after a horizontal move along the 30 Hz..20 kHz axis `width` wide.
double synth_cutoff_drag_value(double start, double dx, double width);
// The resonance after a vertical move (dragging up raises it).
double synth_resonance_drag_value(double start, double dy);

struct SynthColumns {
  ImRect column[3];
  PanelLayout strip;
};
SynthColumns synth_columns(const ImRect& panel);

void draw_synth_panel(DevicePanelView& view);

}  // namespace vornell
