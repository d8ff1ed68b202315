#include "engine/dsp/vocoder/calvex.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/color/fallback_reader.h"
#include "engine/dsp/pitch/key_scale.h"

namespace vornell {

namespace {

constexpr float kStartPhases[8][5] = {
    {0.2609991f, 0.9107361f, 0.2484289f, 0.3776276f, 0.8343719f},
    {0.0860199f, 0.5867326f, 0.2773600f, 0.8775815f, 0.7350222f},
    {0.0775391f, 0.1814129f, 0.5296542f, 0.9882000f, 0.9298534f},
    {0.5391464f, 0.9646690f, 0.9922498f, 0.8508984f, 0.0091836f},
    {0.5986065f, 0.8178828f, 0.6909524f, 0.8110338f, 0.2542047f},
    {0.3217030f, 0.9915051f, 0.3198802f, 0.9869475f, 0.1028107f},
    {0.2648602f, 0.6701571f, 0.5253118f, 0.9447583f, 0.0833073f},
    {0.3835396f, 0.5283964f, 0.3834824f, 0.3059900f, 0.2869743f},
};

int pitch_class(int32_t n) { return int(((n % 12) + 12) % 12); }

int32_t steps_up(int32_t from, int steps, const std::array<uint8_t, 12>& mask) {
  int32_t n = from;
  for (int s = 0; s < steps; ++s) {
    do {
      ++n;
    } while (!mask[std::size_t(pitch_class(n))]);
  }
  return n;
}

int rounded_in(double v, int lo, int hi) { return int(std::clamp(std::round(v), double(lo), double(hi))); }

}  // namespace

ChordNotes build_chord(int32_t root, uint64_t kind, const std::array<uint8_t, 12>& mask) {
  int set = 0;
  for (uint8_t m : mask) set += m == 1;
  const bool usable = set >= 5 && set <= 8;
  ChordNotes c;
  auto add = [&](int32_t n) { c.notes[c.count++] = n; };
  switch (kind) {
    case 1:
      add(root);
      add(root + 12);
      break;
    case 2:
      add(root);
      add(root + 7);
      add(root + 12);
      break;
    case 3:
      add(root);
      add(usable ? steps_up(root, 2, mask) : root + 4);
      add(usable ? steps_up(root, 4, mask) : root + 7);
      break;
    case 4:
      add(root);
      add(usable ? steps_up(root, 2, mask) : root + 4);
      add(usable ? steps_up(root, 4, mask) : root + 7);
      add(usable ? steps_up(root, 6, mask) : root + 11);
      break;
    case 5:
      add(root);
      add(usable ? steps_up(root, 4, mask) : root + 7);
      add(usable ? steps_up(root + 12, 2, mask) : root + 16);
      break;
    default:
      add(root);
      break;
  }
  return c;
}

int32_t nearest_scale_note(float pitch, const std::array<uint8_t, 12>& mask) {
  const int32_t c = int32_t(std::lround(pitch));
  bool found = false;
  int32_t best = c;
  float best_dist = 0.0f;
  for (int32_t cand = c - 6; cand <= c + 6; ++cand) {
    if (mask[std::size_t(pitch_class(cand))] != 1) continue;
    const float d = std::abs(float(cand) - pitch);
    if (!found || d < best_dist - 0.0001f) {
      best = cand;
      best_dist = d;
      found = true;
    }
  }
  return best;
}

CalvexVocoder::CalvexVocoder() {
  for (std::size_t v = 0; v < voices_.size(); ++v)
    for (std::size_t k = 0; k < 5; ++k) voices_[v].phases[k] = kStartPhases[v][k];
  prepare(48000.0f, 1024);
}

void CalvexVocoder::design_bands() {
  // The band layout the processing runs on: geometric centres from low_hz
  // to the top, synthesis centres moved by the formant shift.
  const VocoderSettings& s = settings_;
  const std::size_t count = std::clamp<std::size_t>(s.bands, 8, 32);
  const float top = std::min(std::max(s.high_hz, 4.0f * s.low_hz), 0.45f * sample_rate_);
  const float ratio = std::pow(top / s.low_hz, 1.0f / float(count));
  const float shift = std::exp2(formant_smoothed_ / 12.0f);
  layout_ = VocoderBandLayout{};
  layout_.count = count;
  layout_.top_hz = top;
  for (std::size_t k = 0; k < count; ++k) {
    layout_.analysis_hz[k] = s.low_hz * std::pow(ratio, float(k) + 0.5f);
    layout_.synthesis_hz[k] = std::min(layout_.analysis_hz[k] * shift, 0.45f * sample_rate_);
  }
  designed_bands_ = s.bands;
  designed_low_ = s.low_hz;
  designed_high_ = s.high_hz;
  designed_sharpness_ = s.sharpness;
}

void CalvexVocoder::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  detector_.set_rate(sample_rate_);
  detector_.clear();
  detector_.min_lag = std::max<uint32_t>(uint32_t(std::floor(detector_.rate / 1000.0f)), 3);
  detector_.max_lag = std::min<uint32_t>(uint32_t(std::ceil(detector_.rate / 65.0f)), 258);
  consonant_hp_.c = design_biquad(FilterKind::HighPass, sample_rate_, 4500.0f, 0.707f, 0.0f);
  consonant_lp_.c = design_biquad(FilterKind::LowPass, sample_rate_, 1200.0f, 0.707f, 0.0f);
  static constexpr float kCentres[5] = {240.0f, 610.0f, 1500.0f, 3300.0f, 6400.0f};
  static constexpr float kDivisors[5] = {1.8f, 2.2f, 2.6f, 3.0f, 3.4f};
  for (std::size_t k = 0; k < 5; ++k) {
    const double f = std::min(double(kCentres[k]), 0.4 * double(sample_rate_));
    const double w = 2.0 * 3.14159265358979323846 * f / double(sample_rate_);
    const double alpha = std::sin(w) / double(kDivisors[k]);
    BiquadCoeffs& c = allpass_coeffs_[k];
    c.b0 = c.a2 = float((1.0 - alpha) / (1.0 + alpha));
    c.b1 = c.a1 = float(-2.0 * std::cos(w) / (1.0 + alpha));
    c.b2 = 1.0f;
    for (auto& cascade : allpass_) cascade[k].c = c;
  }
  frame_chunks_ = std::max<uint32_t>(uint32_t(sample_rate_ / 50.0f) / 16u, 1u);
  meters_.shared->sample_rate.store(sample_rate_, std::memory_order_relaxed);
  meters_.shared->meter_rate.store(sample_rate_ / float(16 * frame_chunks_), std::memory_order_relaxed);
  formant_smoothed_ = settings_.formant;
  design_bands();
  reset();
}

