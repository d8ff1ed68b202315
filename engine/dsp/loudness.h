#pragma once
// BS.1770-4 / EBU R 128 loudness and true peak: the one implementation every
// LUFS and dBTP figure in the program comes from. K-weighting is designed per
// sample rate from the standard's analogue prototypes (not cookbook shelves).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornell {

// Two K-weighting stages (high shelf, then RLB high-pass) for a sample rate.
// b[s] = {b0, b1, b2}, a[s] = {1, a1, a2}.
struct KWeighting {
  double b[2][3];
  double a[2][3];
};
KWeighting design_k_weighting(double sample_rate);

// Stereo (L, R, weight 1 each) loudness over 100 ms blocks. Momentary is the
// mean square of the newest 4 blocks (400 ms), short-term of the newest 30
// (3 s); before that many blocks exist, of the blocks there are. Real-time
// safe unless `offline_stats` is set, in which case integrated loudness and
// loudness range are collected (their lists grow as audio is added).
class LoudnessMeter {
 public:
  static constexpr double kSilence = -120.0;

  explicit LoudnessMeter(double sample_rate = 48000.0, bool offline_stats = false);

  void reset();
  void add_frame(float left, float right) {
    const double yl = weight(0, left);
    const double yr = weight(1, right);
    block_sum_ += yl * yl + yr * yr;
    if (++block_count_ >= block_length_) finish_block();
  }
  void add(const float* left, const float* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) add_frame(left[i], right[i]);
  }

  // LUFS, kSilence when the mean square is at most 1e-12 or nothing is measured.
  double momentary() const { return momentary_; }
  double short_term() const { return short_term_; }
  // Gated integrated loudness (absolute -70 LUFS, relative -10 LU) and
  // loudness range (EBU Tech 3342); offline_stats only.
  double integrated() const;
  double loudness_range() const;
  // Largest short-term loudness of the measurement (every 100 ms once 3 s
  // exist); kSilence when there is none yet. offline_stats only.
  double short_term_max() const;
  // Mean square of the K-weighted channels summed, over every frame added
  // (the partial block included); 0 when nothing was added.
  double mean_square_all() const {
    const std::size_t frames = blocks_total_ * block_length_ + block_count_;
    return frames == 0 ? 0.0 : (energy_done_ + block_sum_) / double(frames);
  }
  std::size_t blocks() const { return blocks_total_; }

 private:
  double weight(int ch, float x) {
    double v = x;
    for (int s = 0; s < 2; ++s) {
      double* z = z_[ch][s];
      const double y = k_.b[s][0] * v + z[0];
      z[0] = k_.b[s][1] * v - k_.a[s][1] * y + z[1];
      z[1] = k_.b[s][2] * v - k_.a[s][2] * y;
      v = y;
    }
    return v;
  }
  void finish_block();
  double mean_of_newest(std::size_t n) const;

  double rate_;
  bool offline_;
  KWeighting k_;
  double z_[2][2][2] = {};
  std::size_t block_length_;
  std::size_t block_count_ = 0;
  double block_sum_ = 0.0;
  double energy_done_ = 0.0;  // sum of the finished blocks' sums
  double ring_[30] = {};
  std::size_t ring_pos_ = 0;
  std::size_t stored_ = 0;
  std::size_t blocks_total_ = 0;
  double momentary_ = kSilence;
  double short_term_ = kSilence;
  std::vector<double> gating_powers_;  // 400 ms blocks, 75 % overlap
  std::vector<double> short_terms_;    // short-term power every 100 ms once 3 s exist
};

// 4x oversampled true peak (BS.1770-4 Annex 2 interpolator), per channel.
class TruePeakMeter {
 public:
  TruePeakMeter() { reset(); }
  void reset();
  // Feeds one sample of a channel (0 or 1) and returns the largest magnitude
  // among the four interpolated points it completes.
  float add(int channel, float x);
  float peak() const { return peak_; }  // largest since reset
  void clear_peak() { peak_ = 0.0f; }

 private:
  float hist_[2][24] = {};  // stored twice so 12 newest are contiguous
  int pos_ = 0;
  int pos_ch_[2] = {0, 0};
  float peak_ = 0.0f;
};

}  // namespace vornell
