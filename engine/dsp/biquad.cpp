#include "engine/dsp/biquad.h"

#include <algorithm>
#include <cmath>

namespace vornell {

BiquadCoeffs design_biquad(FilterKind kind, float fs, float freq, float q, float gain_db) {
  // The cookbook formulas, evaluated in double and rounded once to the
  // stored 32-bit coefficients: low shelves and bells near 100 Hz otherwise
  // lose several hundredths of a dB to rounding of the intermediate terms.
  const double pi = 3.14159265358979323846;
  const double f = std::min(0.49 * double(fs), std::max(10.0, double(freq)));
  const double w0 = 2.0 * pi * f / double(fs);
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  const double alpha = s / (2.0 * std::max(double(q), 0.05));
  const double A = std::pow(10.0, double(gain_db) / 40.0);
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (kind) {
    case FilterKind::LowPass:
      b0 = (1 - c) / 2;
      b1 = 1 - c;
      b2 = (1 - c) / 2;
      a0 = 1 + alpha;
      a1 = -2 * c;
      a2 = 1 - alpha;
      break;
    case FilterKind::HighPass:
      b0 = (1 + c) / 2;
      b1 = -(1 + c);
      b2 = (1 + c) / 2;
      a0 = 1 + alpha;
      a1 = -2 * c;
      a2 = 1 - alpha;
      break;
    case FilterKind::Bell:
      b0 = 1 + alpha * A;
      b1 = -2 * c;
      b2 = 1 - alpha * A;
      a0 = 1 + alpha / A;
      a1 = -2 * c;
      a2 = 1 - alpha / A;
      break;
    case FilterKind::LowShelf: {
      const double sa = 2 * std::sqrt(A) * alpha;
      b0 = A * ((A + 1) - (A - 1) * c + sa);
      b1 = 2 * A * ((A - 1) - (A + 1) * c);
      b2 = A * ((A + 1) - (A - 1) * c - sa);
      a0 = (A + 1) + (A - 1) * c + sa;
      a1 = -2 * ((A - 1) + (A + 1) * c);
      a2 = (A + 1) + (A - 1) * c - sa;
      break;
    }
    case FilterKind::HighShelf: {
      const double sa = 2 * std::sqrt(A) * alpha;
      b0 = A * ((A + 1) + (A - 1) * c + sa);
      b1 = -2 * A * ((A - 1) + (A + 1) * c);
      b2 = A * ((A + 1) + (A - 1) * c - sa);
      a0 = (A + 1) - (A - 1) * c + sa;
      a1 = 2 * ((A - 1) - (A + 1) * c);
      a2 = (A + 1) - (A - 1) * c - sa;
      break;
    }
    case FilterKind::BandPass:
      b0 = alpha;
      b1 = 0;
      b2 = -alpha;
      a0 = 1 + alpha;
      a1 = -2 * c;
      a2 = 1 - alpha;
      break;
  }
  return BiquadCoeffs{float(b0 / a0), float(b1 / a0), float(b2 / a0), float(a1 / a0), float(a2 / a0)};
}

namespace {
double bessel_i0(double x) {
  const double q = x * x / 4.0;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 49; ++k) {
    term = term * q / (double(k) * double(k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}
}  // namespace

HalfbandFilter::HalfbandFilter() {
  const double beta = 8.6;
  const double pi = 3.14159265358979323846;
  const double i0b = bessel_i0(beta);
  double raw[kTaps];
  double total = 0.0;
  for (int i = 0; i < kTaps; ++i) {
    const double o = 2.0 * i + 1.0;
    const double r = o / 32.0;
    const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0b;
    const double d = 0.5 * o * pi;
    raw[i] = 0.5 * (std::sin(d) / d) * window;
    total += raw[i];
  }
  const double w = 2.0 * total + 0.5;
  for (int i = 0; i < kTaps; ++i) taps[i] = static_cast<float>(raw[i] / w);
}

uint32_t next_power_of_two(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < (1u << 31)) p <<= 1;
  return p;
}

}  // namespace vornell
