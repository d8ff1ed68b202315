#pragma once
// The styled stereo echo (kind "delay"): digital, tape, analog, space echo
// and ping-pong, free or tempo-synced, with swing, wobble, ducking and width.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

// One repeat of the echo pattern the delay panel draws.
struct EchoTap {
  double time_s = 0.0;   // seconds after the dry note
  float level_db = 0.0f; // relative to the dry note
  uint32_t repeat = 0;   // 0 for the first repeat, or the space echo's round
  bool left = true;
  bool right = true;
};

// The space echo's head sets by `heads`: multiples of the delay time.
struct DelayHeadSet {
  uint8_t count;
  uint8_t multiples[3];
};
inline constexpr DelayHeadSet DELAY_HEAD_SETS[7] = {
    {1, {1, 0, 0}}, {1, {2, 0, 0}}, {1, {3, 0, 0}}, {2, {1, 2, 0}},
    {2, {2, 3, 0}}, {2, {1, 3, 0}}, {3, {1, 2, 3}},
};

// The repeats of these settings within `horizon_s`, sorted by time.
std::vector<EchoTap> delay_echo_pattern(const ParamMap& params, double bpm, double horizon_s);

class StyledDelay final : public BuiltinProcessor {
 public:
  StyledDelay();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

 private:
  enum Group { kHighPass = 0, kLowPass = 4, kTone = 8 };
  float read_tap(const std::vector<float>& line, float d) const;
  float loop(float r, int section, float sat, bool analog);
  void duck_step(float e, float duck, float& gain);

  std::array<std::vector<float>, 4> lines_;  // 2c = channel c's line A, 2c + 1 its line B
  DeviceMeterSet meters_{2, 0};
  SmoothedValue feedback_, mix_, feel_, saturation_, wobble_, duck_, width_;
  std::size_t position_ = 0;
  int style_ = 0;
  int heads_ = 6;
  Biquad sections_[12];  // high-passes, low-passes, tone low-passes; each 0A 0B 1A 1B
  float duck_env_ = 0.0f, duck_db_ = 0.0f;
  float duck_c_[4] = {};
  float rate_ = 48000.0f;
  float delay_ = 0.0f, glide_ = 0.0005f;
  float old_delay_ = 0.0f, fade_pos_ = 1.0f, fade_inc_ = 0.001f;
  float time_ms_ = 350.0f, sync_ = 0.0f;
  float tone_freq_ = 0.0f;
  float wow_ = 0.0f, flutter_ = 0.0f;
  bool ping_pong_ = false;
};

}  // namespace vornell
