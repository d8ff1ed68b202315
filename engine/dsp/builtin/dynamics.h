#pragma once
// The dynamics devices: compressor, FET, opto and bus compressors, de-esser,
// transient shaper, limiter, multiband compressor and clipper. Other engines
// (the drum kit bus, the synth effect chain) may hold them directly.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/loudness.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

// Soft-knee gain computer: reduction in dB for `over` dB above threshold,
// with slope = 1 - 1 / ratio. Panels draw their static curves with it, so the
// picture and the sound agree.
inline float knee_curve(float over, float slope, float knee) {
  if (knee > 0.0f && knee >= 2.0f * std::abs(over)) {
    const float t = over + knee / 2.0f;
    return slope * t * t / (2.0f * knee);
  }
  return over > 0.0f ? slope * over : 0.0f;
}

// A detector level at or below which knee_curve(gain_to_db(level) -
// threshold, ...) is surely 0, a tenth of a dB clear of the knee so that
// rounding cannot matter; -1 when no level is certain to be.
inline float no_reduction_below(float threshold_db, float knee_db) {
  if (!std::isfinite(threshold_db) || !std::isfinite(knee_db)) return -1.0f;
  const double lowest_over = knee_db > 0.0f ? -0.5 * double(knee_db) : 0.0;
  const double level = std::pow(10.0, (double(threshold_db) + lowest_over - 0.1) / 20.0);
  return level >= 1e-9 ? static_cast<float>(level) : -1.0f;
}

class Compressor final : public BuiltinProcessor {
 public:
  Compressor();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }
  float envelope() const { return envelope_; }

 private:
  DeviceMeterSet meters_{4, 0};
  Biquad key_l_, key_r_;
  float rate_ = 48000.0f;
  float threshold_ = -18.0f, ratio_ = 3.0f, knee_ = 6.0f;
  float attack_c_ = 0.0f, release_c_ = 0.0f;
  SmoothedValue makeup_;
  float mix_ = 1.0f, envelope_ = 0.0f, range_ = 60.0f;
  bool key_filter_on_ = false, key_listen_ = false;
};

// The FET compressor's ratio: the nearest of 4, 8, 12 and 20 on a log
// scale (the smaller one on a tie).
inline float fet_snapped_ratio(double ratio) { return nearest_step(ratio, {4.0f, 8.0f, 12.0f, 20.0f}); }

class FetCompressor final : public BuiltinProcessor {
 public:
  FetCompressor();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  void compute_coefficients();
  DeviceMeterSet meters_{3, 0};
  float dc_x1_[2] = {}, dc_y1_[2] = {}, dc_r_ = 0.0f;
  float rate_ = 48000.0f;
  Glide input_{2.0f, 0.001f}, output_{1.0f, 0.001f}, mix_{1.0f, 0.001f};
  Glide slope_{0.75f, 0.001f}, knee_{6.0f, 0.001f}, all_{0.0f, 0.001f};
  float attack_us_ = 200.0f, release_ms_ = 250.0f;
  float c_attack_ = 0, c_release_ = 0, c_all_attack_ = 0, c_all_release_ = 0;
  float envelope_ = 0.0f;
  bool snapped_ = false;
};

class OptoCompressor final : public BuiltinProcessor {
 public:
  OptoCompressor();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  float dc_x1_[2] = {}, dc_y1_[2] = {}, dc_r_ = 0.0f;
  DeviceMeterSet meters_{3, 0};
  float rate_ = 48000.0f;
  Glide threshold_{-14.8f, 0.001f}, gain_{1.0f, 0.001f}, mix_{1.0f, 0.001f};
  Glide warmth_{0.3f, 0.001f}, limit_{0.0f, 0.001f};
  float detector_ = 0, fast_ = 0, slow_ = 0, work_ = 0, total_ = 0;
  float c_[7] = {};  // 0.5 ms, 15 ms, 10 ms, 60 ms, 0.8 s, 3 s, 8 s
  bool snapped_ = false;
};

class BusCompressor final : public BuiltinProcessor {
 public:
  BusCompressor();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{4, 0};
  Biquad key_l_, key_r_;
  float rate_ = 48000.0f;
  Glide threshold_{-10.0f, 0.001f}, slope_{0.75f, 0.001f}, makeup_{1.0f, 0.001f}, mix_{1.0f, 0.001f};
  float attack_c_ = 0, release_c_ = 0, auto_fast_ = 0, auto_slow_ = 0, slow_attack_ = 0;
  float key_freq_ = 20.0f;
  float env1_ = 0, env2_ = 0;
  bool auto_release_ = true, key_filter_on_ = false, snapped_ = false;
};

