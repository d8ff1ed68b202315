#pragma once
// The delay's panel: its repeats over whole bars in two lanes (left and
// right) from the delay's own echo pattern, the style and heads choosers,
// the live levels and ducking, the tempo sync and the knob rows.
#include <string>

#include "panels/devices/classic_panel.h"
#include "panels/devices/panel_state.h"

namespace vornell {

struct DelayNumbers {
  double beat = 0.5;        // seconds per beat
  double time = 0.35;       // the delay time, seconds
  int repeats = 1;
  double to_minus60 = 0.35; // seconds until the repeats are 60 dB down
  int bars = 1;             // shown bars
  double span = 2;          // shown seconds
};
DelayNumbers delay_numbers(double time_ms, double sync, double feedback, double feel, int style, double bpm);

// A length in beats as a note: "1/8", "1/8 dotted", "1/8 triplet", "1 bar",
// "2 bars"; a length that is none of them in beats with two decimals.
std::string note_length_label(double beats);
// The feedback knob's text: the percent and the repeats it gives.
std::string format_feedback_repeats(double feedback);
// The style chooser's selected segment.
std::size_t delay_style_segment(double style, bool ping_pong);

void draw_delay_panel(DevicePanelView& view);

}  // namespace vornell
