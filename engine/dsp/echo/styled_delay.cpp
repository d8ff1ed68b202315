// The styled stereo echo. Each channel has two lines (A and B) so the two
// repeats of a pair can be placed apart (feel); the feedback loop holds a
// high-pass, a low-pass, an optional tone low-pass and an optional drive.
#include "engine/dsp/echo/styled_delay.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/song_time.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kTanhOffset = 0.14888504f;  // tanh(0.15)

float frac_unit(float x) { return x - std::floor(x); }

void step_flush(Biquad& b) {
  if (std::abs(b.z1) < 1e-20f && std::abs(b.z2) < 1e-20f) b.z1 = b.z2 = 0.0f;
}
}  // namespace

StyledDelay::StyledDelay()
    : feedback_(0.002f), mix_(0.002f), feel_(0.002f), saturation_(0.002f), wobble_(0.002f), duck_(0.002f),
      width_(0.002f) {}

void StyledDelay::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  const double n = std::floor(4.5 * double(rate_));
  const std::size_t len = std::max<std::size_t>(std::size_t(std::min(n, 4.0e9)), 8);
  for (auto& l : lines_) l.assign(len, 0.0f);
  position_ = 0;
  glide_ = 1.0f - std::exp(-1.0f / (2000.0f * rate_ / 48000.0f));
  fade_inc_ = 1.0f / (0.05f * rate_);
  fade_pos_ = 1.0f;
  duck_c_[0] = one_pole(0.0005f, rate_);
  duck_c_[1] = one_pole(0.04f, rate_);
  duck_c_[2] = one_pole(0.008f, rate_);
  duck_c_[3] = one_pole(0.25f, rate_);
  tone_freq_ = 0.0f;
  const float c = SmoothedValue::coefficient(0.03f, rate_);
  for (SmoothedValue* s : {&feedback_, &mix_, &feel_, &saturation_, &wobble_, &duck_, &width_}) s->coeff = c;
  meters_.prepare(rate_);
  delay_ = 0.0f;
}

void StyledDelay::set_params(const ParamMap& params) {
  const ParamReader p(params, "delay");
  time_ms_ = p.get("time_ms");
  sync_ = p.get("sync");
  feedback_.set_target(p.get("feedback"));
  mix_.set_target(p.get("mix"));
  feel_.set_target(p.get("feel") / 100.0f);
  saturation_.set_target(p.get("saturation"));
  wobble_.set_target(p.get("wobble"));
  duck_.set_target(p.get("duck"));
  width_.set_target(p.get("width"));
  ping_pong_ = p.on("ping_pong");
  style_ = std::clamp(int(round_half_away(p.get64("style"))), 0, 4);
  heads_ = std::clamp(int(round_half_away(p.get64("heads"))), 0, 6);
  const float low_cut = p.get("low_cut"), high_cut = p.get("high_cut");
  for (int k = 0; k < 4; ++k) {
    sections_[kHighPass + k].c = design_biquad(FilterKind::HighPass, rate_, low_cut, 0.7071068f, 0.0f);
    sections_[kLowPass + k].c = design_biquad(FilterKind::LowPass, rate_, high_cut, 0.7071068f, 0.0f);
  }
}

void StyledDelay::reset() {
  for (auto& l : lines_) std::fill(l.begin(), l.end(), 0.0f);
  for (Biquad& b : sections_) b.clear();
  duck_env_ = duck_db_ = 0.0f;
  delay_ = 0.0f;
  fade_pos_ = 1.0f;
  position_ = 0;
  wow_ = flutter_ = 0.0f;
  for (SmoothedValue* s : {&feedback_, &mix_, &feel_, &saturation_, &wobble_, &duck_, &width_}) s->reset();
}

float StyledDelay::read_tap(const std::vector<float>& line, float d) const {
  return read_delayed(line, position_, std::clamp(d, 1.0f, float(line.size() - 2)));
}

float StyledDelay::loop(float r, int section, float sat, bool analog) {
  float y = sections_[kHighPass + section].process(r);
  y = sections_[kLowPass + section].process(y);
  if (tone_freq_ > 0.0f) y = sections_[kTone + section].process(y);
  if (sat > 0.0001f) {
    const float k = 1.0f + 5.0f * sat;
    y = analog ? (std::tanh(k * y + 0.15f) - kTanhOffset) / k : std::tanh(k * y) / k;
  }
  return y;
}

