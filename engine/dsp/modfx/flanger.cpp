// Flanger: a short swept delay with feedback. In through-zero mode the dry
// path is itself delayed by 10 ms and the sweep passes around it, so the comb
// cancels completely where the two cross; the device reports those 10 ms as
// latency.
#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

Flanger::Flanger()
    : zero_(0.002f), delay_ms_(0.002f), depth_(0.002f), feedback_(0.002f), spread_(0.002f), mix_(0.002f) {}

void Flanger::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  const std::size_t len = std::size_t(std::floor(0.03 * double(rate_))) + 4;
  for (auto& l : line_) l.assign(len, 0.0f);
  position_ = 0;
  fb_state_[0] = fb_state_[1] = 0.0f;
  lfo_.clear();
  const float c = SmoothedValue::coefficient(0.025f, rate_);
  for (SmoothedValue* s : {&zero_, &delay_ms_, &depth_, &feedback_, &spread_, &mix_}) {
    s->coeff = c;
    s->reset();
  }
  meters_.prepare(rate_);
}

void Flanger::set_params(const ParamMap& params) {
  const ParamReader p(params, "flanger");
  rate_hz_ = p.get("rate_hz");
  sync_ = p.get("sync");
  through_zero_ = p.on("through_zero");
  zero_.set_target(through_zero_ ? 1.0f : 0.0f);
  delay_ms_.set_target(p.get("delay_ms"));
  depth_.set_target(p.get("depth"));
  feedback_.set_target(p.get("feedback"));
  spread_.set_target(p.get("spread") / 360.0f);
  mix_.set_target(p.get("mix"));
}

void Flanger::reset() {
  for (auto& l : line_) std::fill(l.begin(), l.end(), 0.0f);
  position_ = 0;
  fb_state_[0] = fb_state_[1] = 0.0f;
  lfo_.clear();
  for (SmoothedValue* s : {&zero_, &delay_ms_, &depth_, &feedback_, &spread_, &mix_}) s->reset();
}

std::size_t Flanger::latency() {
  if (!through_zero_) return 0;
  return std::size_t(std::lround(0.010000001f * rate_));
}

void Flanger::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (line_[0].empty()) return;
  const std::size_t n = std::min(left.size(), right.size());
  const LfoBlock lfo = lfo_.block(ctx, rate_, rate_hz_, sync_, n);
  const std::size_t L = line_[0].size();
  const float ms = rate_ / 1000.0f;
  const float dmax = float(L) - 3.0f;
  float last_delay = 0.0f;
  float* io[2] = {left.data(), right.data()};
  const float zero_ms_delay = 10.0f * ms;
  for (std::size_t i = 0; i < n; ++i) {
    const float z = zero_.step(), D = delay_ms_.step(), g = depth_.step();
    const float fb = feedback_.step(), spread = spread_.step(), mix = mix_.step();
    const float phi = float(lfo.start_phase + double(i) * lfo.increment);
    const float in[2] = {left[i], right[i]};
    for (int ch = 0; ch < 2; ++ch) {
      float theta = ch == 0 ? phi : phi + spread;
      theta -= std::floor(theta);
      const float w = 1.0f - 4.0f * std::abs(theta - 0.5f);
      const float dn = std::max(D * (1.0f - g * (w + 1.0f) * 0.5f), 0.02f);
      const float dz = 10.0f + g * D * w;
      const float d = std::clamp(((1.0f - z) * dn + z * dz) * ms, 0.5f, dmax);
      if (ch == 0) last_delay = d;
      std::vector<float>& line = line_[ch];
      const float wet = read_delayed(line, position_, d);
      const float dry =
          z > 0.0f ? (1.0f - z) * in[ch] + z * read_delayed(line, position_, std::min(zero_ms_delay, dmax)) : in[ch];
      line[position_] = flush_tiny(in[ch] + fb * fb_state_[ch]);
      fb_state_[ch] = flush_tiny(wet);
      io[ch][i] = dry * (1.0f - mix) + wet * mix * (1.0f - 2.0f * z);
    }
    if (++position_ >= L) position_ = 0;
    meters_.publish(0, stereo_peak(in[0], in[1]));
    meters_.publish(1, stereo_peak(left[i], right[i]));
  }
  meters_.set_value(0, float(lfo_.phase));
  meters_.set_value(1, lfo.rate_hz);
  meters_.set_value(2, n == 0 ? 0.0f : last_delay / ms - 10.0f * zero_.current);
}

}  // namespace vornell
