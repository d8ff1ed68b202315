// Tremolo and auto-pan: the level follows the LFO's wave; a right-channel
// phase offset of half a cycle turns it into an auto-pan.
#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;

float tremolo_wave(int shape, float theta) {
  switch (shape) {
    case 1: return 1.0f - 4.0f * std::abs(theta - 0.5f);
    case 2: return theta < 0.5f ? 1.0f : -1.0f;
    case 3: return 1.0f - 2.0f * theta;
    default: return std::sin(kTwoPi * theta - kHalfPi);
  }
}
}  // namespace

Tremolo::Tremolo() : depth_(0.002f), phase_(0.002f), mix_(0.002f) {}

void Tremolo::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  const float c = SmoothedValue::coefficient(0.015f, rate_);
  for (SmoothedValue* s : {&depth_, &phase_, &mix_}) {
    s->coeff = c;
    s->reset();
  }
  meters_.prepare(rate_);
  gain_[0] = gain_[1] = 1.0f;
  lfo_.clear();
}

void Tremolo::set_params(const ParamMap& params) {
  const ParamReader p(params, "tremolo");
  rate_hz_ = p.get("rate_hz");
  sync_ = p.get("sync");
  shape_ = std::clamp(int(round_half_away(p.get64("shape"))), 0, 3);
  depth_.set_target(p.get("depth"));
  phase_.set_target(p.get("phase") / 360.0f);
  mix_.set_target(p.get("mix"));
  gain_coeff_ = 1.0f - std::exp(-1.0f / (std::max(p.get("smooth_ms"), 0.05f) * 0.001f * rate_));
}

void Tremolo::reset() {
  gain_[0] = gain_[1] = 1.0f;
  lfo_.clear();
  for (SmoothedValue* s : {&depth_, &phase_, &mix_}) s->reset();
}

void Tremolo::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  const LfoBlock lfo = lfo_.block(ctx, rate_, rate_hz_, sync_, n);
  float* io[2] = {left.data(), right.data()};
  for (std::size_t i = 0; i < n; ++i) {
    const float depth = depth_.step(), offset = phase_.step(), mix = mix_.step();
    const float phi = float(lfo.start_phase + double(i) * lfo.increment);
    const float in[2] = {left[i], right[i]};
    for (int ch = 0; ch < 2; ++ch) {
      float theta = ch == 0 ? phi : phi + offset;
      theta -= std::floor(theta);
      const float target = 1.0f - depth * (0.5f - 0.5f * tremolo_wave(shape_, theta));
      gain_[ch] += (target - gain_[ch]) * gain_coeff_;
      io[ch][i] = in[ch] * ((1.0f - mix) + mix * gain_[ch]);
    }
    meters_.publish(0, stereo_peak(in[0], in[1]));
    meters_.publish(1, stereo_peak(left[i], right[i]));
  }
  meters_.set_value(0, float(lfo_.phase));
  meters_.set_value(1, lfo.rate_hz);
  meters_.set_value(2, gain_[0]);
  meters_.set_value(3, gain_[1]);
}

}  // namespace vornell
