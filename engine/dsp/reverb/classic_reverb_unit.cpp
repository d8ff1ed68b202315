// The synth effect rack's compact reverb.
#include <algorithm>
#include <cmath>

#include "engine/dsp/param_reader.h"
#include "engine/dsp/reverb/algo_reverb.h"

namespace vornell {

ClassicReverbUnit::ClassicReverbUnit() = default;

void ClassicReverbUnit::prepare(float sample_rate) {
  sample_rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  size_classic_network(combs_, allpasses_, sample_rate_);
  predelay_.assign(std::max<std::size_t>(std::size_t(0.25 * double(sample_rate_)), 2), 0.0f);
  write_index_ = 0;
  predelay_samples_ = std::clamp<std::size_t>(predelay_samples_, 1, predelay_.size() - 1);
  meters_.prepare(sample_rate_);
}

void ClassicReverbUnit::reset() {
  for (auto& side : combs_)
    for (auto& c : side) c.clear();
  for (auto& side : allpasses_)
    for (auto& a : side) a.clear();
  low_cut_[0].clear();
  low_cut_[1].clear();
  std::fill(predelay_.begin(), predelay_.end(), 0.0f);
}

void ClassicReverbUnit::set_params(const ParamMap& params) {
  // Values are held inside the reverb kind's ranges, so no stored size can
  // push the comb feedback to 1 or beyond.
  const ParamReader p(params, "reverb");
  size_ = p.get("size");
  damping_ = p.get("damping");
  width_ = p.get("width");
  mix_ = p.get("mix");
  predelay_ms_ = p.get("predelay_ms");
  const double samples = std::trunc(double(predelay_ms_) * 0.001 * double(sample_rate_));
  std::size_t d = samples >= 1.0 ? std::size_t(std::min(samples, 1e12)) : 1;
  if (predelay_.size() > 1) d = std::min(d, predelay_.size() - 1);
  predelay_samples_ = std::max<std::size_t>(d, 1);
  const float low_cut = p.get("low_cut");
  for (Biquad& b : low_cut_) b.c = design_biquad(FilterKind::HighPass, sample_rate_, low_cut, 0.707f, 0.0f);
}

void ClassicReverbUnit::process(std::span<float> left, std::span<float> right) {
  if (predelay_.empty() || left.empty()) return;
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t len = predelay_.size();
  const std::size_t delay = std::clamp<std::size_t>(predelay_samples_, 1, len - 1);
  const float feedback = size_ * 0.28f + 0.7f;
  const float d = damping_ * 0.4f;
  const float h = width_ * 0.5f;
  for (std::size_t i = 0; i < n; ++i) {
    const float L = left[i], R = right[i];
    std::size_t at = write_index_ + len - delay;
    if (at >= len) at -= len;
    const float x = predelay_[at];
    predelay_[write_index_] = (L + R) * 0.015f;
    if (++write_index_ >= len) write_index_ = 0;
    float sum[2] = {0.0f, 0.0f};
    for (int ch = 0; ch < 2; ++ch) {
      for (CombFilter& c : combs_[ch]) sum[ch] += c.process(x, feedback, d, 1.0f - d);
      for (AllpassFilter& a : allpasses_[ch]) sum[ch] = a.process(sum[ch]);
    }
    const float wl = low_cut_[0].process(sum[0]);
    const float wr = low_cut_[1].process(sum[1]);
    const float wet_l = wl * (h + 0.5f) + wr * (0.5f - h);
    const float wet_r = wr * (h + 0.5f) + wl * (0.5f - h);
    meters_.publish(0, stereo_peak(L, R));
    meters_.publish(1, 3.0f * stereo_peak(wet_l, wet_r));
    left[i] = wet_l * mix_ * 3.0f + L * (1.0f - mix_);
    right[i] = wet_r * mix_ * 3.0f + R * (1.0f - mix_);
  }
}

}  // namespace vornell
