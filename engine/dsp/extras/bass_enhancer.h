#pragma once
// Psychoacoustic bass: a fourth-order crossover, Chebyshev harmonics of the
// low band at the low band's envelope, band-limited and added back.
#include <array>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

class BassEnhancer final : public BuiltinProcessor {
 public:
  BassEnhancer();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  void design_crossover(float f);
  float last_freq() const { return last_freq_; }

 private:
  enum { kLowL1, kLowL2, kHighL1, kHighL2, kLowR1, kLowR2, kHighR1, kHighR2, kHarmHp1, kHarmHp2, kHarmLp1, kHarmLp2 };
  DeviceMeterSet meters_{0, 3};
  SmoothedValue freq_{0.001f}, harmonics_{0.001f}, bass_{0.001f}, output_{0.001f};
  std::array<Biquad, 12> f_{};
  float sample_rate_ = 48000.0f;
  float envelope_ = 0.0f, env_release_ = 0.999f;
  float last_freq_;
};

}  // namespace vornell
