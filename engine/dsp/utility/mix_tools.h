#pragma once
// Utility (trim, alignment delay, polarity, mono), the stereo imager and the
// tube program EQ.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

class Utility final : public BuiltinProcessor {
 public:
  static constexpr std::size_t kRing = 4096;
  Utility();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::size_t delay_samples() const { return delay_; }

 private:
  std::vector<float> ring_l_, ring_r_;
  std::size_t delay_ = 0;
  float pol_l_ = 1.0f, pol_r_ = 1.0f;
  std::size_t pos_ = 0;
  float rate_ = 48000.0f;
  SmoothedValue gain_;
  bool mono_ = false;
};

class StereoImager final : public BuiltinProcessor {
 public:
  StereoImager();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  DeviceMeterSet meters_{0, 2};
  Biquad side1_, side2_;
  float rate_ = 48000.0f;
  float width_ = 1.0f;
  SmoothedValue output_;
  float lr_ = 0, l2_ = 0, r2_ = 0, m2_ = 0, s2_ = 0;
  bool mono_on_ = false;
};

class TubeEq final : public BuiltinProcessor {
 public:
  TubeEq();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  // Advances the band glides one step and redesigns the sections when they
  // moved (always when forced).
  void update_filters(bool force);

 private:
  DeviceMeterSet meters_{0, 2};
  std::array<SmoothedValue, 8> eq_{};
  SmoothedValue drive_, output_gain_;
  Biquad sections_[2][5];  // four EQ sections then the DC blocker, per channel
  float designed_[8];
  float sample_rate_ = 48000.0f;
};

// The eight band values of the tube EQ read from a parameter map: low Hz, low
// boost dB, low attenuation dB, high Hz, high boost dB, high width, high
// attenuation Hz, high attenuation dB.
std::array<float, 8> read_tube_eq_params(const ParamMap& params);

}  // namespace vornell
