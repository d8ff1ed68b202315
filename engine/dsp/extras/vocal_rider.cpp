#include "engine/dsp/extras/vocal_rider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/param_reader.h"
#include "engine/dsp/smoothed_value.h"

namespace vornell {

namespace {

constexpr float kLevelSeconds = 0.030f;    // slow detector: the level being ridden
constexpr float kFastSeconds = 0.008f;     // fast detector: gate and onset test
constexpr float kReleaseSeconds = 0.040f;  // a boost fades this fast under the gate
constexpr float kOnsetDb = 6.0f;           // fast and slow this far apart: hold
constexpr float kOutputGlide = 0.002f;     // per sample, whatever the rate
constexpr float kPowerFloor = 1e-14f;
constexpr float kDbPerNeper = 4.342944819f;  // 10 / ln 10
constexpr float kNeperPerDb = 0.115129255f;  // ln 10 / 20

float power_db(float p) { return kDbPerNeper * std::log(std::max(p, kPowerFloor)); }

}  // namespace

VocalRider::VocalRider() {
  meters_.slots[2].init = -std::numeric_limits<float>::infinity();
  design(speed_ms_);
}

void VocalRider::design(float speed_ms) {
  speed_ms_ = speed_ms;
  const float ms = std::max(speed_ms, 1.0f);
  speed_coef_ = SmoothedValue::coefficient(ms / 1000.0f, sample_rate_);
  level_coef_ = SmoothedValue::coefficient(kLevelSeconds, sample_rate_);
  fast_coef_ = SmoothedValue::coefficient(kFastSeconds, sample_rate_);
  release_coef_ = SmoothedValue::coefficient(kReleaseSeconds, sample_rate_);
  hp_.c = design_biquad(FilterKind::HighPass, sample_rate_, 80.0f, 0.707f, 0.0f);
}

void VocalRider::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  meters_.prepare(sample_rate_);
  design(speed_ms_);
  reset();
}

void VocalRider::reset() {
  gain_db_ = 0.0f;
  hp_.clear();
  slow_power_ = fast_power_ = 0.0f;
  gated_ = true;
  out_gain_smoothed_ = out_gain_;
}

void VocalRider::set_params(const ParamMap& params) {
  const ParamReader p(params, "rider");
  target_db_ = p.get("target_db");
  range_db_ = std::max(p.get("range_db"), 0.0f);
  const float speed = std::max(p.get("speed_ms"), 1.0f);
  gate_db_ = p.get("gate_db");
  out_gain_ = db_to_gain(p.get("output_db"));
  voice_only_ = p.on("voice_only");
  // Only a new speed redesigns anything; the ride, the detector and the
  // output glide keep running so a change while playing never jumps.
  if (std::abs(speed - speed_ms_) > 1e-6f) design(speed);
}

void VocalRider::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    float x = (left[i] + right[i]) * 0.5f;
    if (voice_only_) x = hp_.process(x + 1e-18f);
    const float sq = x * x;
    slow_power_ = flush_tiny(slow_power_ + (sq - slow_power_) * level_coef_);
    fast_power_ = flush_tiny(fast_power_ + (sq - fast_power_) * fast_coef_);
    const float slow_db = power_db(slow_power_);
    const float fast_db = power_db(fast_power_);
    gated_ = gate_db_ > fast_db;
    if (gated_) {
      // A boost fades back to unity; a cut is held until the voice returns.
      if (gain_db_ > 0.0f) gain_db_ -= gain_db_ * release_coef_;
    } else if (std::abs(fast_db - slow_db) < kOnsetDb) {
      const float wanted = std::clamp(target_db_ - slow_db, -range_db_, range_db_);
      gain_db_ += (wanted - gain_db_) * speed_coef_;
    }
    if (std::abs(gain_db_) < 1e-6f) gain_db_ = 0.0f;
    out_gain_smoothed_ += (out_gain_ - out_gain_smoothed_) * kOutputGlide;
    const float total = std::exp(gain_db_ * kNeperPerDb) * out_gain_smoothed_;
    left[i] *= total;
    right[i] *= total;
    const float level = std::sqrt(std::max(slow_power_, kPowerFloor));
    meters_.publish(0, level);
    meters_.publish(1, level * total);
    meters_.publish(2, gain_db_);
  }
  publish_readouts();
}

void VocalRider::publish_readouts() {
  meters_.set_value(0, gain_db_);
  meters_.set_value(1, gated_ ? 1.0f : 0.0f);
  meters_.set_value(2, gain_to_db(std::sqrt(std::max(slow_power_, kPowerFloor))));
}

}  // namespace vornell
