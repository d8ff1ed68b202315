#pragma once
// The amp's panel: its gain stages with the part of each curve the signal is
// using, the tone stack's response alone and through the cabinet over the
// live output spectrum, the model chooser, the cabinet switch and the knobs.
#include <vector>

#include "panels/devices/layout.h"
#include "panels/devices/panel_state.h"

namespace vornell {

// Stages shown for a model value: round and keep within 0..2, plus one.
int amp_stage_count(double model);
// The drive a stage's used range spans, from the smoothed first-stage drive.
float amp_stage_drive(int stage, int model, float smoothed);
// One frame of the drive smoothing: jumps up, eases down 8 % of the way.
float amp_smooth_drive(float previous, float drive);
// The response in dB at f of the tone stack alone, or through the cabinet.
float amp_tone_response_db(double bass, double mid, double treble, double presence, bool cabinet, float sample_rate,
                           float f);

struct AmpLayout {
  PanelLayout strip;
  ImRect stages, tone;
};
AmpLayout amp_layout(const ImRect& panel);

void draw_amp_panel(DevicePanelView& view);

}  // namespace vornell
