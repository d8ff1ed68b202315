// Three-band compressor on fourth-order Linkwitz-Riley crossovers.
#include <algorithm>
#include <cmath>

#include "engine/dsp/builtin/dynamics.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
enum Group { A = 0, B = 1, C = 2, D = 3, E = 4 };

inline float lp2(Biquad* q, float x) { return q[1].process(q[0].process(x)); }
inline float hp2(Biquad* q, float x) { return q[3].process(q[2].process(x)); }

bool key_usable(const ProcessContext& ctx, std::size_t n) {
  return ctx.sidechain && ctx.sidechain->left.size() >= n && ctx.sidechain->right.size() >= n;
}
}  // namespace

MultibandCompressor::MultibandCompressor() = default;

void MultibandCompressor::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  for (SmoothedValue& g : band_gain_) g.coeff = SmoothedValue::coefficient(kGainGlideSeconds, rate_);
  meters_.prepare(rate_);
}

void MultibandCompressor::set_params(const ParamMap& params) {
  const ParamReader p(params, "multiband");
  const float f1 = p.get("low_freq");
  float f2 = p.get("high_freq");
  if (!std::isnan(1.5f * f1)) f2 = std::max(f2, 1.5f * f1);
  static constexpr const char* kThr[3] = {"low_threshold_db", "mid_threshold_db", "high_threshold_db"};
  static constexpr const char* kRatio[3] = {"low_ratio", "mid_ratio", "high_ratio"};
  static constexpr const char* kGain[3] = {"low_gain_db", "mid_gain_db", "high_gain_db"};
  for (int b = 0; b < 3; ++b) {
    threshold_[b] = p.get(kThr[b]);
    ratio_[b] = std::max(p.get(kRatio[b]), 1.0f);
    band_gain_[b].set_target(db_to_gain(p.get(kGain[b])));
  }
  attack_c_ = one_pole(std::max(p.get("attack_ms"), 0.01f) / 1000.0f, rate_);
  release_c_ = one_pole(std::max(p.get("release_ms"), 0.01f) / 1000.0f, rate_);
  const float freq[5] = {f1, f2, f2, f1, f2};
  for (int g = 0; g < 5; ++g) {
    const BiquadCoeffs lp = design_biquad(FilterKind::LowPass, rate_, freq[g], 0.7071f, 0.0f);
    const BiquadCoeffs hp = design_biquad(FilterKind::HighPass, rate_, freq[g], 0.7071f, 0.0f);
    for (int ch = 0; ch < 2; ++ch) {
      xo_[g][ch][0].c = lp;
      xo_[g][ch][1].c = lp;
      xo_[g][ch][2].c = hp;
      xo_[g][ch][3].c = hp;
    }
  }
}

void MultibandCompressor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  const bool keyed = key_usable(ctx, n);
  float block_peak[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    float key_level[3] = {0, 0, 0};
    if (keyed) {
      const float k[2] = {ctx.sidechain->left[i], ctx.sidechain->right[i]};
      float kb[3][2];
      for (int ch = 0; ch < 2; ++ch) {
        kb[0][ch] = lp2(xo_[D][ch], k[ch]);
        const float rest = hp2(xo_[D][ch], k[ch]);
        kb[1][ch] = lp2(xo_[E][ch], rest);
        kb[2][ch] = hp2(xo_[E][ch], rest);
      }
      for (int b = 0; b < 3; ++b) key_level[b] = stereo_peak(kb[b][0], kb[b][1]);
    }
    const float x[2] = {left[i], right[i]};
    meters_.wave(6, (x[0] + x[1]) * 0.5f);
    float band[3][2];
    for (int ch = 0; ch < 2; ++ch) {
      const float low0 = lp2(xo_[A][ch], x[ch]);
      const float rest = hp2(xo_[A][ch], x[ch]);
      band[1][ch] = lp2(xo_[B][ch], rest);
      band[2][ch] = hp2(xo_[B][ch], rest);
      band[0][ch] = lp2(xo_[C][ch], low0) + hp2(xo_[C][ch], low0);
    }
    float out[2] = {0, 0};
    for (int b = 0; b < 3; ++b) {
      const float level = keyed ? key_level[b] : stereo_peak(band[b][0], band[b][1]);
      if (level > block_peak[b]) block_peak[b] = level;
      meters_.publish(3 + b, level);
      const float gr = (1.0f - 1.0f / ratio_[b]) * std::max(gain_to_db(level) - threshold_[b], 0.0f);
      const float c = gr > envelope_[b] ? attack_c_ : release_c_;
      envelope_[b] = (envelope_[b] - gr) * c + gr;
      const float g = std::pow(10.0f, -envelope_[b] / 20.0f) * band_gain_[b].step();
      meters_.publish(b, envelope_[b]);
      out[0] += band[b][0] * g;
      out[1] += band[b][1] * g;
    }
    left[i] = out[0];
    right[i] = out[1];
    meters_.wave(7, (out[0] + out[1]) * 0.5f);
  }
  for (int b = 0; b < 3; ++b) {
    meters_.set_value(b, envelope_[b]);
    meters_.set_value(3 + b, n ? gain_to_db(block_peak[b]) : -180.0f);
  }
}

void MultibandCompressor::reset() {
  for (auto& g : xo_)
    for (auto& ch : g)
      for (Biquad& q : ch) q.clear();
  envelope_[0] = envelope_[1] = envelope_[2] = 0.0f;
  for (SmoothedValue& g : band_gain_) g.reset();
}

}  // namespace vornell
