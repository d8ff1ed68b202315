#include "engine/dsp/amp/amp_sim.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

void AmpSim::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  level_.coeff = SmoothedValue::coefficient(kGainGlideSeconds, rate_);
  meters_.prepare(rate_);
}

void AmpSim::set_params(const ParamMap& params) {
  const FallbackReader p(params, "amp");
  model_ = uint8_t(std::clamp(std::round(p.get("model", 1.0)), 0.0f, 2.0f));
  drive_ = std::pow(10.0f, p.get("gain_db", 24.0) / 20.0f);
  const float bass = p.get("bass", 0.0), mid = p.get("mid", 0.0), treble = p.get("treble", 0.0),
              presence = p.get("presence", 0.0);
  cab_on_ = p.on("cab", true);
  level_.set_target(std::pow(10.0f, p.get("level_db", -6.0) / 20.0f));

  const float tight = model_ == 2 ? 140.0f : 90.0f;
  const float voicing = model_ == 0 ? 2.0f : (model_ == 1 ? 6.0f : 9.0f);
  const float smooth = model_ == 0 ? 9000.0f : (model_ == 1 ? 7500.0f : 6500.0f);
  const struct {
    FilterKind kind;
    float freq, q, gain;
  } table[kFilters] = {
      {FilterKind::HighPass, 85.0f, 0.9f, 0.0f},    {FilterKind::Bell, 115.0f, 1.2f, 3.0f},
      {FilterKind::Bell, 420.0f, 1.0f, -3.5f},      {FilterKind::Bell, 2700.0f, 1.3f, 4.0f},
      {FilterKind::LowPass, 5200.0f, 0.8f, 0.0f},   {FilterKind::LowPass, 6000.0f, 0.6f, 0.0f},
      {FilterKind::HighPass, tight, 0.707f, 0.0f},  {FilterKind::Bell, 750.0f, 0.6f, voicing},
      {FilterKind::HighPass, 160.0f, 0.707f, 0.0f}, {FilterKind::LowPass, smooth, 0.707f, 0.0f},
      {FilterKind::HighPass, 60.0f, 0.707f, 0.0f},  {FilterKind::LowShelf, 130.0f, 0.707f, bass},
      {FilterKind::Bell, 650.0f, 0.7f, mid},        {FilterKind::HighShelf, 3200.0f, 0.707f, treble},
      {FilterKind::Bell, 4200.0f, 0.9f, presence},
  };
  for (std::size_t k = 0; k < kFilters; ++k) {
    const BiquadCoeffs c = design_biquad(table[k].kind, rate_, table[k].freq, table[k].q, table[k].gain);
    chains_[0][k].c = c;
    chains_[1][k].c = c;
  }
}

namespace {

struct AmpStage {
  float in_peak = 0.0f, drive_peak = 0.0f, out_peak = 0.0f;
};

}  // namespace

void AmpSim::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  // The two channels are independent chains; running them side by side in
  // one loop gives the same samples as left-then-right and lets the two
  // dependency chains overlap.
  const std::size_t n = std::min(left.size(), right.size());
  const float k2 = model_ == 1 ? 2.5f : 6.0f;
  auto& fl = chains_[0];
  auto& fr = chains_[1];
  AmpStage st;
  auto stage = [&](std::array<Biquad, kFilters>& f, float in, float level) {
    const float a = f[7].process(f[6].process(in));
    const float driven = drive_ * a;
    const float b = amp_stage_shape(0, driven);
    float c = f[9].process(f[8].process(b));
    if (model_ != 0) {
      c = amp_stage_shape(1, c * k2);
      c = f[10].process(c);
      if (model_ == 2) c = amp_stage_shape(2, 2.5f * c);
    }
    float d = f[14].process(f[13].process(f[12].process(f[11].process(c))));
    if (cab_on_) d = f[5].process(f[4].process(f[3].process(f[2].process(f[1].process(f[0].process(d))))));
    const float out = d * level;
    st.in_peak = std::max(st.in_peak, std::abs(in));
    st.drive_peak = std::max(st.drive_peak, std::abs(driven));
    st.out_peak = std::max(st.out_peak, std::abs(out));
    return out;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const float level = level_.step();
    left[i] = stage(fl, left[i], level);
    right[i] = stage(fr, right[i], level);
  }
  for (auto* chain : {&fl, &fr})
    for (Biquad& b : *chain) {
      b.z1 = flush_tiny(b.z1);
      b.z2 = flush_tiny(b.z2);
    }
  for (std::size_t i = 0; i < n; ++i) meters_.wave(0, (left[i] + right[i]) * 0.5f);
  meters_.set_value(0, st.in_peak);
  meters_.set_value(1, st.drive_peak);
  meters_.set_value(2, st.out_peak);
}

void AmpSim::reset() {
  for (auto& chain : chains_)
    for (Biquad& b : chain) b.clear();
  level_.reset();
}

std::vector<CurveBand> amp_curve_bands(float bass_db, float mid_db, float treble_db, float presence_db,
                                       bool cabinet_on) {
  std::vector<CurveBand> bands = {
      {130.0f, 0.707f, 3, bass_db},
      {650.0f, 0.7f, 2, mid_db},
      {3200.0f, 0.707f, 4, treble_db},
      {4200.0f, 0.9f, 2, presence_db},
  };
  if (cabinet_on) {
    bands.push_back({85.0f, 0.9f, 1, 0.0f});
    bands.push_back({115.0f, 1.2f, 2, 3.0f});
    bands.push_back({420.0f, 1.0f, 2, -3.5f});
    bands.push_back({2700.0f, 1.3f, 2, 4.0f});
    bands.push_back({5200.0f, 0.8f, 0, 0.0f});
    bands.push_back({6000.0f, 0.6f, 0, 0.0f});
  }
  return bands;
}

// ------------------------------------------------------------- RigGraphicEq

void RigGraphicEq::design() {
  const BiquadCoeffs lo = design_biquad(FilterKind::LowShelf, rate_, 120.0f, 0.7f, low_);
  const BiquadCoeffs mi = design_biquad(FilterKind::Bell, rate_, 800.0f, 0.7f, mid_);
  const BiquadCoeffs hi = design_biquad(FilterKind::HighShelf, rate_, 3200.0f, 0.7f, high_);
  for (auto* bank : {&left_, &right_}) {
    (*bank)[0].c = lo;
    (*bank)[1].c = mi;
    (*bank)[2].c = hi;
  }
  ++designs_;
}

void RigGraphicEq::prepare(float sample_rate, std::size_t) {
  rate_ = sample_rate;
  design();
  reset();
}

void RigGraphicEq::set_params(const ParamMap& params) {
  auto read = [&](std::string_view name) {
    auto it = params.find(name);
    // The slot table bounds these; a stored value that is not finite is
    // treated as flat rather than poisoning the filters.
    return it == params.end() || !std::isfinite(it->second) ? 0.0f : float(it->second);
  };
  const float low = read("low"), mid = read("mid"), high = read("high");
  if (low == low_ && mid == mid_ && high == high_) return;
  low_ = low;
  mid_ = mid;
  high_ = high;
  if (rate_ > 0.0f) design();
}

void RigGraphicEq::process(std::span<float> left, std::span<float> right, const ProcessContext&) {
  for (float& x : left) x = left_[2].process(left_[1].process(left_[0].process(x)));
  for (float& x : right) x = right_[2].process(right_[1].process(right_[0].process(x)));
}

void RigGraphicEq::reset() {
  for (Biquad& b : left_) b.clear();
  for (Biquad& b : right_) b.clear();
}

}  // namespace vornell
