#pragma once
// Second-order sections (the audio-EQ cookbook designs) and the small shared
// filters built on them.
#include <cstdint>

namespace vornell {

// b0, b1, b2, a1, a2, already divided by a0:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoeffs {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
};

enum class FilterKind : uint8_t {
  LowPass = 0,
  HighPass = 1,
  Bell = 2,
  LowShelf = 3,
  HighShelf = 4,
  BandPass = 5,  // 0 dB peak
};

// Frequency is clamped to 10 .. 0.49 fs and Q raised to at least 0.05.
// Gain (dB) is used by Bell and the shelves only.
BiquadCoeffs design_biquad(FilterKind kind, float fs, float freq, float q, float gain_db);
inline BiquadCoeffs design_biquad(uint8_t kind, float fs, float freq, float q, float gain_db) {
  return design_biquad(static_cast<FilterKind>(kind), fs, freq, q, gain_db);
}

// One section with its state, run in transposed direct form II. Redesigning
// the coefficients keeps the state, so parameter changes do not click.
struct Biquad {
  BiquadCoeffs c;
  float z1 = 0.0f;
  float z2 = 0.0f;

  float process(float x) {
    float y = c.b0 * x + z1;
    z1 = c.b1 * x - c.a1 * y + z2;
    z2 = c.b2 * x - c.a2 * y;
    return y;
  }
  void clear() { z1 = z2 = 0.0f; }
  // Back to a section at rest: passes the signal unchanged, state cleared.
  void rest() {
    c = BiquadCoeffs{};
    clear();
  }
};

// The 2x oversampling half-band filter: 16 odd-offset side taps (Kaiser
// window, beta 8.6) normalised so that the taps with the 0.5 centre sum to 1.
struct HalfbandFilter {
  static constexpr int kTaps = 16;
  float taps[kTaps];
  float history[2 * kTaps * 2] = {};
  uint32_t pos = 0;

  HalfbandFilter();
};

// Delay-line length of the synth effect units that size by the next power of
// two (a stereo delay unit line: 4096 at 48 kHz).
uint32_t next_power_of_two(uint32_t v);

}  // namespace vornell
