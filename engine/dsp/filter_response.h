#pragma once
// Closed-form magnitude response of a synth filter slot, for panels that draw
// the curve while the knobs turn.
#include <cstdint>

namespace vornell {

struct FilterSlotSettings {
  uint32_t type = 0;  // 0 lp12, 1 lp24, 2 hp12, 3 hp24, 4 bp, 5 notch, 6 peak, 7 ladder, 8 comb, 9+ formant
  float cutoff = 1000.0f;
  float resonance = 0.0f;
  float drive = 0.0f;  // not read here
  float morph = 0.0f;
  float mix = 1.0f;
};

// Response in dB at frequency f, including the slot's dry/wet mix.
float filter_response_db(const FilterSlotSettings& settings, float sample_rate, float f);

}  // namespace vornell
