#pragma once
// A one-pole smoothed parameter. The first target after construction is
// copied into the current value so a freshly configured device starts without
// a ramp; later targets move only the target.
#include <cmath>

namespace vornell {

struct SmoothedValue {
  float current = 0.0f;
  float target = 0.0f;
  float coeff = 0.002f;
  bool primed = false;

  SmoothedValue() = default;
  explicit SmoothedValue(float c) : coeff(c) {}

  void set_target(float t) {
    target = t;
    if (!primed) {
      current = t;
      primed = true;
    }
  }
  float step() {
    current += (target - current) * coeff;
    return current;
  }
  // A step would leave it where it is (and so would every later one while
  // the target stays).
  bool settled() const { return current + (target - current) * coeff == current; }
  void reset() { current = target; }

  // Coefficient for a time constant of `seconds`, stepped every `stride`
  // samples (1, or 32 for control-rate smoothers).
  static float coefficient(float seconds, float rate, float stride = 1.0f) {
    return 1.0f - std::exp(-stride / (seconds * rate));
  }
};

// Time constant of the per-sample glide of gain-like parameters (trims,
// make-up, output levels), so a parameter stepped once per automation block
// ramps instead of stepping.
inline constexpr float kGainGlideSeconds = 0.02f;

}  // namespace vornell
