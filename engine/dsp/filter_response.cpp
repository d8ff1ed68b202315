#include "engine/dsp/filter_response.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vornell {

namespace {
constexpr double kVowels[5][3] = {
    {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
}

float filter_response_db(const FilterSlotSettings& st, float sample_rate, float freq) {
  const double pi = 3.14159265358979323846;
  const double sr = sample_rate;
  const double res = std::clamp(double(st.resonance), 0.0, 1.0);
  const double morph = std::clamp(double(st.morph), 0.0, 1.0);
  const double mix = std::clamp(double(st.mix), 0.0, 1.0);
  const double fc = std::min(std::max(double(st.cutoff), 16.0), 0.46 * sr);
  const double f = std::min(std::max(double(freq), 1.0), 0.499 * sr);
  const double wf = std::tan(pi * f / sr);
  const double wc = std::tan(pi * fc / sr);
  const double r = wf / wc;
  const double q = double(std::pow(40.0f, float(res)));
  const double k = 1.0 / (0.707 * q);
  const double d = 1.0 - r * r;
  const double kr2 = (k * r) * (k * r);
  const double r4 = r * r * r * r;
  double p = 0.0;
  switch (st.type) {
    case 0: p = 1.0 / (kr2 + d * d); break;
    case 1: p = 1.0 / (d * d + 2 * r * r) * 1.0 / (d * d + kr2); break;
    case 2: p = r4 / (kr2 + d * d); break;
    case 3: p = r4 / (d * d + 2 * r * r) * r4 / (d * d + kr2); break;
    case 4: p = kr2 / (d * d + kr2); break;
    case 5: p = d * d / (kr2 + d * d); break;
    case 6: p = (1 + r * r) * (1 + r * r) / (kr2 + d * d); break;
    case 7: {
      const double t = -4.0 * std::atan(r);
      const double mag = 1.0 / ((1 + r * r) * (1 + r * r));
      const std::complex<double> G(mag * std::cos(t), mag * std::sin(t));
      const double g = 3.9 * res;
      const double num = std::norm(G) * (1 + 0.5 * g) * (1 + 0.5 * g);
      const double den = (1 + g * G.real()) * (1 + g * G.real()) + (g * G.imag()) * (g * G.imag());
      p = num / den;
      break;
    }
    case 8: {
      const double b = 0.985 * res;
      const double a = 0.9 * morph;
      const double w = 2 * pi * f / sr;
      const double cden = (1 - a * std::cos(w)) * (1 - a * std::cos(w)) + (a * std::sin(w)) * (a * std::sin(w));
      const double c = (1 - a) / cden;
      const std::complex<double> L((1 - a * std::cos(w)) * c, -(a * std::sin(w)) * c);
      const double D = std::max(sr / fc, 2.0);
      const double n = std::ceil(D);
      const double u = n - D;
      const std::complex<double> z = u * std::polar(1.0, -w * (n - 1)) + (1 - u) * std::polar(1.0, -w * n);
      p = (1 - 0.5 * b) * (1 - 0.5 * b) / std::norm(1.0 - b * L * z);
      break;
    }
    default: {
      const double s = fc / 1000.0;
      const double m = morph * 4.0;
      const int i = std::min(int(std::floor(m)), 3);
      const double u = m - i;
      const double e = 1.0 / (16.0 * res + 4.0);
      const double weights[3] = {2.0, 1.2, 0.7};
      std::complex<double> sum(0.0, 0.0);
      for (int kk = 0; kk < 3; ++kk) {
        double F = s * (kVowels[i][kk] + u * (kVowels[i + 1][kk] - kVowels[i][kk]));
        F = std::clamp(F, 30.0, 0.45 * sr);
        const double rk = wf / std::tan(pi * F / sr);
        const std::complex<double> jer(0.0, e * rk);
        const std::complex<double> B = jer / ((1 - rk * rk) + jer);
        sum += weights[kk] * B;
      }
      p = std::norm(sum);
      break;
    }
  }
  double A = std::sqrt(std::max(p, 1e-18));
  A = A * mix + (1 - mix);
  A = std::max(A, 1e-9);
  return float(20.0 * std::log10(A));
}

}  // namespace vornell
