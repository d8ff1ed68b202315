#pragma once
// Tempo-synced halftime, stutter, reverse and tape stop on live audio. The
// input is recorded into a history ring; inside windows locked to the beat
// grid the history is played back differently, and every jump of the
// playback position is covered by an equal-power crossfade. No latency.
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"

namespace vornell {

class HalftimeStutter final : public BuiltinProcessor {
 public:
  static constexpr int64_t kNoWindow = std::numeric_limits<int64_t>::min();
  static constexpr uint64_t kNoPosition = ~uint64_t(0);

  HalftimeStutter();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  // The left and right history samples at absolute position p, cubic
  // interpolated; p is clamped into what the ring still holds.
  std::pair<float, float> read_at(double p) const;

  bool too_long() const { return too_long_; }
  float wet() const { return wet_; }
  uint64_t written() const { return written_; }

 private:
  struct Playback {
    double pos, step;
    float gain;
    int64_t slice;
  };
  Playback playback(double e, double window_start, double window_len) const;

  std::array<std::vector<float>, 2> history_;
  DeviceMeterSet meters_{2, 0};
  uint64_t mask_ = 0, written_ = 0, first_valid_ = 0;
  double length_beats_ = 4.0, slice_beats_ = 0.25;
  int64_t window_ = kNoWindow;
  double window_start_ = 0.0, window_len_ = 1.0;
  int64_t slice_ = 0;
  double free_beat_ = 0.0;
  uint64_t expected_pos_ = kNoPosition;
  double last_beat_ = 0.0;
  double fade_pos_ = 0.0, fade_step_ = 0.0;
  float fade_gain_ = 0.0f;
  float wet_ = 1.0f, wet_coef_ = 0.002f;
  float sample_rate_ = 48000.0f;
  uint32_t pattern_ = 255;
  float mix_ = 1.0f, smooth_ms_ = 4.0f;
  uint32_t fade_left_ = 0, fade_len_ = 1;
  bool active_ = true, started_ = false, window_on_ = true, too_long_ = false;
  uint8_t mode_ = 0;
};

}  // namespace vornell
