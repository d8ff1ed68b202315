#include "engine/dsp/synth/listening_signals.h"

#include <cmath>
#include <cstdint>

namespace vornell {

namespace {

struct Syllable {
  double start, end, pitch, f1, f2, f3;
};

constexpr Syllable kSyllables[4] = {
    {0.05, 0.4, 196, 730, 1090, 2440},
    {0.45, 0.75, 220, 270, 2290, 3010},
    {0.8, 1.1, 247, 570, 840, 2410},
    {1.15, 1.5, 208, 300, 870, 2240},
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

std::vector<float> voice_phrase(double r, double seconds) {
  const double want = std::floor(seconds * r);
  const std::size_t n = want > 0.0 ? std::size_t(want) : 0;
  std::vector<float> out(n, 0.0f);
  uint32_t x = 305419896u;  // 0x12345678
  double phase = 0.0;
  static constexpr double kBandwidths[3] = {80.0, 120.0, 160.0};
  double radius[3];
  for (int k = 0; k < 3; ++k) radius[k] = std::exp(-kPi * kBandwidths[k] / r);
  double y1[3] = {0, 0, 0}, y2[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / r;
    const Syllable* syl = nullptr;
    for (const Syllable& s : kSyllables)
      if (t >= s.start && t < s.end) syl = &s;
    if (!syl) continue;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double noise = (double(x) * (1.0 / 4294967296.0) * 2.0 - 1.0) * 0.02;
    const double v = std::sin(2.0 * kPi * 5.5 * t);
    phase += (1.0 + 0.012 * v) * syl->pitch / r;
    double source = 0.0;
    if (phase >= 1.0) {
      source = 1.0;
      phase -= 1.0;
    }
    source += noise;
    const double formants[3] = {syl->f1, syl->f2, syl->f3};
    double y[3];
    for (int k = 0; k < 3; ++k) {
      y[k] = 2.0 * radius[k] * std::cos(2.0 * kPi * formants[k] / r) * y1[k] - radius[k] * radius[k] * y2[k] + source;
      y2[k] = y1[k];
      y1[k] = y[k];
    }
    const double env = std::min((t - syl->start) / 0.03, 1.0) * std::min((syl->end - t) / 0.05, 1.0);
    out[i] = float((y[0] + 0.6 * y[1] + 0.3 * y[2]) * env * 0.04);
  }
  return out;
}

std::vector<TestSignal> test_signals(double sample_rate, DrumsSignalMaker drums) {
  std::vector<TestSignal> out;
  TestSignal d;
  if (drums) d = drums(sample_rate, 1);
  d.name = "drums";
  const std::size_t drum_tail = std::size_t(std::floor(0.6 * sample_rate));
  d.left.resize(d.left.size() + drum_tail, 0.0f);
  d.right.resize(d.right.size() + drum_tail, 0.0f);
  out.push_back(std::move(d));

  TestSignal v;
  v.name = "voice";
  v.left = voice_phrase(sample_rate, 1.5);
  const std::size_t voice_tail = std::size_t(std::floor(0.5 * sample_rate));
  v.left.resize(v.left.size() + voice_tail, 0.0f);
  v.right = v.left;
  out.push_back(std::move(v));
  return out;
}

}  // namespace vornell
