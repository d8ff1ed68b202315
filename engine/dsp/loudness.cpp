#include "engine/dsp/loudness.h"

#include <algorithm>
#include <cmath>

namespace vornell {

KWeighting design_k_weighting(double fs) {
  const double pi = 3.14159265358979323846;
  KWeighting k{};
  {
    // High shelf from the analogue prototype.
    const double f0 = 1681.974450955533;
    const double G = 3.999843853973347;
    const double Q = 0.7071752369554196;
    const double K = std::tan(pi * f0 / fs);
    const double Vh = std::pow(10.0, G / 20.0);
    const double Vb = std::pow(Vh, 0.4996667741545416);
    const double a0 = 1.0 + K / Q + K * K;
    k.b[0][0] = (Vh + Vb * K / Q + K * K) / a0;
    k.b[0][1] = 2.0 * (K * K - Vh) / a0;
    k.b[0][2] = (Vh - Vb * K / Q + K * K) / a0;
    k.a[0][0] = 1.0;
    k.a[0][1] = 2.0 * (K * K - 1.0) / a0;
    k.a[0][2] = (1.0 - K / Q + K * K) / a0;
  }
  {
    // RLB high-pass; numerator 1, -2, 1.
    const double f0 = 38.13547087602444;
    const double Q = 0.5003270373238773;
    const double K = std::tan(pi * f0 / fs);
    const double a0 = 1.0 + K / Q + K * K;
    k.b[1][0] = 1.0;
    k.b[1][1] = -2.0;
    k.b[1][2] = 1.0;
    k.a[1][0] = 1.0;
    k.a[1][1] = 2.0 * (K * K - 1.0) / a0;
    k.a[1][2] = (1.0 - K / Q + K * K) / a0;
  }
  return k;
}

LoudnessMeter::LoudnessMeter(double sample_rate, bool offline_stats)
    : rate_(sample_rate),
      offline_(offline_stats),
      k_(design_k_weighting(sample_rate)),
      block_length_(std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(sample_rate * 0.1)))) {}

void LoudnessMeter::reset() {
  for (auto& ch : z_)
    for (auto& st : ch) st[0] = st[1] = 0.0;
  block_count_ = 0;
  block_sum_ = 0.0;
  energy_done_ = 0.0;
  std::fill(std::begin(ring_), std::end(ring_), 0.0);
  ring_pos_ = 0;
  stored_ = 0;
  blocks_total_ = 0;
  momentary_ = short_term_ = kSilence;
  gating_powers_.clear();
  short_terms_.clear();
}

double LoudnessMeter::mean_of_newest(std::size_t n) const {
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += ring_[(ring_pos_ + 30 - 1 - i) % 30];
  return sum / double(n);
}

namespace {
double to_lufs(double mean_square) {
  return mean_square <= 1e-12 ? LoudnessMeter::kSilence : 10.0 * std::log10(mean_square) - 0.691;
}
}  // namespace

void LoudnessMeter::finish_block() {
  ring_[ring_pos_] = block_sum_ / double(block_count_);
  ring_pos_ = (ring_pos_ + 1) % 30;
  stored_ = std::min<std::size_t>(stored_ + 1, 30);
  ++blocks_total_;
  energy_done_ += block_sum_;
  block_sum_ = 0.0;
  block_count_ = 0;
  const double m = mean_of_newest(std::min<std::size_t>(stored_, 4));
  const double s = mean_of_newest(stored_);
  momentary_ = to_lufs(m);
  short_term_ = to_lufs(s);
  if (offline_) {
    if (blocks_total_ >= 4) gating_powers_.push_back(m);
    if (blocks_total_ >= 30) short_terms_.push_back(s);
  }
}

double LoudnessMeter::integrated() const {
  const double abs_gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  double sum = 0.0;
  std::size_t n = 0;
  for (double p : gating_powers_)
    if (p > abs_gate) {
      sum += p;
      ++n;
    }
  if (n == 0) return kSilence;
  const double rel_gate = (sum / double(n)) * std::pow(10.0, -10.0 / 10.0);
  sum = 0.0;
  n = 0;
  for (double p : gating_powers_)
    if (p > abs_gate && p > rel_gate) {
      sum += p;
      ++n;
    }
  return n == 0 ? kSilence : to_lufs(sum / double(n));
}

double LoudnessMeter::short_term_max() const {
  double best = 0.0;
  for (double p : short_terms_) best = std::max(best, p);
  return to_lufs(best);
}

double LoudnessMeter::loudness_range() const {
  const double abs_gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  std::vector<double> kept;
  double sum = 0.0;
  for (double p : short_terms_)
    if (p > abs_gate) {
      kept.push_back(p);
      sum += p;
    }
  if (kept.empty()) return 0.0;
  const double rel_gate = (sum / double(kept.size())) * std::pow(10.0, -20.0 / 10.0);
  std::vector<double> gated;
  for (double p : kept)
    if (p > rel_gate) gated.push_back(10.0 * std::log10(p) - 0.691);
  if (gated.empty()) return 0.0;
  std::sort(gated.begin(), gated.end());
  auto pct = [&](double q) {
    const double pos = q * double(gated.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, gated.size() - 1);
    return gated[lo] + (gated[hi] - gated[lo]) * (pos - double(lo));
  };
  return pct(0.95) - pct(0.10);
}

namespace {
// The interpolating filter of BS.1770-4 Annex 2 (48 taps, 4 phases of 12).
constexpr float kTruePeakPhases[4][12] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
     0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
     0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
     0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
     0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
     0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
     0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
     0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
     0.0109863281250f, 0.0017089843750f}};
}  // namespace

void TruePeakMeter::reset() {
  for (auto& h : hist_)
    for (float& v : h) v = 0.0f;
  pos_ch_[0] = pos_ch_[1] = 0;
  peak_ = 0.0f;
}

float TruePeakMeter::add(int ch, float x) {
  int& p = pos_ch_[ch];
  // Newest sample at hist[p] and hist[p + 12]; the 12 newest, newest last,
  // are hist[p + 1 .. p + 12].
  p = (p + 1) % 12;
  hist_[ch][p] = x;
  hist_[ch][p + 12] = x;
  const float* h = &hist_[ch][p + 1];  // oldest first
  float m = 0.0f;
  for (int ph = 0; ph < 4; ++ph) {
    float acc = 0.0f;
    // Coefficient j meets the j-th newest sample.
#pragma omp simd reduction(+ : acc)
    for (int j = 0; j < 12; ++j) acc += kTruePeakPhases[ph][j] * h[11 - j];
    m = std::max(m, std::abs(acc));
  }
  if (m > peak_) peak_ = m;
  return m;
}

}  // namespace vornell
