#include "engine/dsp/vocal_rhythm/halftime.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/color/fallback_reader.h"
#include "engine/dsp/vocal_rhythm/beat_clock.h"

namespace vornell {

HalftimeStutter::HalftimeStutter() { prepare(48000.0f, 1024); }

void HalftimeStutter::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  const uint64_t want = uint64_t(std::max(0.0f, 6.0f * sample_rate_));
  uint64_t n = 1;
  while (n < want) n <<= 1;
  for (auto& h : history_) h.assign(n, 0.0f);
  mask_ = n - 1;
  meters_.prepare(sample_rate_);
  wet_coef_ = 1.0f - std::exp(-1.0f / std::max(0.005f * sample_rate_, 1.0f));
  reset();
}

void HalftimeStutter::reset() {
  for (auto& h : history_) std::fill(h.begin(), h.end(), 0.0f);
  written_ = first_valid_ = 2 * (mask_ + 1);
  window_ = kNoWindow;
  started_ = false;
  fade_left_ = 0;
  expected_pos_ = kNoPosition;
  free_beat_ = 0.0;
}

void HalftimeStutter::set_params(const ParamMap& params) {
  const FallbackReader p(params, "halftime");
  mode_ = uint8_t(std::clamp(std::round(p.get64("mode", 0.0)), 0.0, 3.0));
  length_beats_ = std::clamp(p.get64("length_beats", 4.0), 0.25, 8.0);
  slice_beats_ = std::clamp(p.get64("slice_beats", 0.25), 0.0625, 2.0);
  active_ = p.on("active", true);
  pattern_ = uint32_t(std::clamp(std::round(p.get64("pattern", 255.0)), 0.0, 255.0));
  mix_ = std::clamp(p.get("mix", 1.0), 0.0f, 1.0f);
  smooth_ms_ = std::clamp(p.get("smooth_ms", 4.0), 1.0f, 20.0f);
}

