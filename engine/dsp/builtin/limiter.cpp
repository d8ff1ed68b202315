// Look-ahead brickwall limiter with a loudness and true-peak meter.
#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

Limiter::Limiter() {
  const double pi = 3.14159265358979323846;
  const double centres[3] = {5.25, 5.5, 5.75};
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 12; ++k) {
      const double x = pi * (double(k) - centres[p]);
      const double sinc = std::sin(x) / x;
      est_table_[p][k] = float(sinc * (0.5 + 0.5 * std::cos(x / 6.5)));
    }
}

void Limiter::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  lookahead_ = static_cast<std::size_t>(0.005 * double(sample_rate));
  delay_l_.assign(lookahead_, 0.0f);
  delay_r_.assign(lookahead_, 0.0f);
  targets_.assign(lookahead_, 1.0f);
  minq_frame_.assign(lookahead_, 0);
  minq_value_.assign(lookahead_, 1.0f);
  minq_head_ = minq_size_ = 0;
  frame_ = 0;
  write_ = 0;
  envelope_ = 1.0f;
  for (auto& h : est_hist_)
    for (float& v : h) v = 0.0f;
  meters_.prepare(rate_);
  // The output meter follows the loudness standard exactly (its own
  // K-weighting design), so its figures match every other meter.
  loudness_ = LoudnessMeter(sample_rate);
  true_peak_.reset();
  true_peak_running_ = 0.0f;
}

void Limiter::set_params(const ParamMap& params) {
  const ParamReader p(params, "limiter");
  input_gain_ = db_to_gain(p.get("gain_db"));
  ceiling_ = db_to_gain(p.get("ceiling_db"));
  release_c_ = one_pole(std::max(p.get("release_ms"), 0.01f) / 1000.0f, rate_);
}

void Limiter::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t L = lookahead_;
  if (L == 0 || delay_l_.size() != L) return;
  const std::size_t n = std::min(left.size(), right.size());
  const float ca = one_pole(0.0012f, rate_);
  for (std::size_t i = 0; i < n; ++i) {
    const float x[2] = {left[i] * input_gain_, right[i] * input_gain_};
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch) {
      float* h = est_hist_[ch];
      std::copy(h + 1, h + 12, h);
      h[11] = x[ch];
      const float ax = std::abs(x[ch]);
      if (ax > peak) peak = ax;
      for (int p = 0; p < 3; ++p) {
        float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
        for (int k = 0; k < 12; ++k) acc += est_table_[p][k] * h[k];
        const float cand = std::abs(acc) * 1.02f;
        if (cand > peak) peak = cand;  // NaN never wins
      }
    }
    const float target = peak > ceiling_ ? ceiling_ / peak : 1.0f;
    targets_[write_] = target;
    // Smallest target of the last L frames (the whole look-ahead window).
    while (minq_size_ > 0 && minq_value_[(minq_head_ + minq_size_ - 1) % L] >= target) --minq_size_;
    if (minq_size_ > 0 && minq_frame_[minq_head_] + L <= frame_) {
      minq_head_ = (minq_head_ + 1) % L;
      --minq_size_;
    }
    minq_frame_[(minq_head_ + minq_size_) % L] = frame_;
    minq_value_[(minq_head_ + minq_size_) % L] = target;
    ++minq_size_;
    ++frame_;
    const float e = std::min(1.0f, minq_value_[minq_head_]);
    const float c = envelope_ > e ? ca : release_c_;
    envelope_ = (envelope_ - e) * c + e;
    const float dl = delay_l_[write_], dr = delay_r_[write_];
    delay_l_[write_] = x[0];
    delay_r_[write_] = x[1];
    write_ = (write_ + 1) % L;
    const float g = std::isnan(e) ? envelope_ : std::min(envelope_, e);
    const float ol = std::clamp(dl * g, -ceiling_, ceiling_);
    const float orr = std::clamp(dr * g, -ceiling_, ceiling_);
    left[i] = ol;
    right[i] = orr;
    meters_.publish(0, stereo_peak(x[0], x[1]));
    meters_.publish(1, stereo_peak(ol, orr));
    meters_.publish(2, -gain_to_db(g));
    loudness_.add_frame(ol, orr);
    const float tp = std::max(true_peak_.add(0, ol), true_peak_.add(1, orr));
    if (tp > true_peak_running_) true_peak_running_ = tp;
  }
  meters_.set_value(0, -gain_to_db(envelope_));
  meters_.set_value(1, gain_to_db(true_peak_running_));
  true_peak_running_ *= std::pow(10.0f, -float(n) / rate_);
  meters_.set_value(2, float(loudness_.momentary()));
  meters_.set_value(3, float(loudness_.short_term()));
  meters_.set_value(4, gain_to_db(true_peak_.peak()));
}

void Limiter::reset() {
  std::fill(delay_l_.begin(), delay_l_.end(), 0.0f);
  std::fill(delay_r_.begin(), delay_r_.end(), 0.0f);
  std::fill(targets_.begin(), targets_.end(), 1.0f);
  minq_head_ = minq_size_ = 0;
  frame_ = 0;
  envelope_ = 1.0f;
  write_ = 0;
  loudness_.reset();
  true_peak_.reset();
  true_peak_running_ = 0.0f;
}

}  // namespace vornell
