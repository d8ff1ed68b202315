#include "engine/dsp/color/saturator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kChunk = 32;
constexpr float kToneBypassLog2 = 14.28048f;  // log2(19900 Hz)
}  // namespace

float saturation_curve(uint8_t mode, float v) {
  switch (mode) {
    case 0:
      return std::tanh(v);
    case 1:
      return v >= 0.0f ? 1.0f - std::exp(-v) : (std::exp(0.7f * v) - 1.0f) / 0.7f;
    case 2:
      return std::clamp(v, -1.0f, 1.0f);
    case 3: {
      const float t = std::tanh(3.0f * v);
      if (std::isnan(t)) return t;
      const float mag = std::pow(std::abs(t), 0.6f);
      return t > 0.0f ? mag : (t < 0.0f ? -mag : 0.0f);
    }
    case 4: {
      const float c = std::clamp(v, -12.0f, 12.0f);
      return (std::tanh(c + 0.3f) - 0.2913126f) / 0.9151371f;
    }
    case 5: {
      const float v2 = v * v;
      return v / std::pow(1.0f + std::pow(std::abs(v), 2.5f), 0.4f) + 0.05f * v2 / (v2 + 1.0f);
    }
    case 6: {
      const float c = std::clamp(v, -12.0f, 12.0f);
      const float c2 = c * c;
      return std::tanh(c + 0.08f * c2 / (c2 + 1.0f));
    }
    case 7:
      if (v >= 0.0f) return v / std::pow(1.0f + v * v * v * v, 0.25f);
      return (std::exp(1.8f * std::max(v, -20.0f)) - 1.0f) / 1.8f;
    default: {
      const float w = 2.0f * v + 0.15f;
      return (w / std::pow(1.0f + std::pow(std::abs(w), 8.0f), 0.125f) - 0.15f) * 0.5f;
    }
  }
}

float saturator_auto_gain(uint8_t mode, float gain, bool auto_gain) {
  if (!auto_gain) return 1.0f / std::sqrt(gain);
  auto sd_of = [&](float amplitude) {
    float sum = 0.0f, sum_sq = 0.0f;
    for (int i = 0; i < 64; ++i) {
      const float s = std::sin(2.0f * 3.14159265f * float(i) / 64.0f);
      const float y = saturation_curve(mode, amplitude * s);
      sum += y;
      sum_sq += y * y;
    }
    const float mean = sum / 64.0f;
    return std::sqrt(std::max(sum_sq / 64.0f - mean * mean, 1e-12f));
  };
  const float ratio_a = 0.17677669f / sd_of(0.25f * gain);
  const float ratio_b = 0.07071068f / sd_of(0.1f * gain);
  const float r = std::sqrt(ratio_a * ratio_b);
  if (std::isnan(r)) return 1.0f;
  return std::clamp(r, 0.05f, 4.0f);
}

Saturator::Saturator() : last_tilt_(kNaN), last_low_cut_(kNaN), last_tone_(kNaN) {}

void Saturator::configure_mode_filters() {
  const float rate = float(oversample_) * sample_rate_;
  for (SaturatorStrip& s : strips_) {
    s.mode_pre.c = BiquadCoeffs{};
    s.mode_post.c = BiquadCoeffs{};
    s.mode_bump.c = BiquadCoeffs{};
    if (mode_ == 5) {
      s.mode_pre.c = design_biquad(FilterKind::LowShelf, rate, 120.0f, 0.6f, 5.0f);
      s.mode_post.c = design_biquad(FilterKind::LowShelf, rate, 120.0f, 0.6f, -5.0f);
    } else if (mode_ == 6) {
      s.mode_pre.c = design_biquad(FilterKind::HighShelf, rate, 4000.0f, 0.6f, 5.0f);
      s.mode_post.c = design_biquad(FilterKind::HighShelf, rate, 4000.0f, 0.6f, -5.0f);
      s.mode_bump.c = design_biquad(FilterKind::Bell, rate, 75.0f, 1.1f, 1.5f);
    }
    s.dc_block.c = mode_ >= 4 ? design_biquad(FilterKind::HighPass, sample_rate_, 8.0f, 0.707f, 0.0f)
                              : BiquadCoeffs{};
  }
}

void Saturator::update_tone_filters(bool force) {
  tilt_.step();
  low_cut_.step();
  tone_.step();
  if (!force && std::abs(tilt_.current - last_tilt_) < 0.00001f &&
      std::abs(low_cut_.current - last_low_cut_) < 0.00001f && std::abs(tone_.current - last_tone_) < 0.00001f)
    return;
  last_tilt_ = tilt_.current;
  last_low_cut_ = low_cut_.current;
  last_tone_ = tone_.current;
  const float rate = float(oversample_) * sample_rate_;
  const float f = std::exp2(low_cut_.current);
  low_cut_active_ = f > 20.5f;
  const BiquadCoeffs tl = design_biquad(FilterKind::LowShelf, rate, 700.0f, 0.5f, -tilt_.current / 2.0f);
  const BiquadCoeffs th = design_biquad(FilterKind::HighShelf, rate, 700.0f, 0.5f, tilt_.current / 2.0f);
  const BiquadCoeffs lc = design_biquad(FilterKind::HighPass, rate, f, 0.707f, 0.0f);
  const BiquadCoeffs lp = design_biquad(FilterKind::LowPass, rate, std::exp2(tone_.current), 0.707f, 0.0f);
  for (SaturatorStrip& s : strips_) {
    s.tilt_low.c = tl;
    s.tilt_high.c = th;
    s.low_cut.c = lc;
    s.tone_lp.c = lp;
  }
}

