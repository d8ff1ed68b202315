#pragma once
// Saturation with nine transfer curves, run at two or four times the sample
// rate, with per-mode colour filters, tilt/low-cut/high-cut on the wet
// signal, a dry/wet mix and an optional loudness-keeping gain.
#include <array>
#include <cstdint>

#include "engine/dsp/biquad.h"
#include "engine/dsp/color/oversampler.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

// The curve of a mode (0..8; any larger value is the transistor curve).
float saturation_curve(uint8_t mode, float v);
// The wet-path gain that compensates the drive: 1/sqrt(gain) without
// automatic gain, else the loudness match measured on two test sines.
float saturator_auto_gain(uint8_t mode, float gain, bool auto_gain);

struct SaturatorStrip {
  Oversampler os;
  Biquad tilt_low, tilt_high, mode_pre, mode_post, mode_bump, low_cut, tone_lp, dc_block;
};

class Saturator final : public BuiltinProcessor {
 public:
  Saturator();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  uint8_t mode() const { return mode_; }
  uint64_t oversample() const { return oversample_; }
  float crossfade() const { return crossfade_; }

 private:
  void configure_mode_filters();
  void update_tone_filters(bool force);
  float channel(SaturatorStrip& s, float x, float drive, float comp, float mix, bool low_cut_on, bool tilt_on,
                bool tone_on, float& v_peak);

  DeviceMeterSet meters_{0, 1};
  SmoothedValue drive_{0.001f}, auto_gain_comp_{0.001f}, mix_{0.001f}, output_{0.001f};
  SmoothedValue tilt_{0.001f}, low_cut_{0.001f}, tone_{0.001f};
  uint64_t oversample_ = 2;
  std::array<SaturatorStrip, 2> strips_{};
  float sample_rate_ = 48000.0f;
  float crossfade_ = 0.0f, crossfade_step_ = 0.01f;
  float last_tilt_, last_low_cut_, last_tone_;
  bool low_cut_active_ = false, primed_ = false;
  uint8_t mode_ = 0, previous_mode_ = 0;
};

}  // namespace vornell
