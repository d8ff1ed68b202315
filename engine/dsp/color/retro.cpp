#include "engine/dsp/color/retro.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831853f;

double wrap(double phase) { return phase - std::floor(phase); }
}  // namespace

RetroLofi::RetroLofi() : last_tone_(kNaN), last_magnetic_(kNaN) {
  for (SmoothedValue& m : modules_) m.coeff = 0.001f;
  meters_.slots[0].init = -std::numeric_limits<float>::infinity();
}

uint32_t RetroLofi::next() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}
float RetroLofi::uniform() { return float(double(next() >> 8) * (1.0 / 8388608.0) - 1.0); }
float RetroLofi::unit() { return (uniform() + 1.0f) * 0.5f; }

void RetroLofi::update_tone_filters(float t) {
  float lp = 20000.0f, hp = 10.0f;
  if (t < 0.0f)
    lp = 20000.0f * std::pow(0.08f, -t);
  else
    hp = 10.0f * std::pow(60.0f, t);
  darker_ = t < -0.01f;
  thinner_ = t > 0.01f;
  for (RetroStrip& s : strips_) {
    s.tone_lp.c = design_biquad(FilterKind::LowPass, sample_rate_, lp, 0.707f, 0.0f);
    s.tone_hp.c = design_biquad(FilterKind::HighPass, sample_rate_, hp, 0.707f, 0.0f);
  }
}

void RetroLofi::update_magnetic_filters(float m) {
  for (RetroStrip& s : strips_) {
    s.tape_bump.c = design_biquad(FilterKind::Bell, sample_rate_, 85.0f, 1.1f, 4.0f * m);
    s.tape_lp.c = design_biquad(FilterKind::LowPass, sample_rate_, 20000.0f * std::pow(0.45f, m), 0.6f, 0.0f);
  }
}

void RetroLofi::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  const uint64_t want = uint64_t(std::max(0.0f, 0.02f * sample_rate_));
  uint64_t n = 1;
  while (n < want) n <<= 1;
  for (int ch = 0; ch < 2; ++ch) {
    wobble_lines_[std::size_t(ch)].assign(n, 0.0f);
    dry_lines_[std::size_t(ch)].assign(n, 0.0f);
  }
  mask_ = n - 1;
  write_pos_ = 0;
  base_delay_ = uint64_t(std::llround(0.006 * double(sample_rate_)));
  if (base_delay_ > mask_) base_delay_ = mask_;
  prev_delay_ = float(base_delay_);
  static constexpr float kSpace[4] = {0.0137f, 0.0193f, 0.0239f, 0.0291f};
  for (std::size_t k = 0; k < 4; ++k) {
    space_lines_[k].assign(std::max<std::size_t>(1, std::size_t(sample_rate_ * kSpace[k])), 0.0f);
    space_pos_[k] = 0;
  }
  for (RetroStrip& s : strips_) {
    s.vinyl_bp.c = design_biquad(FilterKind::BandPass, sample_rate_, 2500.0f, 0.5f, 0.0f);
    s.vinyl_lp.c = design_biquad(FilterKind::LowPass, sample_rate_, 28.0f, 0.707f, 0.0f);
    s.hiss_hp.c = design_biquad(FilterKind::HighPass, sample_rate_, 1800.0f, 0.6f, 0.0f);
    s.hiss_shelf.c = design_biquad(FilterKind::HighShelf, sample_rate_, 7000.0f, 0.6f, 4.0f);
    s.os.set_rate(sample_rate_, 2);
  }
  const float c25 = SmoothedValue::coefficient(0.025f, sample_rate_);
  for (SmoothedValue& m : modules_) m.coeff = c25;
  mix_.coeff = output_.coeff = bits_.coeff = rate_hz_.coeff = c25;
  run_gate_.coeff = SmoothedValue::coefficient(0.06f, sample_rate_);
  tone_.coeff = SmoothedValue::coefficient(0.025f, sample_rate_, 32.0f);
  last_tone_ = last_magnetic_ = kNaN;
  update_tone_filters(tone_.current);
  update_magnetic_filters(modules_[kMagnetic].current);
  meters_.prepare(sample_rate_);
}