void Saturator::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  for (SaturatorStrip& s : strips_) s.os.set_rate(sample_rate_, oversample_);
  const float fast = SmoothedValue::coefficient(0.015f, sample_rate_);
  drive_.coeff = auto_gain_comp_.coeff = mix_.coeff = output_.coeff = fast;
  const float slow = SmoothedValue::coefficient(0.02f, sample_rate_, 32.0f);
  tilt_.coeff = low_cut_.coeff = tone_.coeff = slow;
  crossfade_step_ = 1.0f / (0.012f * sample_rate_);
  configure_mode_filters();
  update_tone_filters(true);
  meters_.prepare(sample_rate_);
}

void Saturator::set_params(const ParamMap& params) {
  const FallbackReader p(params, "saturator");
  const uint8_t mode = uint8_t(std::clamp(std::round(p.get64("mode", 0.0)), 0.0, 8.0));
  const bool auto_gain = p.on("auto_gain", false);
  const bool punish = p.on("punish", false);
  const uint64_t factor = p.on("oversample", false) ? 4 : 2;
  const float drive_db = p.get("drive_db", 6.0);
  const float gain = std::pow(10.0f, (drive_db + (punish ? 18.0f : 0.0f)) / 20.0f);

  const bool was_primed = primed_;
  primed_ = true;
  bool reconfigure = !was_primed;
  if (factor != oversample_) {
    oversample_ = factor;
    for (SaturatorStrip& s : strips_) s.os.set_rate(sample_rate_, oversample_);
    last_tilt_ = last_low_cut_ = last_tone_ = kNaN;
    reconfigure = true;
  }
  if (mode != mode_) {
    previous_mode_ = mode_;
    mode_ = mode;
    crossfade_ = was_primed ? 1.0f : 0.0f;
    reconfigure = true;
  }
  if (reconfigure) configure_mode_filters();

  drive_.set_target(gain);
  auto_gain_comp_.set_target(saturator_auto_gain(mode_, gain, auto_gain));
  mix_.set_target(std::clamp(p.get("mix", 1.0), 0.0f, 1.0f));
  output_.set_target(std::pow(10.0f, p.get("output_db", 0.0) / 20.0f));
  tilt_.set_target(p.get("tilt_db", 0.0));
  low_cut_.set_target(std::log2(std::max(p.get("low_cut_hz", 20.0), 20.0f)));
  tone_.set_target(std::log2(std::clamp(p.get("tone_hz", 20000.0), 100.0f, 22000.0f)));
  if (!was_primed) {
    tilt_.reset();
    low_cut_.reset();
    tone_.reset();
  } else if (!std::isnan(last_tilt_)) {
    return;  // the tone sections follow in process()
  }
  update_tone_filters(true);
}

float Saturator::channel(SaturatorStrip& s, float x, float drive, float comp, float mix, bool low_cut_on,
                         bool tilt_on, bool tone_on, float& v_peak) {
  float decimated = 0.0f;
  for (uint64_t k = 0; k < oversample_; ++k) {
    const float u = s.os.filter_sample(x, k != 0);
    const float v = s.mode_pre.process(drive * u);
    const float av = std::abs(v);
    if (av > v_peak) v_peak = av;
    float y = saturation_curve(mode_, v);
    if (crossfade_ > 0.0f) y = y * (1.0f - crossfade_) + saturation_curve(previous_mode_, v) * crossfade_;
    y = s.mode_bump.process(s.mode_post.process(y));
    if (low_cut_on) y = s.low_cut.process(y);
    if (tilt_on) y = s.tilt_high.process(s.tilt_low.process(y));
    if (tone_on) y = s.tone_lp.process(y);
    float w = y * comp * mix + u * (1.0f - mix);
    w = s.os.decimate_step(w);
    if (k == 0) decimated = w;
  }
  return decimated;
}

void Saturator::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  float in_peak = 0.0f, out_peak = 0.0f, v_peak = 0.0f;
  for (std::size_t start = 0; start < n; start += kChunk) {
    update_tone_filters(false);
    const bool low_cut_on = low_cut_active_;
    const bool tilt_on = std::abs(last_tilt_) > 0.01f;
    const bool tone_on = last_tone_ < kToneBypassLog2;
    const std::size_t end = std::min(n, start + kChunk);
    for (std::size_t i = start; i < end; ++i) {
      const float drive = drive_.step();
      const float comp = auto_gain_comp_.step();
      const float mix = mix_.step();
      const float out_gain = output_.step();
      if (crossfade_ > 0.0f) crossfade_ = std::max(0.0f, crossfade_ - crossfade_step_);
      float out[2];
      float* io[2] = {&left[i], &right[i]};
      for (int ch = 0; ch < 2; ++ch) {
        SaturatorStrip& s = strips_[std::size_t(ch)];
        const float x = *io[ch];
        const float d = channel(s, x, drive, comp, mix, low_cut_on, tilt_on, tone_on, v_peak);
        const float o = out_gain * s.dc_block.process(d);
        out[ch] = o;
        *io[ch] = o;
        if (std::abs(x) > in_peak) in_peak = std::abs(x);
        if (std::abs(o) > out_peak) out_peak = std::abs(o);
      }
      meters_.wave(0, (out[0] + out[1]) * 0.5f);
    }
  }
  meters_.set_value(0, in_peak);
  meters_.set_value(1, out_peak);
  meters_.set_value(2, v_peak);
  meters_.set_value(3, 20.0f * std::log10(std::max(auto_gain_comp_.current, 0.000001f)));
}

void Saturator::reset() {
  for (SaturatorStrip& s : strips_) {
    s.os.clear();
    for (Biquad* b : {&s.tilt_low, &s.tilt_high, &s.mode_pre, &s.mode_post, &s.mode_bump, &s.low_cut, &s.tone_lp,
                      &s.dc_block})
      b->clear();
  }
  crossfade_ = 0.0f;
}

}  // namespace vornell
