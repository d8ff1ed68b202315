// Stereo phaser: twelve first-order all-pass stages always run, and the
// output is tapped after the chosen stage count, so changing the count only
// crossfades between two taps and loses no state.
#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/modfx/song_time.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

Phaser::Phaser() : depth_(0.002f), feedback_(0.002f), center_(0.002f), spread_(0.002f), mix_(0.002f) {}

void Phaser::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  const float c = SmoothedValue::coefficient(0.02f, rate_);
  for (SmoothedValue* s : {&depth_, &feedback_, &center_, &spread_, &mix_}) {
    s->coeff = c;
    s->reset();
  }
  meters_.prepare(rate_);
  stage_fade_ = 0.0f;
  lfo_.clear();
  for (int ch = 0; ch < 2; ++ch) {
    std::fill(std::begin(ap_in_[ch]), std::end(ap_in_[ch]), 0.0f);
    std::fill(std::begin(ap_out_[ch]), std::end(ap_out_[ch]), 0.0f);
    fb_state_[ch] = 0.0f;
  }
}

void Phaser::set_params(const ParamMap& params) {
  const ParamReader p(params, "phaser");
  const int stages = std::clamp(int(round_half_away(p.get64("stages"))), 2, kMaxStages);
  if (stages != stages_) {
    previous_stages_ = stages_;
    stages_ = stages;
    stage_fade_ = 1.0f;
  }
  rate_hz_ = p.get("rate_hz");
  sync_ = p.get("sync");
  depth_.set_target(p.get("depth"));
  feedback_.set_target(p.get("feedback"));
  center_.set_target(p.get("center_hz"));
  spread_.set_target(p.get("spread") / 360.0f);
  mix_.set_target(p.get("mix"));
}

void Phaser::reset() {
  lfo_.clear();
  for (int ch = 0; ch < 2; ++ch) {
    std::fill(std::begin(ap_in_[ch]), std::end(ap_in_[ch]), 0.0f);
    std::fill(std::begin(ap_out_[ch]), std::end(ap_out_[ch]), 0.0f);
    fb_state_[ch] = 0.0f;
  }
  stage_fade_ = 0.0f;
  for (SmoothedValue* s : {&depth_, &feedback_, &center_, &spread_, &mix_}) s->reset();
}

void Phaser::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  const LfoBlock lfo = lfo_.block(ctx, rate_, rate_hz_, sync_, n);
  const float fade_step = 1.0f / (0.01f * rate_);
  const float top = 0.45f * rate_;
  float last_freq = 0.0f;
  float* io[2] = {left.data(), right.data()};
  for (std::size_t i = 0; i < n; ++i) {
    const float depth = depth_.step(), fb = feedback_.step(), center = center_.step();
    const float spread = spread_.step(), mix = mix_.step();
    stage_fade_ = std::max(stage_fade_ - fade_step, 0.0f);
    const float phi = float(lfo.start_phase + double(i) * lfo.increment);
    const float in[2] = {left[i], right[i]};
    for (int ch = 0; ch < 2; ++ch) {
      float f = phaser_sweep_hz(center, depth, spread, phi, ch);
      f = std::clamp(f, 20.0f, top);  // a NaN centre never reaches here: parameters are clamped
      if (ch == 0) last_freq = f;
      const float t = std::tan(kPi * f / rate_);
      const float a = (t - 1.0f) / (t + 1.0f);
      float u = in[ch] + fb * fb_state_[ch];
      float o_new = 0.0f, o_old = 0.0f;
      float* pin = ap_in_[ch];
      float* pout = ap_out_[ch];
      for (int k = 0; k < kMaxStages; ++k) {
        const float y = flush_tiny(a * u + pin[k] - a * pout[k]);
        pin[k] = flush_tiny(u);
        pout[k] = y;
        u = y;
        if (k + 1 == stages_) o_new = y;
        if (k + 1 == previous_stages_) o_old = y;
      }
      const float wet = o_new * (1.0f - stage_fade_) + o_old * stage_fade_;
      fb_state_[ch] = flush_tiny(wet);
      io[ch][i] = wet * mix + in[ch] * (1.0f - mix);
    }
    meters_.publish(0, stereo_peak(in[0], in[1]));
    meters_.publish(1, stereo_peak(left[i], right[i]));
  }
  meters_.set_value(0, float(lfo_.phase));
  meters_.set_value(1, lfo.rate_hz);
  meters_.set_value(2, last_freq);
}

}  // namespace vornell