void RetroLofi::set_params(const ParamMap& params) {
  const FallbackReader p(params, "retro");
  const float magnitude = std::clamp(p.get("magnitude", 1.0), 0.0f, 1.0f);
  static constexpr const char* kNames[6] = {"noise", "wobble", "distort", "digital", "space", "magnetic"};
  for (std::size_t k = 0; k < 6; ++k)
    modules_[k].set_target(std::clamp(p.get(kNames[k]), 0.0f, 1.0f) * magnitude);
  noise_type_ = uint8_t(std::clamp(std::round(p.get64("noise_type", 0.0)), 0.0, 3.0));
  wobble_rate_ = std::clamp(p.get("wobble_rate_hz", 0.6), 0.05f, 8.0f);
  bits_.set_target(std::clamp(p.get("bits", 10.0), 2.0f, 24.0f));
  rate_hz_.set_target(std::max(p.get("rate_hz", 12000.0), 100.0f));
  mix_.set_target(std::clamp(p.get("mix", 1.0), 0.0f, 1.0f));
  output_.set_target(std::pow(10.0f, p.get("output_db", 0.0) / 20.0f));
  tone_.set_target(std::clamp(p.get("tone", -0.15), -1.0f, 1.0f));
  if (!run_gate_.primed) run_gate_.set_target(0.0f);
}