void StyledDelay::duck_step(float e, float duck, float& gain) {
  if (duck <= 0.0001f && duck_db_ < 0.001f) {
    duck_env_ = duck_db_ = 0.0f;
    gain = 1.0f;
    return;
  }
  const float ce = e > duck_env_ ? duck_c_[0] : duck_c_[1];
  duck_env_ = flush_tiny(e + (duck_env_ - e) * ce);
  const float target = duck * 24.0f * std::clamp((gain_to_db(duck_env_) + 45.0f) / 20.0f, 0.0f, 1.0f);
  const float cr = target > duck_db_ ? duck_c_[2] : duck_c_[3];
  duck_db_ = flush_tiny(target + (duck_db_ - target) * cr);
  gain = std::pow(10.0f, -duck_db_ / 20.0f);
}

void StyledDelay::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (lines_[0].empty()) return;
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t N = lines_[0].size();
  const float sr = rate_;

  // Block set-up.
  const double seconds = sync_ > 0.0f ? double(sync_) * 60.0 / std::max(finite_bpm(ctx.bpm), 1.0)
                                      : double(time_ms_) * 0.001;
  const DelayHeadSet& set = DELAY_HEAD_SETS[heads_];
  const int H = set.multiples[set.count - 1];
  const bool space = style_ == 3;
  const double room = space ? double(H) : 1.5;
  const double longest = double(N - 2) / room;
  double dt = seconds * double(sr);
  dt = std::isfinite(dt) ? std::min(std::max(dt, 1.0), longest) : longest;
  const float target = float(dt);
  if (delay_ == 0.0f) delay_ = target;
  if ((style_ == 0 || style_ == 4) && fade_pos_ >= 1.0f &&
      std::abs(target - delay_) > std::max(0.04f * delay_, 0.002f * sr)) {
    old_delay_ = delay_;
    delay_ = target;
    fade_pos_ = 0.0f;
  }
  float tone = 0.0f;
  if (style_ == 1) tone = 5200.0f;
  if (style_ == 2) tone = std::clamp(2800.0f * std::sqrt(0.25f / std::max(target / sr, 0.02f)), 1500.0f, 6500.0f);
  if (style_ == 3) tone = 4200.0f;
  if (std::abs(tone - tone_freq_) > 1.0f) {
    if (tone_freq_ == 0.0f)
      for (int k = 0; k < 4; ++k) sections_[kTone + k].clear();
    tone_freq_ = tone;
    if (tone > 0.0f)
      for (int k = 0; k < 4; ++k)
        sections_[kTone + k].c = design_biquad(FilterKind::LowPass, sr, tone, style_ == 2 ? 0.62f : 0.5f, 0.0f);
  }
  const bool ping = !space && (style_ == 4 || ping_pong_);
  const bool analog = style_ == 2;
  const float head_gain = 1.0f / std::sqrt(float(set.count));
  const float lim_hi = float(N - 2);

  for (std::size_t i = 0; i < n; ++i) {
    delay_ += (target - delay_) * glide_;
    float w = 1.0f;
    if (fade_pos_ < 1.0f) {
      fade_pos_ = std::min(fade_pos_ + fade_inc_, 1.0f);
      w = 0.5f - 0.5f * std::cos(kPi * fade_pos_);
    }
    const float fb = feedback_.step(), mix = mix_.step(), f = feel_.step(), sat = saturation_.step();
    const float wob = wobble_.step(), duck = duck_.step(), width = width_.step();
    float o = 0.0f;
    if (wob > 0.0001f) {
      wow_ = frac_unit(wow_ + 0.55f / sr);
      flutter_ = frac_unit(flutter_ + 6.3f / sr);
      o = wob * (sr / 1000.0f) *
          (2.0f * std::sin(kTwoPi * wow_) + 0.12f * std::sin(kTwoPi * flutter_) +
           0.05f * std::sin(kTwoPi * 2.71f * flutter_));
    }
    const float xl = left[i], xr = right[i];
    float wl = 0.0f, wr = 0.0f;
    if (space) {
      const float x[2] = {xl, xr};
      float wet[2];
      for (int c = 0; c < 2; ++c) {
        std::vector<float>& line = lines_[2 * c];
        float sum = 0.0f;
        for (int h = 0; h < set.count; ++h)
          sum += read_tap(line, std::clamp(float(set.multiples[h]) * delay_ + o, 1.0f, lim_hi));
        wet[c] = sum * head_gain;
        const float r = read_tap(line, std::clamp(float(H) * delay_ + o, 1.0f, lim_hi));
        line[position_] = flush_tiny(x[c] + fb * loop(r, 2 * c, sat, analog));
      }
      wl = wet[0];
      wr = wet[1];
    } else {
      const float da = delay_ * (1.0f + f) + o, db = delay_ * (1.0f - f) + 0.8f * o;
      const float oa = old_delay_ * (1.0f + f), ob = old_delay_ * (1.0f - f);
      auto xread = [&](const std::vector<float>& line, float d_new, float d_old) {
        const float now = read_tap(line, d_new);
        return w < 1.0f ? w * now + (1.0f - w) * read_tap(line, d_old) : now;
      };
      if (ping) {
        const float L = xread(lines_[0], da, oa);
        const float R = xread(lines_[2], db, ob);
        const float l = loop(L, 0, sat, analog);
        const float r = loop(R, 2, sat, analog);
        lines_[0][position_] = flush_tiny((xl + xr) * 0.5f + fb * r);
        lines_[2][position_] = flush_tiny(fb * l);
        wl = L;
        wr = R;
      } else {
        const float x[2] = {xl, xr};
        float wet[2];
        for (int c = 0; c < 2; ++c) {
          const float A = xread(lines_[2 * c], da, oa);
          const float B = xread(lines_[2 * c + 1], db, ob);
          const float a = loop(A, 2 * c, sat, analog);
          const float b = loop(B, 2 * c + 1, sat, analog);
          lines_[2 * c][position_] = flush_tiny(x[c] + fb * b);
          lines_[2 * c + 1][position_] = flush_tiny(fb * a);
          wet[c] = A + B;
        }
        wl = wet[0];
        wr = wet[1];
      }
    }
    if (++position_ >= N) position_ = 0;
    float gain = 1.0f;
    duck_step(stereo_peak(xl, xr), duck, gain);
    wl *= gain;
    wr *= gain;
    if (std::abs(width - 1.0f) > 0.00001f) {
      const float mid = (wl + wr) * 0.5f, side = (wl - wr) * 0.5f * width;
      wl = mid + side;
      wr = mid - side;
    }
    meters_.publish(0, stereo_peak(xl, xr));
    meters_.publish(1, stereo_peak(wl, wr));
    left[i] = wl * mix + xl * (1.0f - mix);
    right[i] = wr * mix + xr * (1.0f - mix);
  }
  for (Biquad& b : sections_) step_flush(b);
  meters_.set_value(0, delay_ / sr);
  meters_.set_value(1, duck_db_);
  meters_.set_value(2, wow_);
  meters_.set_value(3, feel_.current);
}

