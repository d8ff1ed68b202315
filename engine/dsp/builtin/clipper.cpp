// 4x oversampled clipper with a ceiling guarantee.
#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
double bessel_i0_series(double x) {
  const double q = x * x / 4.0;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 39; ++k) {
    term = term * q / (double(k) * double(k));
    sum += term;
  }
  return sum;
}
// tanh of a non-negative argument through one exponential. Within about
// 1e-7 of std::tanh in absolute terms (all the knee needs) and several times
// cheaper than the library call, which dominated the cost of heavy clipping.
inline float tanh_nonneg(float z) {
  if (z > 9.0f) return 1.0f;
  return 1.0f - 2.0f / (std::exp(2.0f * z) + 1.0f);
}
}  // namespace

Clipper::Clipper() {
  const double pi = 3.14159265358979323846;
  double h[129];
  double total = 0.0;
  const double i0 = bessel_i0_series(7.9);
  for (int n = 0; n <= 128; ++n) {
    const double r = n - 64;
    const double s = std::abs(r) < 1e-9 ? 0.25 : std::sin(r * pi / 4.0) / (r * pi);
    const double t = 2.0 * n / 128.0 - 1.0;
    const double w = bessel_i0_series(7.9 * std::sqrt(std::max(0.0, 1.0 - t * t))) / i0;
    h[n] = s * w;
    total += h[n];
  }
  for (int n = 0; n <= 128; ++n) down_[n] = float(h[n] / total);
  for (int p = 0; p < 4; ++p)
    for (int j = 0; j < 33; ++j) {
      const int idx = 4 * j + p;
      up_[p][j] = idx > 128 ? 0.0f : 4.0f * down_[idx];
    }
  for (int p = 0; p < 4; ++p)
    for (int j = 0; j < 33; ++j) up_rev_[p][32 - j] = up_[p][j];
  for (int k = 0; k <= 128; ++k) down_rev_[128 - k] = down_[k];
  std::fill(std::begin(raw_gains_), std::end(raw_gains_), 1.0f);
  std::fill(std::begin(smooth_gains_), std::end(smooth_gains_), 1.0f);
}

void Clipper::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  const float s = 1.0f - std::exp(-1.0f / (0.02f * rate_));
  for (Glide* g : {&input_, &output_, &ceiling_, &shape_, &delta_}) g->smoothing = s;
  release_c_ = one_pole(0.005f, rate_);
  meter_decay_ = one_pole(0.06f, rate_);
  meters_.prepare(rate_);
  reset();
  snapped_ = false;
}

void Clipper::set_params(const ParamMap& params) {
  const ParamReader p(params, "clipper");
  input_.target = db_to_gain(p.get("input_db"));
  ceiling_.target = db_to_gain(std::min(p.get("ceiling_db"), 0.0f));
  shape_.target = std::clamp(p.get("shape"), 0.0f, 1.0f);
  output_.target = db_to_gain(p.get("output_db"));
  delta_.target = p.on("delta") ? 1.0f : 0.0f;
  if (!snapped_) {
    for (Glide* g : {&input_, &output_, &ceiling_, &shape_, &delta_}) g->snap();
    snapped_ = true;
  }
}

