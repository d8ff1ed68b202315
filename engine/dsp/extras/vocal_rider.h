#pragma once
// Vocal rider: rides a voice's gain toward a target RMS level, before any
// compression, the way an engineer rides a fader. Quiet words come up, loud
// ones come down, by at most range_db either way. Breath, noise and silence
// under the gate are never boosted, and onsets or plosives (a fast level far
// from the slow one) hold the gain. No latency.
#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"

namespace vornell {

class VocalRider final : public BuiltinProcessor {
 public:
  VocalRider();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  // Readouts: values[0] the ride in dB, [1] 1 while gated, [2] input level in dB.
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  void design(float speed_ms);
  void publish_readouts();

  DeviceMeterSet meters_{3, 0};
  float sample_rate_ = 48000.0f;
  float target_db_ = -18.0f;
  float range_db_ = 6.0f;
  float speed_ms_ = 250.0f;
  float speed_coef_ = 0.0f, level_coef_ = 0.0f, fast_coef_ = 0.0f, release_coef_ = 0.0f;
  float gate_db_ = -50.0f;
  float out_gain_ = 1.0f, out_gain_smoothed_ = 1.0f;
  Biquad hp_;  // detector high-pass (80 Hz), so rumble and pops do not count
  float slow_power_ = 0.0f, fast_power_ = 0.0f;
  float gain_db_ = 0.0f;
  bool voice_only_ = true;
  bool gated_ = true;
};

}  // namespace vornell
