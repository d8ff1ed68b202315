#pragma once
// BS.1770-4 / EBU R 128 loudness: K-weighting designed per sample rate from
// the standard's analogue prototypes, momentary (400 ms) and short-term (3 s)
// windows, gated integrated loudness. Every LUFS figure in the program comes
// from here. Real-time safe after construction.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"

namespace vornell {

// The two K-weighting stages for a sample rate (64-bit design).
struct KWeighting {
  double b[2][3];
  double a[2][3];  // a[.][0] == 1
};
KWeighting design_k_weighting(double sample_rate);

class LoudnessMeter {
 public:
  explicit LoudnessMeter(double sample_rate = 48000.0, std::size_t channels = 2);

  void reset();
  // Interleaving is not used: one sample per channel.
  void add_frame(float left, float right);
  void add(const float* left, const float* right, std::size_t frames);

  // LUFS; -infinity while the window is silent or not yet filled with any
  // signal (a partly filled window counts the missing part as silence).
  double momentary() const;
  double short_term() const;
  // Gated integrated loudness over everything added since reset.
  double integrated() const;

 private:
  double window_power(std::size_t blocks) const;

  double rate_;
  std::size_t channels_;
  KWeighting k_;
  double z_[2][2][2] = {};  // [channel][stage][state]
  std::size_t block_len_;   // 100 ms
  std::size_t block_fill_ = 0;
  double block_acc_ = 0.0;
  std::vector<double> ring_;  // last 30 blocks of 100 ms mean square
  std::size_t ring_pos_ = 0;
  std::size_t blocks_ = 0;
  std::vector<double> gating_blocks_;  // 400 ms blocks with 75 % overlap
  std::size_t gating_capacity_;
};

}  // namespace vornell
