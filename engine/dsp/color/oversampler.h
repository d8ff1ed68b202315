#pragma once
// A 1x to 4x oversampling filter: six up-sampling low-pass sections (a 12th
// order Butterworth) and a copy of them for the way down. The devices that
// oversample run the down-sampling sections themselves, in order.
#include <array>
#include <cstdint>

#include "engine/dsp/biquad.h"

namespace vornell {

struct Oversampler {
  uint64_t factor = 1;
  std::array<Biquad, 6> up{};
  std::array<Biquad, 6> down{};
  float rate = 0.0f;

  // Designs the sections for `sample_rate` x `new_factor`; clears every
  // state. Nothing happens when the rate and factor are already set.
  void set_rate(float sample_rate, uint64_t new_factor) {
    if (new_factor == 0) new_factor = 1;
    if (new_factor > 4) new_factor = 4;
    if (new_factor == factor && sample_rate == rate) return;
    factor = new_factor;
    rate = sample_rate;
    static constexpr float kQ[6] = {3.8306f, 1.3066f, 0.8213f, 0.6302f, 0.5412f, 0.5043f};
    const float cutoff = sample_rate * 0.45f < 22000.0f ? sample_rate * 0.45f : 22000.0f;
    for (int i = 0; i < 6; ++i) {
      up[i].c = design_biquad(FilterKind::LowPass, sample_rate * float(factor), cutoff, kQ[i], 0.0f);
      down[i].c = up[i].c;
      up[i].clear();
      down[i].clear();
    }
  }

  // The up-sampled value of one sub-sample: x times the factor for the first
  // sub-sample, zero (stuffed) for the others. Factor 1 passes x through.
  float filter_sample(float x, bool stuffed) {
    if (factor < 2) return x;
    float v = (stuffed ? 0.0f : x * float(factor)) + 1e-20f;
    for (Biquad& b : up) v = b.process(v);
    return v;
  }

  // The six down-sampling sections in order (with the denormal guard).
  float decimate_step(float w) {
    if (factor < 2) return w;
    float v = w + 1e-20f;
    for (Biquad& b : down) v = b.process(v);
    return v;
  }

  void clear() {
    for (Biquad& b : up) b.clear();
    for (Biquad& b : down) b.clear();
  }
};

}  // namespace vornell