void Clipper::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  float block_amount = 0.0f, block_peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    for (Glide* g : {&input_, &output_, &ceiling_, &shape_, &delta_}) g->step();
    const float ceiling = ceiling_.current;
    const float knee = std::clamp(shape_.current, 0.0f, 1.0f) * ceiling;
    const float k0 = ceiling - knee;
    const float x[2] = {left[i] * input_.current, right[i] * input_.current};
    const float in_peak = stereo_peak(x[0], x[1]);
    meters_.publish(0, in_peak);
    if (in_peak > block_peak) block_peak = in_peak;
    up_index_ = (up_index_ + 1) & 63;
    dry_index_ = (dry_index_ + 1) & 63;
    const std::size_t prev_down = down_index_;
    down_index_ = uint8_t(down_index_ + 4);
    float d[2];
    for (int ch = 0; ch < 2; ++ch) {
      up_hist_[ch][up_index_] = x[ch];
      up_hist_[ch][up_index_ + 64] = x[ch];
      dry_[ch][dry_index_] = x[ch];
      // Newest history value at up_index_ + 64; j-th newest at up_index_ + 64 - j.
      const float* oldest = &up_hist_[ch][up_index_ + 64 - 32];
      for (int p = 0; p < 4; ++p) {
        // up_rev_[p][32 - j] = up_[p][j]: tap j meets the j-th newest frame.
        const float* taps = up_rev_[p];
        float y = 0.0f;
#pragma omp simd reduction(+ : y)
        for (int j = 0; j < 33; ++j) y += taps[j] * oldest[j];
        float mag = std::abs(y);
        if (knee < 1e-6f) {
          mag = std::min(mag, ceiling);
        } else {
          if (mag > k0) mag = k0 + knee * tanh_nonneg((mag - k0) / knee);
          mag = std::isnan(mag) ? ceiling : std::min(mag, ceiling);
        }
        const float clipped = std::copysign(mag, y);
        const std::size_t pos = (prev_down + std::size_t(p) + 1) & 255;
        down_ring_[ch][pos] = clipped;
        down_ring_[ch][pos + 256] = clipped;
      }
      // The decimator runs on the phase-0 value of this frame (three
      // oversampled values before the newest), the one that lines up with
      // whole input frames: up and down filters then delay by exactly 16
      // frames each, so the clipped path matches the 48-frame dry path and
      // delta mode nulls below the knee. Ending on the newest (phase 3)
      // value would leave the clipped path 0.75 frame early.
      const float* un = &down_ring_[ch][(std::size_t(down_index_) & 255) + 256 - 3];
      const float* first = un - 128;
      float acc = 0.0f;
#pragma omp simd reduction(+ : acc)
      for (int k = 0; k <= 128; ++k) acc += down_rev_[k] * first[k];
      d[ch] = flush_tiny(acc);
    }
    // Ceiling guarantee over a 17-frame window.
    const float peak = stereo_peak(d[0], d[1]);
    const float raw = peak > ceiling ? ceiling / peak : 1.0f;
    gain_index_ = (gain_index_ + 1) & 31;
    raw_gains_[gain_index_] = raw;
    float m = 1.0f;
    for (int k = 0; k < 17; ++k) m = std::min(m, raw_gains_[(gain_index_ + 32 - k) & 31]);
    gain_state_ = m < gain_state_ ? m : (gain_state_ - m) * release_c_ + m;
    smooth_gains_[gain_index_] = gain_state_;
    float a = 0.0f;
    for (int k = 0; k < 17; ++k) a += smooth_gains_[(gain_index_ + 32 - k) & 31];
    a /= 17.0f;
    const std::size_t old = (gain_index_ + 32 - 16) & 31;
    const float delayed[2] = {delay_[0][old], delay_[1][old]};
    delay_[0][gain_index_] = d[0];
    delay_[1][gain_index_] = d[1];
    const float c[2] = {std::clamp(delayed[0] * a, -ceiling, ceiling), std::clamp(delayed[1] * a, -ceiling, ceiling)};
    const std::size_t dry_pos = (dry_index_ + 64 - kLatency) & 63;
    const float dr[2] = {dry_[0][dry_pos], dry_[1][dry_pos]};
    const float dl = delta_.current;
    const float ol = (c[0] + dl * (dr[0] - 2.0f * c[0])) * output_.current;
    const float orr = (c[1] + dl * (dr[1] - 2.0f * c[1])) * output_.current;
    left[i] = ol;
    right[i] = orr;
    const float dry_level = stereo_peak(dr[0], dr[1]);
    const float clip_level = stereo_peak(c[0], c[1]);
    dry_env_ = dry_level > dry_env_ ? dry_level : dry_env_ * meter_decay_;
    clip_env_ = clip_level > clip_env_ ? clip_level : clip_env_ * meter_decay_;
    float amount = 0.0f;
    if (dry_env_ < 1e-9f) {
      dry_env_ = clip_env_ = 0.0f;
    } else if (dry_env_ > 1e-5f) {
      amount = std::max(0.0f, gain_to_db(dry_env_) - gain_to_db(clip_env_));
    }
    meters_.publish(2, amount);
    if (amount > block_amount) block_amount = amount;
    meters_.publish(1, stereo_peak(ol, orr));
  }
  meters_.set_value(0, block_amount);
  meters_.set_value(1, std::max(block_peak, dry_env_));
  meters_.set_value(2, ceiling_.current);
}

void Clipper::reset() {
  for (auto& h : up_hist_) std::fill(std::begin(h), std::end(h), 0.0f);
  for (auto& h : down_ring_) std::fill(std::begin(h), std::end(h), 0.0f);
  for (auto& h : dry_) std::fill(std::begin(h), std::end(h), 0.0f);
  for (auto& h : delay_) std::fill(std::begin(h), std::end(h), 0.0f);
  up_index_ = dry_index_ = gain_index_ = 0;
  down_index_ = 0;
  std::fill(std::begin(raw_gains_), std::end(raw_gains_), 1.0f);
  std::fill(std::begin(smooth_gains_), std::end(smooth_gains_), 1.0f);
  gain_state_ = 1.0f;
  dry_env_ = clip_env_ = 0.0f;
}

}  // namespace vornell