std::pair<float, float> HalftimeStutter::read_at(double p) const {
  const double lo = double(std::max(written_ - mask_ + 4, first_valid_));
  const double hi = double(written_);
  if (std::isnan(p)) p = lo;
  p = std::clamp(p, lo, hi);
  const double fi = std::floor(p);
  const double t = p - fi;
  auto at = [&](double idx, int ch) {
    idx = std::clamp(idx, lo, hi);
    return history_[std::size_t(ch)][uint64_t(idx) & mask_];
  };
  if (t < 0.000001) return {at(fi, 0), at(fi, 1)};
  const float tf = float(t);
  float out[2];
  for (int ch = 0; ch < 2; ++ch) {
    const float ym1 = at(fi - 1, ch), y0 = at(fi, ch), y1 = at(fi + 1, ch), y2 = at(fi + 2, ch);
    out[ch] = y0 + tf * (0.5f * (y1 - ym1) +
                         tf * ((2.0f * y1 + ym1 - 2.5f * y0 - 0.5f * y2) + tf * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
  }
  return {out[0], out[1]};
}

HalftimeStutter::Playback HalftimeStutter::playback(double e, double window_start, double window_len) const {
  const double L = std::min(std::max(slice_beats_ / length_beats_ * window_len, 16.0), window_len);
  switch (mode_) {
    case 0:
      return {window_start + 0.5 * e, 0.5, 1.0f, 0};
    case 1: {
      const double S = std::floor(e / L);
      return {window_start + e - S * L, 1.0, 1.0f, int64_t(S)};
    }
    case 2: {
      const double S = std::floor(e / L);
      return {window_start + 2.0 * S * L - e - 1.0, -1.0, 1.0f, int64_t(S)};
    }
    default: {
      const double r = 1.0 - std::clamp(e / window_len, 0.0, 1.0);
      const double speed = std::pow(r, 1.5);
      return {window_start + (1.0 - std::pow(r, 2.5)) * window_len / 2.5, speed,
              std::min(float(std::sqrt(speed)), 1.0f), 0};
    }
  }
}

void HalftimeStutter::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = left.size();
  const double rate = double(sample_rate_);
  const double bpm = ctx.bpm;
  double u;
  if (ctx.playing) {
    u = context_seconds_to_beat(ctx, double(ctx.position) / rate);
    if (expected_pos_ != kNoPosition) {
      if (ctx.position == expected_pos_) {
        if (std::abs(u - last_beat_) < 0.001) u = last_beat_;
      } else {
        window_ = kNoWindow;
      }
    }
  } else {
    u = free_beat_;
  }
  if (!std::isfinite(u)) u = 0.0;
  expected_pos_ = ctx.position + n;
  const double Y = rate * length_beats_ * 60.0 / std::max(bpm, 1.0);
  const double Z = 0.45 * double(mask_);
  too_long_ = !(Y <= Z);
  const double I = too_long_ ? Z : Y;
  const double beat_step = bpm / 60.0 / rate;
  const uint32_t fade_samples = std::max<uint32_t>(8, uint32_t(double(smooth_ms_) * 0.001 * rate));

  double c = 0.0, last_d = window_start_;
  int64_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float xl = left[i], xr = right[i];
    history_[0][written_ & mask_] = xl;
    history_[1][written_ & mask_] = xr;
    const double q = u / length_beats_;
    k = int64_t(std::floor(q + 1e-9));
    c = std::clamp(q - double(k), 0.0, 1.0);
    if (k != window_) {
      const bool had_window = started_;
      Playback cont{};
      if (had_window) {
        cont = playback(double(written_) - window_start_ - 1.0, window_start_, window_len_);
        cont.pos += cont.step;
      }
      window_ = k;
      window_len_ = I;
      window_start_ = std::max(double(written_) - I * c, double(first_valid_));
      slice_ = 0;
      started_ = true;
      if (had_window) {
        fade_pos_ = cont.pos;
        fade_step_ = cont.step;
        fade_gain_ = cont.gain;
        fade_len_ = fade_left_ = fade_samples;
      }
    }
    window_on_ = active_ && ((pattern_ >> uint32_t(((k % 8) + 8) % 8)) & 1u) != 0;
    const double e = double(written_) - window_start_;
    const Playback now = playback(e, window_start_, window_len_);
    if (now.slice != slice_) {
      Playback prev = playback(e - 1.0, window_start_, window_len_);
      fade_pos_ = prev.pos + prev.step;
      fade_step_ = prev.step;
      fade_gain_ = prev.gain;
      fade_len_ = fade_left_ = fade_samples;
      slice_ = now.slice;
    }
    last_d = now.pos;
    auto [wl, wr] = read_at(now.pos);
    wl *= now.gain;
    wr *= now.gain;
    if (fade_left_ > 0) {
      const float a = float(fade_left_) / float(fade_len_) * 1.5707963f;
      const auto [ol, orr] = read_at(fade_pos_);
      const float ca = std::cos(a), sa = std::sin(a);
      wl = wl * ca + ol * fade_gain_ * sa;
      wr = wr * ca + orr * fade_gain_ * sa;
      fade_pos_ += fade_step_;
      --fade_left_;
    }
    const float target = window_on_ ? mix_ : 0.0f;
    if (std::abs(target - wet_) < 1e-7f)
      wet_ = target;
    else
      wet_ += (target - wet_) * wet_coef_;
    const float out_l = xl + (wl - xl) * wet_;
    const float out_r = xr + (wr - xr) * wet_;
    left[i] = out_l;
    right[i] = out_r;
    meters_.publish(0, stereo_peak(xl, xr));
    meters_.publish(1, stereo_peak(out_l, out_r));
    ++written_;
    u += beat_step;
  }
  if (n > 0) {
    meters_.set_value(0, float(c));
    meters_.set_value(1, float((last_d - window_start_) / std::max(window_len_, 1.0)));
    meters_.set_value(2, float(((k % 8) + 8) % 8));
    meters_.set_value(3, wet_);
    meters_.set_value(4, float(window_len_ / rate));
    meters_.set_value(5, too_long_ ? 1.0f : 0.0f);
  }
  if (!ctx.playing) free_beat_ = u;
  last_beat_ = u;
}

}  // namespace vornell