class DeEsser final : public BuiltinProcessor {
 public:
  DeEsser();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{2, 2};
  Biquad lp_[2][2], hp_[2][2];  // [channel][stage]
  float rate_ = 48000.0f;
  float threshold_ = -30.0f, amount_ = 8.0f, detector_ = 0.0f, reduction_ = 0.0f;
};

class TransientShaper final : public BuiltinProcessor {
 public:
  TransientShaper();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{3, 0};
  float rate_ = 48000.0f;
  float attack_ = 0, sustain_ = 0, fast_ = 0, slow_ = 0, hold_ = 0, gain_ = 0;
};

// Look-ahead limiter that bounds the true peak. Peaks are found with the
// 4x true-peak interpolator; the gain each stretch needs is held over the
// look-ahead and averaged over most of it, so the gain ramps down in a
// straight line ahead of a peak and reaches it exactly when the peak is out.
class Limiter final : public BuiltinProcessor {
 public:
  Limiter() = default;
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::size_t latency() override { return lookahead_; }
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  const LoudnessMeter& loudness() const { return loudness_; }

 private:
  void clear_gain_path();

  std::vector<float> delay_l_, delay_r_;
  // Sliding minimum of the needed gains over the look-ahead: a monotonic
  // queue of (frame number, gain) with increasing gains, capacity L.
  std::vector<uint64_t> minq_frame_;
  std::vector<float> minq_value_;
  std::size_t minq_head_ = 0, minq_size_ = 0;
  uint64_t frame_ = 0;
  // Moving average of the held gain (the ramp), over ramp_ frames.
  std::vector<float> ramp_ring_;
  std::size_t ramp_ = 0, ramp_pos_ = 0;
  double ramp_sum_ = 0.0;
  TruePeakMeter detector_;
  float recent_peak_[8] = {};  // stereo sample peaks of the newest input frames
  std::size_t recent_pos_ = 0;
  DeviceMeterSet meters_{3, 0};
  std::size_t lookahead_ = 240;
  std::size_t write_ = 0;
  LoudnessMeter loudness_{48000.0};
  TruePeakMeter true_peak_;
  float true_peak_running_ = 0.0f;
  float rate_ = 48000.0f;
  float input_gain_ = 1.0f, ceiling_ = 0.8912509f, release_c_ = 0.0f, held_ = 1.0f, gain_ = 1.0f;
};

class MultibandCompressor final : public BuiltinProcessor {
 public:
  MultibandCompressor();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{6, 2};
  // Groups A, B, C (audio) and D, E (key): [group][channel][lp, lp, hp, hp]
  Biquad xo_[5][2][4];
  float rate_ = 48000.0f;
  float threshold_[3] = {-20, -20, -20}, ratio_[3] = {2, 2, 2};
  SmoothedValue band_gain_[3];
  float envelope_[3] = {0, 0, 0};
  float attack_c_ = 0, release_c_ = 0;
};

class Clipper final : public BuiltinProcessor {
 public:
  static constexpr std::size_t kLatency = 48;
  Clipper();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::size_t latency() override { return kLatency; }
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{3, 0};
  float up_[4][33] = {};
  float up_rev_[4][33] = {};  // the same taps, oldest frame first
  float down_rev_[129] = {};
  float up_hist_[2][128] = {};
  std::size_t up_index_ = 0;
  float down_ring_[2][512] = {};
  uint8_t down_index_ = 0;
  float dry_[2][64] = {};
  std::size_t dry_index_ = 0;
  float raw_gains_[32], smooth_gains_[32];
  float delay_[2][32] = {};
  std::size_t gain_index_ = 0;
  float down_[129] = {};
  float gain_state_ = 1.0f, release_c_ = 0.99f;
  float dry_env_ = 0.0f, clip_env_ = 0.0f, meter_decay_ = 0.999f;
  Glide input_{1.0f, 0.001f}, output_{1.0f, 0.001f}, ceiling_{0.8912509f, 0.001f};
  Glide shape_{0.3f, 0.001f}, delta_{0.0f, 0.001f};
  float rate_ = 48000.0f;
  bool snapped_ = false;
};

}  // namespace vornell
