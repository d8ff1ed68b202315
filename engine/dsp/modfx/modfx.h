#pragma once
// The modulation effects: phaser, flanger, tremolo / auto-pan and chorus.
// The first three share one LFO that runs free in Hz or locks to the song in
// beats per cycle.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

// The LFO over one block.
struct LfoBlock {
  double start_phase = 0.0;  // phase of the block's first sample, [0, 1)
  double increment = 0.0;    // cycles per sample
  float rate_hz = 0.0f;
};

// An LFO that either runs free (the phase is recomputed from an anchor every
// block, so it never drifts from summing increments) or follows the song's
// beat position while the transport plays.
struct SyncedLfo {
  double phase = 0.0;  // after the last processed sample, [0, 1)
  double beat = 0.0;   // keeps running while the transport is stopped
  double anchor_phase = 0.0;
  uint64_t samples_since_anchor = 0;
  double anchor_increment = 0.0;  // 0 = no anchor

  LfoBlock block(const ProcessContext& ctx, float sample_rate, float rate_hz, float sync, uint64_t frames);
  void clear() { *this = SyncedLfo{}; }
};

// The phaser's notch frequency for an LFO phase (cycles) on a channel: the
// right channel runs `spread_cycles` ahead; phase 0 is the sweep's bottom.
// Before the clamp to the audible range.
inline float phaser_sweep_hz(float center, float depth, float spread_cycles, float phase, int channel) {
  float theta = channel == 0 ? phase : phase + spread_cycles;
  theta -= std::floor(theta);
  const float s = std::sin(6.28318530717958647692f * theta - 0.5f * 3.14159265358979323846f);
  return center * std::exp2(2.5f * depth * s);
}

class Phaser final : public BuiltinProcessor {
 public:
  static constexpr int kMaxStages = 12;
  Phaser();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{2, 0};
  SmoothedValue depth_, feedback_, center_, spread_, mix_;
  float ap_in_[2][kMaxStages] = {}, ap_out_[2][kMaxStages] = {};
  float fb_state_[2] = {};
  int stages_ = 6, previous_stages_ = 6;
  SyncedLfo lfo_;
  float rate_ = 48000.0f;
  float stage_fade_ = 0.0f;
  float rate_hz_ = 0.4f, sync_ = 0.0f;
};

class Flanger final : public BuiltinProcessor {
 public:
  Flanger();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  // 10 ms while through-zero is on: the dry path is delayed to meet the sweep.
  std::size_t latency() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  std::vector<float> line_[2];
  DeviceMeterSet meters_{2, 0};
  SmoothedValue zero_, delay_ms_, depth_, feedback_, spread_, mix_;
  std::size_t position_ = 0;
  float fb_state_[2] = {};
  SyncedLfo lfo_;
  float rate_ = 48000.0f;
  float rate_hz_ = 0.25f, sync_ = 0.0f;
  bool through_zero_ = false;
};

class Tremolo final : public BuiltinProcessor {
 public:
  Tremolo();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{2, 0};
  SmoothedValue depth_, phase_, mix_;
  int shape_ = 0;
  float gain_[2] = {1.0f, 1.0f};
  SyncedLfo lfo_;
  float rate_ = 48000.0f;
  float rate_hz_ = 4.0f, sync_ = 0.0f;
  float gain_coeff_ = 0.01f;
};

class Chorus final : public BuiltinProcessor {
 public:
  Chorus();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  // Silences both lines; the position and the oscillator phase stay.
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  std::vector<float> line_[2];
  DeviceMeterSet meters_{0, 0};
  std::size_t position_ = 0;
  float rate_ = 48000.0f;
  float phase_ = 0.0f;
  float rate_hz_ = 0.8f, feedback_ = 0.0f, mix_ = 0.4f;
  // The sweep's centre and width glide, so a new delay time moves the read
  // point smoothly instead of jumping across the line.
  SmoothedValue depth_ms_, delay_ms_;
};

}  // namespace vornell
