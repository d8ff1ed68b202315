#pragma once
// Sines and level-stepped tones that measurement and device tests synthesise.
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vornell::testing {

inline constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> sine(std::size_t n, double freq, double amp, double rate = 48000.0, double phase = 0.0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2.0 * kPi * freq * double(i) / rate + phase));
  return v;
}

// A sine (1 kHz unless told) in segments of (seconds, peak dBFS), the phase
// running on across segments so level steps make no clicks; a dBFS of
// -infinity is silence.
inline std::vector<float> segments(const std::vector<std::pair<double, double>>& segs, double rate = 48000.0,
                                   double freq = 1000.0) {
  std::vector<float> out;
  double phase = 0.0;
  for (auto [seconds, dbfs] : segs) {
    const double amp = std::isfinite(dbfs) ? std::pow(10.0, dbfs / 20.0) : 0.0;
    const std::size_t n = std::size_t(std::llround(seconds * rate));
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(float(amp * std::sin(phase)));
      phase += 2 * kPi * freq / rate;
    }
  }
  return out;
}

inline std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vornell::testing
