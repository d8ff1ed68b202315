#pragma once
// The lo-fi colour box: generated noise, wobble, distortion, digital
// reduction, a short dark room and magnetic tape, then a master tone and a
// dry/wet mix. The wet path runs 6 ms late and the dry path is delayed to
// match, so the device reports that delay as its latency.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/color/oversampler.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

struct RetroStrip {
  Oversampler os;
  Biquad hiss_hp, hiss_shelf, vinyl_bp, vinyl_lp;
  float held = 0.0f;
  Biquad tape_bump, tape_lp, tone_lp, tone_hp;
};

class RetroLofi final : public BuiltinProcessor {
 public:
  RetroLofi();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::size_t latency() override { return std::size_t(base_delay_); }
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  void update_tone_filters(float tone);

 private:
  enum Module { kNoise, kWobble, kDistort, kDigital, kSpace, kMagnetic };
  void update_magnetic_filters(float m);
  uint32_t next();
  float uniform();  // [-1, 1)
  float unit();     // [0, 1)

  std::array<std::vector<float>, 2> wobble_lines_, dry_lines_;
  std::array<std::vector<float>, 4> space_lines_;
  DeviceMeterSet meters_{3, 1};
  std::array<SmoothedValue, 6> modules_{};
  SmoothedValue mix_{0.001f}, output_{0.001f}, bits_{0.001f}, rate_hz_{0.001f};
  SmoothedValue run_gate_{0.001f}, tone_{0.001f};
  std::array<RetroStrip, 2> strips_{};
  float click_gains_[2] = {1.0f, 1.0f};
  uint64_t write_pos_ = 0, mask_ = 0, base_delay_ = 0;
  float drift_1_ = 0.0f, drift_2_ = 0.0f;
  std::array<uint64_t, 4> space_pos_{};
  std::array<float, 4> space_state_{};
  float sample_rate_ = 48000.0f;
  uint32_t rng_ = 625341585u;
  float wobble_rate_ = 0.6f;
  float click_ = 0.0f;
  double hum_phase_ = 0.0, wow_phase_ = 0.0, flutter_phase_ = 0.0, digital_phase_ = 0.0;
  float cents_ = 0.0f;
  float drift_target_ = 0.0f;
  uint32_t drift_count_ = 0;
  float prev_delay_ = 0.0f;
  float dropout_gain_ = 1.0f, dropout_target_ = 1.0f;
  uint32_t dropout_count_ = 0;
  float last_tone_, last_magnetic_;
  bool darker_ = false, thinner_ = false;
  uint8_t noise_type_ = 0;
};

}  // namespace vornell
