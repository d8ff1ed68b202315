// De-esser and transient shaper.
#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

// ------------------------------------------------------------------ DeEsser

DeEsser::DeEsser() = default;

void DeEsser::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  meters_.prepare(rate_);
}

void DeEsser::set_params(const ParamMap& params) {
  const ParamReader p(params, "deesser");
  const float f = p.get("freq");
  const BiquadCoeffs lp = design_biquad(FilterKind::LowPass, rate_, f, 0.707f, 0.0f);
  const BiquadCoeffs hp = design_biquad(FilterKind::HighPass, rate_, f, 0.707f, 0.0f);
  for (int ch = 0; ch < 2; ++ch)
    for (int s = 0; s < 2; ++s) {
      lp_[ch][s].c = lp;
      hp_[ch][s].c = hp;
    }
  threshold_ = p.get("threshold_db");
  amount_ = p.get("amount_db");
}

void DeEsser::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  const float ca = one_pole(0.0005f, rate_);
  const float cr = one_pole(0.04f, rate_);
  for (std::size_t i = 0; i < n; ++i) {
    const float x[2] = {left[i], right[i]};
    float low[2], hi[2];
    for (int ch = 0; ch < 2; ++ch) {
      low[ch] = lp_[ch][1].process(lp_[ch][0].process(x[ch]));
      hi[ch] = hp_[ch][1].process(hp_[ch][0].process(x[ch]));
    }
    const float level = stereo_peak(hi[0], hi[1]);
    const float c = detector_ < level ? ca : cr;
    detector_ = (detector_ - level) * c + level;
    const float target = std::min(amount_, std::max(0.0f, gain_to_db(detector_) - threshold_));
    reduction_ = (reduction_ - target) * 0.995f + target;
    const float g = std::pow(10.0f, -reduction_ / 20.0f);
    meters_.wave(2, (x[0] + x[1]) / 2.0f);
    const float ol = low[0] + (x[0] - low[0]) * g;
    const float orr = low[1] + (x[1] - low[1]) * g;
    meters_.wave(3, (ol + orr) / 2.0f);
    left[i] = ol;
    right[i] = orr;
    meters_.publish(0, reduction_);
    meters_.publish(1, detector_);
  }
  meters_.set_value(0, reduction_);
  meters_.set_value(1, gain_to_db(detector_));
}

void DeEsser::reset() {
  for (int ch = 0; ch < 2; ++ch)
    for (int s = 0; s < 2; ++s) {
      lp_[ch][s].clear();
      hp_[ch][s].clear();
    }
  detector_ = reduction_ = 0.0f;
}

// ---------------------------------------------------------- TransientShaper

TransientShaper::TransientShaper() { meters_.slots[2].init = -std::numeric_limits<float>::infinity(); }

void TransientShaper::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  meters_.prepare(rate_);
}

void TransientShaper::set_params(const ParamMap& params) {
  const ParamReader p(params, "transient");
  attack_ = p.get("attack_db");
  sustain_ = p.get("sustain_db");
}

void TransientShaper::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  const float c03 = one_pole(0.0003f, rate_), c18 = one_pole(0.018f, rate_), c60 = one_pole(0.060f, rate_);
  const float c450 = one_pole(0.450f, rate_), c2 = one_pole(0.002f, rate_);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = stereo_peak(left[i], right[i]);
    fast_ = (fast_ - x) * (fast_ < x ? c03 : c60) + x;
    slow_ = (slow_ - x) * (slow_ < x ? c18 : c60) + x;
    hold_ = (hold_ - x) * (x > hold_ ? c03 : c450) + x;
    const float df = gain_to_db(fast_);
    const float transient = std::clamp((df - gain_to_db(slow_)) / 9.0f, 0.0f, 1.0f);
    const float tail = std::clamp((gain_to_db(hold_) - df) / 9.0f, 0.0f, 1.0f);
    const float target = attack_ * transient + sustain_ * tail;
    gain_ = target + (gain_ - target) * c2;
    const float g = std::pow(10.0f, gain_ / 20.0f);
    left[i] *= g;
    right[i] *= g;
    meters_.publish(0, x);
    meters_.publish(1, g * x);
    meters_.publish(2, gain_);
  }
  meters_.set_value(0, gain_);
}

void TransientShaper::reset() { fast_ = slow_ = hold_ = gain_ = 0.0f; }

}  // namespace vornell
