#pragma once
// Whole-buffer loudness figures for offline measurement: thin pure functions
// over the shared BS.1770-4 / EBU R 128 meter (engine/dsp/loudness.h), so an
// analysis, a mastering pass and the live meter read the same numbers.
#include <span>

namespace vornell {

struct LoudnessStats {
  double integrated_lufs = -120.0;
  double loudness_range_lu = 0.0;
  double short_term_max_lufs = -120.0;
};

// Block loudness of a summed mean square: 10·log10(z) − 0.691, or −120.691
// when z is at most 1e-12.
double block_loudness(double mean_square);

// Integrated loudness (gated, −120.0 when no block passes), loudness range
// (0.0 with fewer than two gated short-term values) and the largest of the
// integrated and every short-term value. Input shorter than one 400 ms block
// is measured as one block over its whole length. A caller with one channel
// passes it as both. Channels of unequal length are measured over the shorter.
LoudnessStats integrated_loudness(std::span<const float> left, std::span<const float> right, float sample_rate);

// Linear true peak of one channel: the larger of the sample peak and the 4×
// oversampled peak (NaN samples ignored); 0 for an empty slice.
float true_peak(std::span<const float> samples);

}  // namespace vornell
