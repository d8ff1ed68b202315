// Look-ahead true-peak limiter with a loudness and true-peak meter.
#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {

// The interpolator's four points after input frame n lie between frames n - 6
// and n - 5, so a peak is known six frames after it arrived.
constexpr std::size_t kDetectorDelay = 6;
// Frames on either side of a peak that get its full gain too, so neighbours
// that shape the inter-sample peak are turned down by the same amount.
constexpr std::size_t kGuard = 4;
// The standard's interpolator reads content above about 0.42 of the rate low
// (2 dB low at 0.45), where finer meters read the waveform's real peaks; the
// detector reads this much high so noise and cymbals stay under the ceiling.
constexpr float kDetectorMargin = 1.0592537f;  // 0.5 dB

}  // namespace

void Limiter::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  lookahead_ = static_cast<std::size_t>(0.005 * double(sample_rate));
  delay_l_.assign(lookahead_, 0.0f);
  delay_r_.assign(lookahead_, 0.0f);
  minq_frame_.assign(lookahead_, 0);
  minq_value_.assign(lookahead_, 1.0f);
  // The held gain covers the whole look-ahead; the ramp ends where the peak's
  // guard begins, counted from when the detector sees the peak.
  const std::size_t lead = kDetectorDelay - 1 + kGuard;
  ramp_ = lookahead_ > lead + 1 ? lookahead_ - lead : 1;
  ramp_ring_.assign(ramp_, 1.0f);
  clear_gain_path();
  meters_.prepare(rate_);
  // The output meter follows the loudness standard exactly (its own
  // K-weighting design), so its figures match every other meter.
  loudness_ = LoudnessMeter(sample_rate);
  true_peak_.reset();
  true_peak_running_ = 0.0f;
}

void Limiter::clear_gain_path() {
  std::fill(delay_l_.begin(), delay_l_.end(), 0.0f);
  std::fill(delay_r_.begin(), delay_r_.end(), 0.0f);
  minq_head_ = minq_size_ = 0;
  frame_ = 0;
  write_ = 0;
  std::fill(ramp_ring_.begin(), ramp_ring_.end(), 1.0f);
  ramp_pos_ = 0;
  ramp_sum_ = double(ramp_ring_.size());
  detector_.reset();
  std::fill(std::begin(recent_peak_), std::end(recent_peak_), 0.0f);
  recent_pos_ = 0;
  held_ = 1.0f;
  gain_ = 1.0f;
}

void Limiter::set_params(const ParamMap& params) {
  const ParamReader p(params, "limiter");
  input_gain_ = db_to_gain(p.get("gain_db"));
  ceiling_ = db_to_gain(p.get("ceiling_db"));
  release_c_ = one_pole(std::max(p.get("release_ms"), 0.01f) / 1000.0f, rate_);
}

void Limiter::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t L = lookahead_;
  if (L == 0 || delay_l_.size() != L || ramp_ring_.size() != ramp_) return;
  const std::size_t n = std::min(left.size(), right.size());
  constexpr std::size_t kRecent = sizeof(recent_peak_) / sizeof(recent_peak_[0]);
  for (std::size_t i = 0; i < n; ++i) {
    const float x[2] = {left[i] * input_gain_, right[i] * input_gain_};
    // Peak of the stretch between frames n - 6 and n - 5: both samples and
    // the four interpolated points between them (NaN never wins).
    recent_pos_ = (recent_pos_ + 1) % kRecent;
    recent_peak_[recent_pos_] = stereo_peak(x[0], x[1]);
    float peak = std::max(detector_.add(0, x[0]), detector_.add(1, x[1])) * kDetectorMargin;
    peak = std::max(peak, recent_peak_[(recent_pos_ + kRecent - kDetectorDelay) % kRecent]);
    peak = std::max(peak, recent_peak_[(recent_pos_ + kRecent - kDetectorDelay + 1) % kRecent]);
    const float need = peak > ceiling_ ? ceiling_ / peak : 1.0f;

    // Smallest need of the last L frames.
    while (minq_size_ > 0 && minq_value_[(minq_head_ + minq_size_ - 1) % L] >= need) --minq_size_;
    if (minq_size_ > 0 && minq_frame_[minq_head_] + L <= frame_) {
      minq_head_ = (minq_head_ + 1) % L;
      --minq_size_;
    }
    minq_frame_[(minq_head_ + minq_size_) % L] = frame_;
    minq_value_[(minq_head_ + minq_size_) % L] = need;
    ++minq_size_;
    ++frame_;
    const float hold = std::min(1.0f, minq_value_[minq_head_]);
    // Falls at once (the ramp below smooths it), recovers at the release time;
    // never above the hold, so every peak still gets its gain.
    held_ = hold < held_ ? hold : hold + (held_ - hold) * release_c_;

    // The average of the held gain over the ramp is at most a peak's need
    // for the whole guard around it, and moves in a straight line.
    ramp_sum_ += double(held_) - double(ramp_ring_[ramp_pos_]);
    ramp_ring_[ramp_pos_] = held_;
    if (++ramp_pos_ == ramp_) {
      ramp_pos_ = 0;
      double exact = 0.0;  // drop the rounding the running sum gathered
      for (float v : ramp_ring_) exact += double(v);
      ramp_sum_ = exact;
    }
    gain_ = float(ramp_sum_ / double(ramp_));

    const float dl = delay_l_[write_], dr = delay_r_[write_];
    delay_l_[write_] = x[0];
    delay_r_[write_] = x[1];
    write_ = (write_ + 1) % L;
    const float ol = std::clamp(dl * gain_, -ceiling_, ceiling_);
    const float orr = std::clamp(dr * gain_, -ceiling_, ceiling_);
    left[i] = ol;
    right[i] = orr;
    meters_.publish(0, stereo_peak(x[0], x[1]));
    meters_.publish(1, stereo_peak(ol, orr));
    meters_.publish(2, -gain_to_db(gain_));
    loudness_.add_frame(ol, orr);
    const float tp = std::max(true_peak_.add(0, ol), true_peak_.add(1, orr));
    if (tp > true_peak_running_) true_peak_running_ = tp;
  }
  meters_.set_value(0, -gain_to_db(gain_));
  meters_.set_value(1, gain_to_db(true_peak_running_));
  true_peak_running_ *= std::pow(10.0f, -float(n) / rate_);
  meters_.set_value(2, float(loudness_.momentary()));
  meters_.set_value(3, float(loudness_.short_term()));
  meters_.set_value(4, gain_to_db(true_peak_.peak()));
}

void Limiter::reset() {
  clear_gain_path();
  loudness_.reset();
  true_peak_.reset();
  true_peak_running_ = 0.0f;
}

}  // namespace vornell
