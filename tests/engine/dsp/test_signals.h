#pragma once
// Signals and helpers shared by the device tests.
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "engine/dsp/processor.h"
#include "test_tones.h"

namespace vornell::testing {

inline std::vector<float> square(std::size_t n, double freq, double amp, double rate = 48000.0) {
  std::vector<float> v(n);
  const double period = rate / freq;
  for (std::size_t i = 0; i < n; ++i) v[i] = std::fmod(double(i), period) < period / 2 ? float(amp) : float(-amp);
  return v;
}

// Pink noise by the Voss-McCartney-style filter of white noise (Kellet's
// economy filter), scaled to the given peak-ish amplitude.
inline std::vector<float> pink_noise(std::size_t n, double amp, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<float> v(n);
  double b0 = 0, b1 = 0, b2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = u(rng);
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v[i] = float(amp * (b0 + b1 + b2 + w * 0.1848) / 4.0);
  }
  return v;
}

// Runs a device over whole signals in blocks of `block` frames.
inline void run(BuiltinProcessor& d, std::vector<float>& l, std::vector<float>& r, std::size_t block = 256,
                const ProcessContext& ctx = {}) {
  for (std::size_t s = 0; s < l.size(); s += block) {
    const std::size_t n = std::min(block, l.size() - s);
    d.process(std::span<float>(l.data() + s, n), std::span<float>(r.data() + s, n), ctx);
  }
}

inline double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

inline double peak_of(std::span<const float> v) {
  double m = 0;
  for (float x : v) m = std::max(m, double(std::abs(x)));
  return m;
}

inline double rms_of(std::span<const float> v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  return std::sqrt(s / double(std::max<std::size_t>(v.size(), 1)));
}

}  // namespace vornell::testing
