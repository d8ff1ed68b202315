#include "engine/analysis/loudness_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/dsp/loudness.h"

namespace vornell {

double block_loudness(double mean_square) {
  return mean_square <= 1e-12 ? -120.691 : 10.0 * std::log10(mean_square) - 0.691;
}

LoudnessStats integrated_loudness(std::span<const float> left, std::span<const float> right, float sample_rate) {
  const std::size_t n = std::min(left.size(), right.size());
  LoudnessMeter meter(sample_rate, true);
  meter.add(left.data(), right.data(), n);
  const float block_f = 0.4f * sample_rate;
  const std::size_t block = block_f > 0.0f ? static_cast<std::size_t>(block_f) : 0;
  if (n < block || block == 0) {
    const double v = block_loudness(meter.mean_square_all());
    return {v, 0.0, v};
  }
  LoudnessStats s;
  s.integrated_lufs = meter.integrated();
  s.loudness_range_lu = meter.loudness_range();
  s.short_term_max_lufs = std::max(s.integrated_lufs, meter.short_term_max());
  return s;
}

float true_peak(std::span<const float> samples) {
  TruePeakMeter meter;
  float sample_peak = 0.0f;
  for (float x : samples) {
    const float v = std::isnan(x) ? 0.0f : x;
    sample_peak = std::max(sample_peak, std::fabs(v));
    meter.add(0, v);
  }
  const float interpolated = std::isnan(meter.peak()) ? 0.0f : meter.peak();
  return std::max(sample_peak, interpolated);
}

}  // namespace vornell
