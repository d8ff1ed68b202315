#include "engine/dsp/extras/gate.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

void Gate::prepare(float sample_rate, std::size_t) {
  // The coefficients keep the old rate until the next set_params.
  sample_rate_ = sample_rate;
  meters_.prepare(sample_rate_);
}

void Gate::set_params(const ParamMap& params) {
  const FallbackReader p(params, "gate");
  threshold_ = std::pow(10.0f, p.get("threshold_db", -45.0) / 20.0f);
  floor_gain_ = std::pow(10.0f, p.get("range_db", -40.0) / 20.0f);
  attack_coef_ = std::exp(-1.0f / (std::max(p.get("attack_ms", 1.0), 0.01f) * 0.001f * sample_rate_));
  release_coef_ = std::exp(-1.0f / (std::max(p.get("release_ms", 120.0), 0.01f) * 0.001f * sample_rate_));
  const double hold = double(sample_rate_) * p.get64("hold_ms", 60.0) * 0.001;
  hold_samples_ = hold > 0.0 ? uint64_t(hold) : 0;
}

void Gate::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = left.size();
  const bool keyed = ctx.sidechain && ctx.sidechain->left.size() >= n && ctx.sidechain->right.size() >= n;
  for (std::size_t i = 0; i < n; ++i) {
    const float level = stereo_peak(left[i], right[i]);
    float key = 0.0f;
    if (keyed) key = stereo_peak(ctx.sidechain->left[i], ctx.sidechain->right[i]);
    const float detector = keyed ? key : level;
    meters_.publish(2, key);
    float target;
    if (detector >= threshold_) {
      hold_left_ = hold_samples_;
      target = 1.0f;
    } else if (hold_left_ > 0) {
      --hold_left_;
      target = 1.0f;
    } else {
      target = floor_gain_;
    }
    const float c = target > gain_ ? attack_coef_ : release_coef_;
    gain_ = flush_tiny(target + (gain_ - target) * c);
    if (!std::isfinite(gain_)) gain_ = target;
    left[i] *= gain_;
    right[i] *= gain_;
    meters_.publish(0, level);
    meters_.publish(1, level * gain_);
  }
  meters_.set_value(0, -20.0f * std::log10(std::max(gain_, 1e-9f)));
  meters_.set_value(1, keyed ? 1.0f : 0.0f);
}

}  // namespace vornell
