#pragma once
// Noise gate / downward expander with hold, listening to its own input or to
// a sidechain key.
#include <cstdint>

#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"

namespace vornell {

class Gate final : public BuiltinProcessor {
 public:
  Gate() = default;
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override {
    gain_ = 1.0f;
    hold_left_ = 0;
  }
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  float gain() const { return gain_; }
  uint64_t hold_samples() const { return hold_samples_; }

 private:
  DeviceMeterSet meters_{3, 0};
  uint64_t hold_samples_ = 0, hold_left_ = 0;
  float sample_rate_ = 48000.0f;
  float threshold_ = 0.005f, floor_gain_ = 0.01f;
  float attack_coef_ = 0.0f, release_coef_ = 0.0f;
  float gain_ = 1.0f;
};

}  // namespace vornell