std::vector<EchoTap> delay_echo_pattern(const ParamMap& params, double bpm, double horizon_s) {
  const ParamReader p(params, "delay");
  const double sync = p.get64("sync");
  const double T = sync > 0.0 ? sync * 60.0 / std::max(finite_bpm(bpm), 1.0) : p.get64("time_ms") * 0.001;
  const double step_db = 20.0 * std::log10(std::max(p.get64("feedback"), 0.000001));
  const int style = std::clamp(int(round_half_away(p.get64("style"))), 0, 4);
  const bool ping = style == 4 || (p.on("ping_pong") && style != 3);
  std::vector<EchoTap> out;
  if (!(T > 0.0) || !std::isfinite(horizon_s)) return out;
  if (style == 3) {
    const DelayHeadSet& set = DELAY_HEAD_SETS[std::clamp(int(round_half_away(p.get64("heads"))), 0, 6)];
    const double H = set.multiples[set.count - 1];
    const double K = 20.0 * std::log10(1.0 / std::sqrt(double(set.count)));
    for (uint32_t round = 0;; ++round) {
      if (double(round) * H * T > horizon_s || double(round) * step_db + K < -70.0) break;
      for (int h = 0; h < set.count; ++h) {
        const double t = double(set.multiples[h]) * T + double(round) * H * T;
        if (t <= horizon_s) out.push_back({t, float(double(round) * step_db + K), round, true, true});
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const EchoTap& a, const EchoTap& b) { return a.time_s < b.time_s; });
    return out;
  }
  const double f = p.get64("feel") / 100.0;
  double t = 0.0;
  for (uint32_t v = 0; v <= 255; ++v) {
    const double level = double(v) * step_db;
    if (level < -70.0) break;
    t += (v % 2 == 0 ? 1.0 + f : 1.0 - f) * T;
    if (t > horizon_s) break;
    const bool odd = v % 2 == 1;
    out.push_back({t, float(level), v, !(odd && ping), odd || !ping});
  }
  return out;
}

}  // namespace vornell
