#pragma once
// Buffer sizes of the synth engines' delay-based effect units, fixed here so
// every engine sizes its lines the same way from the sample rate. Every line
// is 32-bit floats, zeroed, written from position 0.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/dsp/biquad.h"

namespace vornell {

// The Mirrel tape delay: one line of floor(2.2 r) + 8 samples.
inline uint32_t tape_delay_length(double rate) { return uint32_t(std::floor(2.2 * rate)) + 8; }

// The Mirrel spring reverb: six diffusion lines of max(2, floor(d ms x r))
// for d = 3.1, 4.7, 6.3, 8.9, 11.3, 13.9 ms, then two tank lines of
// floor(0.0373 r) and floor(0.0439 r) samples.
inline std::array<uint32_t, 8> spring_reverb_lengths(double rate) {
  constexpr double kDiffusionMs[6] = {3.1, 4.7, 6.3, 8.9, 11.3, 13.9};
  std::array<uint32_t, 8> out{};
  for (int i = 0; i < 6; ++i) out[i] = std::max<uint32_t>(2, uint32_t(std::floor(kDiffusionMs[i] * 0.001 * rate)));
  out[6] = uint32_t(std::floor(0.0373 * rate));
  out[7] = uint32_t(std::floor(0.0439 * rate));
  return out;
}

// The Velune rack's stereo delay unit: two lines of a power of two, so
// positions wrap with a mask (4096 at 48 kHz).
inline uint32_t stereo_delay_unit_length(double rate) {
  return next_power_of_two(uint32_t(std::floor(0.06 * rate)) + 8);
}

}  // namespace vornell
