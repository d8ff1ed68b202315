#include "engine/dsp/extras/bass_enhancer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

BassEnhancer::BassEnhancer() : last_freq_(std::numeric_limits<float>::quiet_NaN()) {}

void BassEnhancer::design_crossover(float f) {
  constexpr float q = 0.70710677f;
  const BiquadCoeffs lp = design_biquad(FilterKind::LowPass, sample_rate_, f, q, 0.0f);
  const BiquadCoeffs hp = design_biquad(FilterKind::HighPass, sample_rate_, f, q, 0.0f);
  const BiquadCoeffs harm_lp = design_biquad(FilterKind::LowPass, sample_rate_, 6.0f * f, q, 0.0f);
  for (int i : {kLowL1, kLowL2, kLowR1, kLowR2}) f_[std::size_t(i)].c = lp;
  for (int i : {kHighL1, kHighL2, kHighR1, kHighR2, kHarmHp1, kHarmHp2}) f_[std::size_t(i)].c = hp;
  f_[kHarmLp1].c = f_[kHarmLp2].c = harm_lp;
  env_release_ = std::exp(-1.0f / (0.06f * sample_rate_));
}

void BassEnhancer::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  freq_.coeff = SmoothedValue::coefficient(0.03f, sample_rate_, 32.0f);
  last_freq_ = std::numeric_limits<float>::quiet_NaN();
  harmonics_.coeff = bass_.coeff = output_.coeff = SmoothedValue::coefficient(0.02f, sample_rate_);
  design_crossover(freq_.current > 0.0f ? freq_.current : 100.0f);
  meters_.prepare(sample_rate_);
}

void BassEnhancer::set_params(const ParamMap& params) {
  const FallbackReader p(params, "bassenh");
  freq_.set_target(std::clamp(p.get("freq", 100.0), 20.0f, 400.0f));
  harmonics_.set_target(std::clamp(p.get("harmonics", 0.5), 0.0f, 1.0f));
  bass_.set_target(std::pow(10.0f, p.get("bass_db", 0.0) / 20.0f));
  output_.set_target(std::pow(10.0f, p.get("output_db", 0.0) / 20.0f));
}

void BassEnhancer::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  float harm_peak = 0.0f, out_peak = 0.0f;
  for (std::size_t start = 0; start < n; start += 32) {
    freq_.step();
    if (std::isnan(last_freq_) || std::abs(freq_.current - last_freq_) > 0.01f) {
      last_freq_ = freq_.current;
      design_crossover(last_freq_);
    }
    const std::size_t end = std::min(n, start + 32);
    for (std::size_t i = start; i < end; ++i) {
      const float harmonics = harmonics_.step();
      const float bass = bass_.step();
      const float output = output_.step();
      const float xl = left[i] + 1e-20f, xr = right[i] + 1e-20f;
      const float low_l = f_[kLowL2].process(f_[kLowL1].process(xl));
      const float high_l = f_[kHighL2].process(f_[kHighL1].process(xl));
      const float low_r = f_[kLowR2].process(f_[kLowR1].process(xr));
      const float high_r = f_[kHighR2].process(f_[kHighR1].process(xr));
      const float m = (low_l + low_r) * 0.5f;
      const float am = std::abs(m);
      if (am > envelope_)
        envelope_ = am;
      else
        envelope_ = flush_tiny(am + (envelope_ - am) * env_release_);
      if (!std::isfinite(envelope_)) envelope_ = 0.0f;
      float s = 1e-20f;
      if (envelope_ > 0.00001f) {
        const float h = std::clamp(m / std::max(envelope_, 0.000001f), -1.0f, 1.0f);
        const float h2 = h * h;
        const float t2 = 2.0f * h2 - 1.0f;
        const float t3 = 4.0f * h2 * h - 3.0f * h;
        const float t4 = 8.0f * h2 * h2 - 8.0f * h2 + 1.0f;
        s = envelope_ * (0.9f * t2 + 0.55f * t3 + 0.25f * t4) + 1e-20f;
      }
      s = f_[kHarmLp2].process(f_[kHarmLp1].process(f_[kHarmHp2].process(f_[kHarmHp1].process(s))));
      const float g = s * harmonics * 1.3f;
      const float out_l = (low_l * bass + high_l + g) * output;
      const float out_r = (low_r * bass + high_r + g) * output;
      meters_.wave(0, (left[i] + right[i]) * 0.5f);
      meters_.wave(1, (out_l + out_r) * 0.5f);
      meters_.wave(2, g);
      left[i] = out_l;
      right[i] = out_r;
      if (std::abs(g) > harm_peak) harm_peak = std::abs(g);
      if (std::abs(out_l) > out_peak) out_peak = std::abs(out_l);
      if (std::abs(out_r) > out_peak) out_peak = std::abs(out_r);
    }
  }
  meters_.set_value(0, envelope_);
  meters_.set_value(1, harm_peak);
  meters_.set_value(2, out_peak);
}

void BassEnhancer::reset() {
  for (Biquad& b : f_) b.clear();
  envelope_ = 0.0f;
}

}  // namespace vornell
