#pragma once
// The front end and bookkeeping of the monophonic pitch detector shared by
// Vocal Tune and the vocoder: it works on a decimated copy of the input
// (about 12 kHz) with a 2048-sample window, behind a 2600 Hz anti-alias
// low-pass at the full rate and a 45 Hz high-pass at the decimated rate,
// searching periods between min_lag and max_lag decimated samples. The
// estimation itself belongs to the voice-processing engine.
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/dsp/biquad.h"

namespace vornell {

struct TunePitchDetector {
  static constexpr std::size_t kWindow = 2048;

  uint32_t decimation = 4;
  float rate = 12000.0f;  // decimated rate
  Biquad anti_alias;      // at the full rate
  Biquad high_pass;       // at the decimated rate
  uint32_t min_lag = 16, max_lag = 134;
  std::array<float, kWindow> window{};
  uint64_t written = 0;
  uint32_t phase = 0;            // samples since the last decimated one
  uint32_t since_estimate = 0;   // decimated samples since the last estimate
  float last_hz = 0.0f;          // 0: no pitch found
  float clarity = 0.0f;

  // Sets the decimation for a full rate and designs both filters.
  void set_rate(float full_rate) {
    const float d = std::round(full_rate / 12000.0f);
    decimation = d >= 1.0f ? uint32_t(d) : 1u;
    rate = full_rate / float(decimation);
    anti_alias.c = design_biquad(FilterKind::LowPass, full_rate, 2600.0f, 0.707f, 0.0f);
    high_pass.c = design_biquad(FilterKind::HighPass, rate, 45.0f, 0.707f, 0.0f);
  }
  // Periods for a range of frequencies, within 3..258 decimated samples.
  void set_range(float low_hz, float high_hz) {
    min_lag = std::max<uint32_t>(3, uint32_t(std::floor(rate / high_hz)));
    max_lag = std::min<uint32_t>(258, uint32_t(std::ceil(rate / low_hz)));
  }
  void clear() {
    anti_alias.clear();
    high_pass.clear();
    window.fill(0.0f);
    written = 0;
    phase = 0;
    since_estimate = 0;
    last_hz = 0.0f;
    clarity = 0.0f;
  }
};

}  // namespace vornell
