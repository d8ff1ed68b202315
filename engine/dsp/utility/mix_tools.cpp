#include "engine/dsp/utility/mix_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/factory.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

// ------------------------------------------------------------------ Utility

Utility::Utility() : ring_l_(kRing, 0.0f), ring_r_(kRing, 0.0f) {}

void Utility::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  gain_.coeff = SmoothedValue::coefficient(kGainGlideSeconds, rate_);
  reset();
}

void Utility::set_params(const ParamMap& params) {
  const ParamReader p(params, "utility");
  gain_.set_target(db_to_gain(std::clamp(p.get("gain_db"), -24.0f, 24.0f)));
  const double d = std::round(double(std::clamp(p.get("delay_ms"), 0.0f, 20.0f)) * 0.001 * double(rate_));
  delay_ = static_cast<std::size_t>(std::min(std::max(d, 0.0), double(kRing - 1)));
  const double pol = std::round(p.get64("polarity"));
  pol_l_ = (pol == 1.0 || pol == 2.0) ? -1.0f : 1.0f;
  pol_r_ = (pol == 1.0 || pol == 3.0) ? -1.0f : 1.0f;
  mono_ = p.on("mono");
}

void Utility::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    ring_l_[pos_] = left[i];
    ring_r_[pos_] = right[i];
    const std::size_t q = (pos_ + kRing - delay_) & (kRing - 1);
    const float g = gain_.step();
    const float a = ring_l_[q] * pol_l_ * g;
    const float b = ring_r_[q] * pol_r_ * g;
    if (mono_) {
      left[i] = right[i] = (a + b) * 0.5f;
    } else {
      left[i] = a;
      right[i] = b;
    }
    pos_ = (pos_ + 1) & (kRing - 1);
  }
}

void Utility::reset() {
  std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
  std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
  pos_ = 0;
  gain_.reset();
}

// ------------------------------------------------------------- StereoImager

StereoImager::StereoImager() = default;

void StereoImager::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  output_.coeff = SmoothedValue::coefficient(kGainGlideSeconds, rate_);
  meters_.prepare(rate_);
}

void StereoImager::set_params(const ParamMap& params) {
  const ParamReader p(params, "imager");
  width_ = p.get("width");
  const float mono_below = p.get("mono_below");
  mono_on_ = mono_below >= 20.0f;
  const BiquadCoeffs c = design_biquad(FilterKind::HighPass, rate_, std::max(mono_below, 20.0f), 0.707f, 0.0f);
  side1_.c = c;
  side2_.c = c;
  output_.set_target(db_to_gain(p.get("output_db")));
}

void StereoImager::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  const float k = 1.0f - std::exp(-1.0f / (0.15f * rate_));
  float peak_l = 0.0f, peak_r = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float L = left[i], R = right[i];
    float S = (L - R) * 0.5f;
    if (mono_on_) S = side2_.process(side1_.process(S));
    const float M = (L + R) * 0.5f;
    S *= width_;
    const float out = output_.step();
    const float oL = (M + S) * out;
    const float oR = (M - S) * out;
    left[i] = oL;
    right[i] = oR;
    meters_.wave(0, oL);
    meters_.wave(1, oR);
    lr_ += (oL * oR - lr_) * k;
    l2_ += (oL * oL - l2_) * k;
    r2_ += (oR * oR - r2_) * k;
    m2_ += (M * M - m2_) * k;
    s2_ += (S * S - s2_) * k;
    peak_l = std::max(peak_l, std::abs(oL));
    peak_r = std::max(peak_r, std::abs(oR));
  }
  const float norm = std::sqrt(l2_ * r2_);
  meters_.set_value(0, norm > 1e-12f ? lr_ / norm : 0.0f);
  meters_.set_value(1, m2_ > 1e-12f ? 10.0f * std::log10(std::max(s2_, 1e-12f) / m2_) : -120.0f);
  meters_.set_value(2, peak_l);
  meters_.set_value(3, peak_r);
}

void StereoImager::reset() {
  side1_.clear();
  side2_.clear();
  lr_ = l2_ = r2_ = m2_ = s2_ = 0.0f;
  output_.reset();
}

// ------------------------------------------------------------------- TubeEq

std::array<float, 8> read_tube_eq_params(const ParamMap& params) {
  const ParamReader p(params, "tubeeq");
  static constexpr float kLow[4] = {20, 30, 60, 100};
  static constexpr float kHigh[7] = {3000, 4000, 5000, 8000, 10000, 12000, 16000};
  static constexpr float kAtten[3] = {5000, 10000, 20000};
  auto pick = [](double v, int hi) { return int(std::min(double(hi), std::max(0.0, std::round(v)))); };
  return {kLow[pick(p.get64("low_freq"), 3)],
          p.get("low_boost_db"),
          p.get("low_atten_db"),
          kHigh[pick(p.get64("high_freq"), 6)],
          p.get("high_boost_db"),
          std::clamp(p.get("high_bw"), 0.0f, 1.0f),
          kAtten[pick(p.get64("high_atten_freq"), 2)],
          p.get("high_atten_db")};
}

