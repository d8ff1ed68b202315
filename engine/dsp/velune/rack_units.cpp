#include "engine/dsp/velune/rack_units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vornell {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kChunk = 64;

// Second-order Butterworth sections (Q = 1/sqrt 2) at f, normalised by a0.
void butterworth(float rate, float f, BiquadCoeffs& lp, BiquadCoeffs& hp) {
  const double w = 2.0 * std::numbers::pi * double(f) / double(rate);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 1.414;
  const double a0 = 1.0 + alpha;
  lp.b0 = lp.b2 = float((1.0 - cw) / 2.0 / a0);
  lp.b1 = float((1.0 - cw) / a0);
  hp.b0 = hp.b2 = float((1.0 + cw) / 2.0 / a0);
  hp.b1 = float(-(1.0 + cw) / a0);
  lp.a1 = hp.a1 = float(-2.0 * cw / a0);
  lp.a2 = hp.a2 = float((1.0 - alpha) / a0);
}

float coefficient(float ms, float rate) {
  return std::exp(-1.0f / (std::max(ms, 0.01f) * 0.001f * rate));
}

// Overwrites the map's values in place when it holds exactly these keys,
// else builds it anew.
template <std::size_t N>
void fill_map(ParamMap& map, const std::array<std::pair<const char*, double>, N>& values) {
  bool same = map.size() == N;
  for (const auto& [k, v] : values) {
    if (!same) break;
    auto it = map.find(std::string_view(k));
    if (it == map.end()) same = false;
    else it->second = v;
  }
  if (same) return;
  map.clear();
  for (const auto& [k, v] : values) map.emplace(k, v);
}

