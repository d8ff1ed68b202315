// Stereo chorus / doubler: one modulated delay line per channel, the right
// channel's sweep a quarter period behind the left.
#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kDelayGlideSeconds = 0.05f;
}  // namespace

Chorus::Chorus() {
  // Catalogue defaults until the first configuration, which lands at once.
  depth_ms_.current = depth_ms_.target = 3.0f;
  delay_ms_.current = delay_ms_.target = 12.0f;
}

void Chorus::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  const std::size_t len = std::max<std::size_t>(std::size_t(0.1 * double(rate_)), 4);
  for (auto& l : line_) l.assign(len, 0.0f);
  position_ = 0;
  const float glide = SmoothedValue::coefficient(kDelayGlideSeconds, rate_);
  depth_ms_.coeff = glide;
  delay_ms_.coeff = glide;
  meters_.prepare(rate_);
}

void Chorus::set_params(const ParamMap& params) {
  const ParamReader p(params, "chorus");
  rate_hz_ = p.get("rate_hz");
  depth_ms_.set_target(p.get("depth_ms"));
  delay_ms_.set_target(p.get("delay_ms"));
  feedback_ = p.get("feedback");
  mix_ = p.get("mix");
}

void Chorus::reset() {
  for (auto& l : line_) std::fill(l.begin(), l.end(), 0.0f);
}

void Chorus::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  if (line_[0].empty()) return;
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t N = line_[0].size();
  const float limit = float(N) - 2.0f;
  const float to_samples = 0.001f * rate_;
  const float step = rate_hz_ / rate_;
  float peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    const float depth = depth_ms_.step(), centre = delay_ms_.step();
    const float dl = std::min(std::max(std::sin(kTwoPi * phase_) * depth + centre, 0.5f) * to_samples, limit);
    const float dr = std::min(std::max(std::sin(kTwoPi * (phase_ + 0.25f)) * depth + centre, 0.5f) * to_samples, limit);
    const float yl = read_delayed(line_[0], position_, dl);
    const float yr = read_delayed(line_[1], position_, dr);
    line_[0][position_] = flush_tiny(feedback_ * yl + xl);
    line_[1][position_] = flush_tiny(feedback_ * yr + xr);
    if (++position_ >= N) position_ = 0;
    phase_ += step;
    phase_ -= std::floor(phase_);
    left[i] = yl * mix_ + xl * (1.0f - 0.5f * mix_);
    right[i] = yr * mix_ + xr * (1.0f - 0.5f * mix_);
    peak = std::max(peak, stereo_peak(left[i], right[i]));
  }
  meters_.set_value(0, phase_);
  meters_.set_value(1, peak);
}

}  // namespace vornell