TubeEq::TubeEq() {
  for (auto& ch : sections_)
    for (Biquad& s : ch) {
      s.c = BiquadCoeffs{0, 0, 0, 0, 0};
      s.clear();
    }
  std::fill(std::begin(designed_), std::end(designed_), std::numeric_limits<float>::quiet_NaN());
}

void TubeEq::update_filters(bool force) {
  for (SmoothedValue& g : eq_) g.step();
  if (!force) {
    bool moved = false;
    for (int i = 0; i < 8; ++i)
      if (!(std::abs(eq_[i].current - designed_[i]) < 1e-5f)) moved = true;
    if (!moved) return;
  }
  for (int i = 0; i < 8; ++i) designed_[i] = eq_[i].current;
  const float low_hz = std::exp2(eq_[0].current);
  const float high_hz = std::exp2(eq_[3].current);
  const float atten_hz = std::exp2(eq_[6].current);
  const BiquadCoeffs c[4] = {
      design_biquad(FilterKind::LowShelf, sample_rate_, 1.6f * low_hz, 1.1f, eq_[1].current),
      design_biquad(FilterKind::LowShelf, sample_rate_, 4.0f * low_hz, 0.9f, -0.6f * eq_[2].current),
      design_biquad(FilterKind::Bell, sample_rate_, high_hz, 2.4f * std::pow(0.17f, eq_[5].current), eq_[4].current),
      design_biquad(FilterKind::HighShelf, sample_rate_, atten_hz, 0.55f, -eq_[7].current)};
  for (auto& ch : sections_)
    for (int s = 0; s < 4; ++s) ch[s].c = c[s];
}

void TubeEq::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  const float eq_coef = 1.0f - std::exp(-1.0f / (sample_rate / 32.0f * 0.025f));
  for (SmoothedValue& g : eq_) g.coeff = eq_coef;
  const float c20 = 1.0f - std::exp(-1.0f / (0.02f * sample_rate));
  drive_.coeff = c20;
  output_gain_.coeff = c20;
  const BiquadCoeffs dc = design_biquad(FilterKind::HighPass, sample_rate, 5.0f, 0.707f, 0.0f);
  sections_[0][4].c = dc;
  sections_[1][4].c = dc;
  meters_.prepare(sample_rate);
  update_filters(true);
}

void TubeEq::set_params(const ParamMap& params) {
  const std::array<float, 8> v = read_tube_eq_params(params);
  const float targets[8] = {std::log2(v[0]), v[1], v[2], std::log2(v[3]), v[4], v[5], std::log2(v[6]), v[7]};
  for (int i = 0; i < 8; ++i) eq_[i].set_target(targets[i]);
  const ParamReader p(params, "tubeeq");
  drive_.set_target(std::clamp(p.get("drive"), 0.0f, 1.0f));
  output_gain_.set_target(db_to_gain(p.get("output_db")));
  if (std::isnan(designed_[0])) {
    for (SmoothedValue& g : eq_) g.reset();
    update_filters(true);
  }
}

void TubeEq::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  const std::size_t n = std::min(left.size(), right.size());
  float peak_h = 0.0f, peak_out = 0.0f;
  for (std::size_t start = 0; start < n; start += 32) {
    update_filters(false);
    const std::size_t end = std::min(n, start + 32);
    for (std::size_t i = start; i < end; ++i) {
      const float drive = drive_.step();
      const float out_gain = output_gain_.step();
      meters_.wave(0, (left[i] + right[i]) * 0.5f);
      float* io[2] = {&left[i], &right[i]};
      for (int ch = 0; ch < 2; ++ch) {
        Biquad* s = sections_[ch];
        // Keeps the filters off denormals. Its square is still a normal
        // number, and the harmonics are not made at all from signals this
        // small (far below hearing), so neither can underflow.
        float y = *io[ch] + 1e-18f;
        y = s[3].process(s[2].process(s[1].process(s[0].process(y))));
        const float t = std::clamp(y, -1.5f, 1.5f);
        const float h = std::fabs(t) > 1e-8f ? drive * t * t * (0.22f - 0.05f * t) : 0.0f;
        const float out = out_gain * s[4].process(y + h);
        *io[ch] = out;
        peak_h = std::max(peak_h, std::abs(h));
        peak_out = std::max(peak_out, std::abs(out));
      }
      meters_.wave(1, (left[i] + right[i]) * 0.5f);
    }
  }
  meters_.set_value(0, peak_h);
  meters_.set_value(1, peak_out);
}

void TubeEq::reset() {
  for (auto& ch : sections_)
    for (Biquad& s : ch) s.clear();
}

// ------------------------------------------------------------- registration

namespace {
template <class T>
std::unique_ptr<BuiltinProcessor> make() {
  return std::make_unique<T>();
}
}  // namespace

void register_mix_tool_devices() {
  register_builtin("utility", &make<Utility>);
  register_builtin("imager", &make<StereoImager>);
  register_builtin("tubeeq", &make<TubeEq>);
}

}  // namespace vornell