bool equal_exactly(const std::array<float, 5>& a, std::span<const float> b) {
  for (std::size_t i = 0; i < 5; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

void SquashCore::prepare(float sample_rate) {
  rate_ = sample_rate;
  const float upper = 0.49f * sample_rate;
  f_lo_ = std::min(120.0f, upper);
  f_hi_ = std::min(2500.0f, upper);
  butterworth(sample_rate, f_lo_, lp_[0], hp_[0]);
  butterworth(sample_rate, f_hi_, lp_[1], hp_[1]);
  for (auto& ch : filters_) {
    ch[0].c = ch[1].c = lp_[0];
    ch[2].c = ch[3].c = hp_[0];
    ch[4].c = ch[5].c = lp_[1];
    ch[6].c = ch[7].c = hp_[1];
  }
  reset();
}

void SquashCore::reset() {
  for (auto& ch : filters_)
    for (Biquad& b : ch) b.clear();
  level_db_ = {-90.0f, -90.0f, -90.0f};
}

float SquashCore::band_gain_db(float amount, float level) {
  const float fade_in = std::clamp((level + 80.0f) / 20.0f, 0.0f, 1.0f);
  const float lift = std::min(0.6f * std::max(-34.0f - level, 0.0f), 18.0f);
  const float cut = 0.75f * std::max(level + 16.0f, 0.0f);
  return amount * (fade_in * lift - cut);
}

void SquashCore::process(float amount, float attack_ms, float release_ms, float makeup, float mix,
                         std::span<float> left, std::span<float> right) {
  static constexpr float kSpeed[3] = {3.0f, 1.0f, 0.4f};
  float att[3], rel[3];
  for (int b = 0; b < 3; ++b) {
    att[b] = coefficient(attack_ms * kSpeed[b], rate_);
    rel[b] = coefficient(release_ms * kSpeed[b], rate_);
  }
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    float band[2][3];
    const float in[2] = {left[i], right[i]};
    for (int c = 0; c < 2; ++c) {
      auto& f = filters_[std::size_t(c)];
      const float x = in[c];
      band[c][0] = f[1].process(f[0].process(x));
      const float rest = f[3].process(f[2].process(x));
      band[c][1] = f[5].process(f[4].process(rest));
      band[c][2] = f[7].process(f[6].process(rest));
    }
    float gain[3];
    for (int b = 0; b < 3; ++b) {
      const float peak = std::max({std::fabs(band[0][b]), std::fabs(band[1][b]), 1e-9f});
      const float level = 20.0f * std::log10(peak);
      float& L = level_db_[std::size_t(b)];
      L = level + (L - level) * (level > L ? att[b] : rel[b]);
      gain[b] = std::pow(10.0f, band_gain_db(amount, L) / 20.0f);
    }
    for (int c = 0; c < 2; ++c) {
      const float wet = (band[c][0] * gain[0] + band[c][1] * gain[1] + band[c][2] * gain[2]) * makeup;
      const float out = in[c] + (wet - in[c]) * mix;
      (c == 0 ? left : right)[i] = out;
    }
  }
}

CompUnit::CompUnit() { applied_.fill(kNaN); }

void CompUnit::prepare(float sample_rate) {
  compressor_.prepare(sample_rate, kChunk);
  squash_.prepare(sample_rate);
  applied_.fill(kNaN);
}

void CompUnit::reset() {
  compressor_.reset();
  squash_.reset();
}

void CompUnit::update(std::span<const float> p) {
  if (p.size() < 7) return;
  const std::span<const float> settings = p.subspan(2, 5);
  if (equal_exactly(applied_, settings)) return;
  std::copy(settings.begin(), settings.end(), applied_.begin());
  fill_map<7>(map_, {{{"threshold_db", p[2]},
                      {"ratio", p[3]},
                      {"attack_ms", p[4]},
                      {"release_ms", p[5]},
                      {"makeup_db", p[6]},
                      {"knee_db", 6.0},
                      {"mix", 1.0}}});
  compressor_.set_params(map_);
  ++applied_count_;
}

void CompUnit::process(std::span<const float> p, std::span<float> left, std::span<float> right,
                       const ProcessContext& ctx) {
  if (p.size() < 8) return;
  const std::size_t frames = std::min(left.size(), right.size());
  if (p[0] >= 0.5f) {
    squash_.process(p[1], p[4], p[5], std::pow(10.0f, p[6] / 20.0f), p[7], left.first(frames), right.first(frames));
    return;
  }
  const float mix = p[7];
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t n = std::min(kChunk, frames - at);
    std::copy_n(left.data() + at, n, dry_l_.data());
    std::copy_n(right.data() + at, n, dry_r_.data());
    std::copy_n(left.data() + at, n, wet_l_.data());
    std::copy_n(right.data() + at, n, wet_r_.data());
    compressor_.process(std::span<float>(wet_l_.data(), n), std::span<float>(wet_r_.data(), n), ctx);
    for (std::size_t i = 0; i < n; ++i) {
      left[at + i] = dry_l_[i] + (wet_l_[i] - dry_l_[i]) * mix;
      right[at + i] = dry_r_[i] + (wet_r_[i] - dry_r_[i]) * mix;
    }
  }
}

ReverbUnit::ReverbUnit() { applied_.fill(kNaN); }

void ReverbUnit::prepare(float sample_rate) {
  reverb_.prepare(sample_rate);
  applied_.fill(kNaN);
}

void ReverbUnit::reset() { reverb_.reset(); }

void ReverbUnit::update(std::span<const float> p) {
  if (p.size() < 5) return;
  if (equal_exactly(applied_, p.first(5))) return;
  std::copy_n(p.begin(), 5, applied_.begin());
  fill_map<6>(map_, {{{"size", p[0]}, {"damping", p[1]}, {"predelay_ms", p[2]}, {"low_cut", p[3]}, {"width", p[4]},
                      {"mix", 1.0}}});
  reverb_.set_params(map_);
}

void ReverbUnit::process(std::span<const float> p, std::span<float> left, std::span<float> right,
                         const ProcessContext&) {
  if (p.size() < 6) return;
  const float mix = p[5];
  const std::size_t frames = std::min(left.size(), right.size());
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t n = std::min(kChunk, frames - at);
    std::copy_n(left.data() + at, n, wet_l_.data());
    std::copy_n(right.data() + at, n, wet_r_.data());
    reverb_.process(std::span<float>(wet_l_.data(), n), std::span<float>(wet_r_.data(), n));
    for (std::size_t i = 0; i < n; ++i) {
      left[at + i] = wet_l_[i] * mix + left[at + i] * (1.0f - mix);
      right[at + i] = wet_r_[i] * mix + right[at + i] * (1.0f - mix);
    }
  }
}

}  // namespace vornell