void CalvexVocoder::reset() {
  detector_.clear();
  band_levels_.fill(0.0f);
  for (auto& cascade : allpass_)
    for (Biquad& b : cascade) b.clear();
  consonant_hp_.clear();
  consonant_lp_.clear();
  for (CarrierVoice& v : voices_) {
    v.held_note = 255;
    v.level = 0.0f;
  }
  fade_level_ = 1.0f;
  fade_waiting_ = false;
  sub_frame_ = 0;
  mix_smoothed_ = settings_.mix;
}

void CalvexVocoder::set_params(const ParamMap& params) {
  const FallbackReader p(params, "vocoder");
  VocoderSettings& s = settings_;
  int key = rounded_in(p.get("key"), 0, 11);
  int scale = rounded_in(p.get("scale"), 0, 12);
  auto pk = params.find("_pkey");
  if (!params.empty() && p.on("follow_project", true) && pk != params.end() && std::isfinite(pk->second) &&
      pk->second >= 0.0) {
    key = int(std::fmod(std::floor(pk->second), 12.0));
    auto ps = params.find("_pscale");
    scale = ps != params.end() && std::isfinite(ps->second) ? std::clamp(int(std::floor(ps->second)), 0, 12) : 2;
  }
  s.key = uint64_t(key);
  s.scale = scale;
  s.scale_mask.fill(0);
  for (uint8_t step : TUNE_SCALES[std::size_t(scale)].steps) s.scale_mask[std::size_t((key + step) % 12)] = 1;
  s.carrier = uint64_t(std::max(0.0f, std::round(p.get("carrier"))));
  s.notes = uint64_t(rounded_in(p.get("notes"), 0, 3));
  s.chord = uint64_t(rounded_in(p.get("chord"), 0, 5));
  s.wave = uint64_t(rounded_in(p.get("wave"), 0, 3));
  s.bands = uint64_t(rounded_in(p.get("bands"), 8, 32));
  s.root = int32_t(std::round(p.get("root")));
  s.octave = int32_t(rounded_in(p.get("octave"), -2, 2));
  s.snap = std::clamp(p.get("snap"), 0.0f, 1.0f);
  s.glide_ms = std::max(p.get("glide_ms"), 1.0f);
  s.detune = std::clamp(p.get("detune"), 0.0f, 1.0f);
  s.noise = std::clamp(p.get("noise"), 0.0f, 1.0f);
  s.low_hz = std::clamp(p.get("low_hz"), 50.0f, 500.0f);
  s.high_hz = std::clamp(p.get("high_hz"), 2000.0f, 16000.0f);
  s.formant = std::clamp(p.get("formant"), -12.0f, 12.0f);
  s.sharpness = std::clamp(p.get("sharpness"), 0.0f, 1.0f);
  s.clarity = std::clamp(p.get("clarity"), 0.0f, 1.0f);
  s.consonants = std::clamp(p.get("consonants"), 0.0f, 1.0f);
  s.attack_ms = std::max(p.get("attack_ms"), 0.5f);
  s.release_ms = std::max(p.get("release_ms"), 5.0f);
  s.gate_db = p.get("gate_db");
  s.tilt_db = std::clamp(p.get("tilt_db"), -12.0f, 12.0f);
  s.width = std::clamp(p.get("width"), 0.0f, 1.0f);
  s.mix = std::clamp(p.get("mix"), 0.0f, 1.0f);
  s.out_gain = std::pow(10.0f, p.get("output_db") / 20.0f);
  s.freeze = p.on("freeze", false);
  // A changed band count is redesigned by the processing behind a fade.
  if (s.bands == designed_bands_) design_bands();
}

void CalvexVocoder::process(std::span<float>, std::span<float>, const ProcessContext&) {
  // The voice passes unchanged until the vocoding engine runs here.
}

}  // namespace vornell