void RetroLofi::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (wobble_lines_[0].empty()) return;
  const std::size_t n = std::min(left.size(), right.size());
  const float rate = sample_rate_;
  run_gate_.target = ctx.playing ? 1.0f : 0.0f;
  run_gate_.primed = true;
  const float dc = std::exp(-kTwoPiF * 2600.0f / rate);
  const float cd = 1.0f - std::exp(-1.0f / (0.35f * rate));
  const float cg = 1.0f - std::exp(-1.0f / (0.015f * rate));
  const uint64_t n_ring = mask_ + 1;
  float noise_peak = 0.0f, in_peak = 0.0f, out_peak = 0.0f;

  for (std::size_t start = 0; start < n; start += 32) {
    tone_.step();
    if (std::isnan(last_tone_) || std::abs(tone_.current - last_tone_) > 0.0001f) {
      last_tone_ = tone_.current;
      update_tone_filters(last_tone_);
    }
    const float mag_now = modules_[kMagnetic].current;
    if (std::isnan(last_magnetic_) || std::abs(mag_now - last_magnetic_) > 0.0001f) {
      last_magnetic_ = mag_now;
      update_magnetic_filters(last_magnetic_);
    }
    const std::size_t end = std::min(n, start + 32);
    for (std::size_t i = start; i < end; ++i) {
      for (SmoothedValue& m : modules_) m.step();
      const float mix = mix_.step();
      const float output = output_.step();
      const float bits = bits_.step();
      const float digital_rate = rate_hz_.step();
      const float gate = run_gate_.step();
      const float x[2] = {left[i], right[i]};

      // Noise.
      float noise[2] = {0.0f, 0.0f};
      const float noise_level = modules_[kNoise].current;
      if (noise_level > 0.0001f && gate > 0.0001f) {
        const float amount = noise_level * gate;
        if (noise_type_ == 0) {
          if (unit() < (1.5f + 14.0f * noise_level) / rate) {
            const float r = unit();
            float a = 0.5f * r * r * r + 0.08f;
            if (!(uniform() > 0.0f)) a = -a;
            click_ = a;
            click_gains_[0] = 0.6f + 0.4f * unit();
            click_gains_[1] = 0.6f + 0.4f * unit();
          }
          const float current = click_;
          click_ = current * 0.86f;
          const float c = current * (0.7f + 0.3f * uniform());
          for (int ch = 0; ch < 2; ++ch) {
            RetroStrip& s = strips_[std::size_t(ch)];
            const float u1 = uniform();
            const float u2 = uniform();
            noise[ch] = (click_gains_[ch] * c + s.vinyl_bp.process(0.03f * u1 + 1e-20f) +
                         s.vinyl_lp.process(0.25f * u2 + 1e-20f)) *
                        amount;
          }
        } else if (noise_type_ == 1) {
          for (int ch = 0; ch < 2; ++ch) {
            RetroStrip& s = strips_[std::size_t(ch)];
            noise[ch] = s.hiss_shelf.process(s.hiss_hp.process(uniform())) * amount * 0.035f;
          }
        } else {
          const double f = noise_type_ == 2 ? 50.0 : 60.0;
          hum_phase_ = wrap(hum_phase_ + f / double(rate));
          const float th = float(kTwoPi * hum_phase_);
          const float h = 0.6f * std::sin(th) + 0.3f * std::sin(2.0f * th) + 0.18f * std::sin(3.0f * th) +
                          0.08f * std::sin(5.0f * th) + 0.04f * std::sin(7.0f * th);
          noise[0] = noise[1] = amount * 0.04f * h;
        }
        if (std::abs(noise[0]) > noise_peak) noise_peak = std::abs(noise[0]);
      }
      meters_.publish(1, std::abs(noise[0]));

      // Wobble.
      const float w = modules_[kWobble].current;
      wow_phase_ = wrap(wow_phase_ + double(wobble_rate_) / double(rate));
      flutter_phase_ = wrap(flutter_phase_ + 6.3 / double(rate));
      if (drift_count_ == 0) {
        drift_target_ = uniform();
        drift_count_ = uint32_t(((0.4f + 0.8f * unit()) / std::max(wobble_rate_, 0.2f)) * rate);
      }
      if (drift_count_ > 0) --drift_count_;
      drift_1_ += (drift_target_ - drift_1_) * cd;
      drift_2_ += (drift_1_ - drift_2_) * cd;
      float d = w *
                    (2.6f * std::sin(float(kTwoPi * wow_phase_)) + drift_2_ +
                     0.1f * std::sin(float(kTwoPi * flutter_phase_))) *
                    0.001f * rate +
                float(base_delay_);
      d = std::clamp(d, 1.0f, float(mask_) - 3.0f);
      cents_ = (d - prev_delay_) * -1731.234f;
      prev_delay_ = d;
      meters_.publish(0, cents_);
      float wet[2], dry[2];
      const double r = double(write_pos_) + double(n_ring) - double(d);
      const double fi = std::floor(r);
      const uint64_t idx = uint64_t(fi);
      const float t = float(r - fi);
      for (int ch = 0; ch < 2; ++ch) {
        std::vector<float>& line = wobble_lines_[std::size_t(ch)];
        line[write_pos_] = x[ch] + noise[ch];
        dry_lines_[std::size_t(ch)][write_pos_] = x[ch];
        const float ym1 = line[(idx - 1) & mask_], y0 = line[idx & mask_], y1 = line[(idx + 1) & mask_],
                    y2 = line[(idx + 2) & mask_];
        wet[ch] = y0 + t * (0.5f * (y1 - ym1) +
                            t * ((2.0f * y1 + ym1 - 2.5f * y0 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
        dry[ch] = dry_lines_[std::size_t(ch)][(n_ring + write_pos_ - base_delay_) & mask_];
      }
      write_pos_ = (write_pos_ + 1) & mask_;

      // Distort.
      const float k = modules_[kDistort].current;
      if (k > 0.0001f) {
        const float g = 1.0f + 12.0f * k * k;
        const float makeup = std::pow(g, -0.75f);
        for (int ch = 0; ch < 2; ++ch) {
          Oversampler& os = strips_[std::size_t(ch)].os;
          float first = 0.0f;
          for (int sub = 0; sub < 2; ++sub) {
            const float u = os.filter_sample(wet[ch], sub != 0);
            const float y = std::tanh(g * u) * k * makeup + (1.0f - k) * u;
            const float down = os.decimate_step(y);
            if (sub == 0) first = down;
          }
          wet[ch] = first;
        }
      }

      // Digital.
      const float b = modules_[kDigital].current;
      if (b > 0.0001f) {
        digital_phase_ += double(digital_rate) / double(rate);
        if (digital_phase_ >= 1.0) {
          const float q = std::exp2(bits - 1.0f);
          digital_phase_ -= std::floor(digital_phase_);
          for (int ch = 0; ch < 2; ++ch) strips_[std::size_t(ch)].held = std::round(q * wet[ch]) / q;
        }
        for (int ch = 0; ch < 2; ++ch) wet[ch] += (strips_[std::size_t(ch)].held - wet[ch]) * b;
      }

      // Space.
      const float s = modules_[kSpace].current;
      if (s > 0.0001f) {
        float o[4];
        for (std::size_t q = 0; q < 4; ++q) o[q] = space_lines_[q][space_pos_[q]];
        const float in = (wet[0] + wet[1]) * 0.25f;
        const float h[4] = {o[0] + o[1] + o[2] + o[3], o[0] - o[1] + o[2] - o[3], o[0] + o[1] - o[2] - o[3],
                            o[0] - o[1] - o[2] + o[3]};
        for (std::size_t q = 0; q < 4; ++q) {
          space_state_[q] = flush_tiny(space_state_[q] * dc + 0.5f * h[q] * (1.0f - dc) + 1e-20f);
          space_lines_[q][space_pos_[q]] = space_state_[q] * 0.62f + in;
          space_pos_[q] = (space_pos_[q] + 1) % space_lines_[q].size();
        }
        wet[0] = (o[0] + 0.7f * o[2]) * s + wet[0] * (1.0f - 0.3f * s);
        wet[1] = (o[1] + 0.7f * o[3]) * s + wet[1] * (1.0f - 0.3f * s);
      }

      // Magnetic.
      const float m = modules_[kMagnetic].current;
      if (m <= 0.0001f) {
        dropout_target_ = 1.0f;
      } else {
        if (dropout_count_ == 0) {
          dropout_target_ = 1.0f;
          if (unit() < 0.7f * m / rate) {
            dropout_count_ = uint32_t((0.03f + 0.12f * unit()) * rate);
            dropout_target_ = 1.0f - (0.3f + 0.6f * unit()) * m;
          }
        } else {
          --dropout_count_;
        }
        const float g = 1.0f + 3.0f * m;
        const float makeup = std::pow(g, -0.8f);
        for (int ch = 0; ch < 2; ++ch) {
          RetroStrip& st = strips_[std::size_t(ch)];
          const float v = g * wet[ch];
          const float v2 = v * v;
          const float y = std::tanh(v + 0.05f * v2 / (v2 + 1.0f)) * makeup;
          wet[ch] = wet[ch] + (y - wet[ch]) * std::min(m, 1.0f) + 1e-20f;
          wet[ch] = st.tape_lp.process(st.tape_bump.process(wet[ch]));
        }
      }
      dropout_gain_ += (dropout_target_ - dropout_gain_) * cg;
      meters_.publish(2, 1.0f - dropout_gain_);
      wet[0] *= dropout_gain_;
      wet[1] *= dropout_gain_;

      // Tone and output.
      float out[2];
      for (int ch = 0; ch < 2; ++ch) {
        RetroStrip& st = strips_[std::size_t(ch)];
        if (darker_) wet[ch] = st.tone_lp.process(wet[ch] + 1e-20f);
        if (thinner_) wet[ch] = st.tone_hp.process(wet[ch] + 1e-20f);
        out[ch] = (wet[ch] * mix + dry[ch] * (1.0f - mix)) * output;
        if (std::abs(x[ch]) > in_peak) in_peak = std::abs(x[ch]);
        if (std::abs(out[ch]) > out_peak) out_peak = std::abs(out[ch]);
      }
      left[i] = out[0];
      right[i] = out[1];
      meters_.wave(3, (out[0] + out[1]) * 0.5f);
    }
  }
  meters_.set_value(0, cents_);
  meters_.set_value(1, dropout_gain_);
  meters_.set_value(2, noise_peak);
  meters_.set_value(3, in_peak);
  meters_.set_value(4, out_peak);
}

void RetroLofi::reset() {
  for (auto& line : wobble_lines_) std::fill(line.begin(), line.end(), 0.0f);
  for (auto& line : dry_lines_) std::fill(line.begin(), line.end(), 0.0f);
  for (auto& line : space_lines_) std::fill(line.begin(), line.end(), 0.0f);
  space_state_.fill(0.0f);
  for (RetroStrip& s : strips_) {
    s.os.clear();
    for (Biquad* b : {&s.hiss_hp, &s.hiss_shelf, &s.vinyl_bp, &s.vinyl_lp, &s.tape_bump, &s.tape_lp, &s.tone_lp,
                      &s.tone_hp})
      b->clear();
    s.held = 0.0f;
  }
  click_ = 0.0f;
  dropout_gain_ = dropout_target_ = 1.0f;
  dropout_count_ = 0;
  // A reset device renders the same samples again (bounces and exports are
  // repeatable): the generator is re-seeded and the free-running wobble,
  // drift and hum restart; the transport gate starts closed as when new.
  rng_ = 625341585u;
  hum_phase_ = wow_phase_ = flutter_phase_ = digital_phase_ = 0.0;
  drift_1_ = drift_2_ = drift_target_ = 0.0f;
  drift_count_ = 0;
  cents_ = 0.0f;
  prev_delay_ = float(base_delay_);
  write_pos_ = 0;
  space_pos_.fill(0);
  click_gains_[0] = click_gains_[1] = 1.0f;
  for (SmoothedValue& m : modules_) m.reset();
  for (SmoothedValue* v : {&mix_, &output_, &bits_, &rate_hz_, &tone_}) v->reset();
  run_gate_.current = 0.0f;
}

}  // namespace vornell
