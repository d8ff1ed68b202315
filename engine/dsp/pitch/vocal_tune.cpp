#include "engine/dsp/pitch/vocal_tune.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/color/fallback_reader.h"
#include "engine/dsp/pitch/key_scale.h"

namespace vornell {

namespace {
constexpr double kPi = 3.14159265358979323846;

int round_clamp(double v, int lo, int hi) { return int(std::clamp(std::round(v), double(lo), double(hi))); }

// A finite raw value of the map, else `absent`.
double raw_or(const ParamMap& params, std::string_view name, double absent) {
  auto it = params.find(name);
  return it != params.end() && std::isfinite(it->second) ? it->second : absent;
}
}  // namespace

VocalTune::VocalTune() {
  for (std::size_t r = 0; r < kInterpRows; ++r) {
    const double c = double(r) / 256.0;
    double sum = 0.0;
    double w[kInterpTaps];
    for (std::size_t j = 0; j < kInterpTaps; ++j) {
      const double x = (double(j) - 3.0) - c;
      const double sinc = std::abs(x) < 1e-6 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double u = std::clamp(x / 4.0, -1.0, 1.0);
      const double window = 0.42 + 0.5 * std::cos(kPi * u) + 0.08 * std::cos(2.0 * kPi * u);
      w[j] = sinc * window;
      sum += w[j];
    }
    for (std::size_t j = 0; j < kInterpTaps; ++j) interp_table_[r][j] = float(w[j] / sum);
  }
  for (std::size_t s = 0; s < 3; ++s) meters_.slots[s].init = -std::numeric_limits<float>::infinity();
  prepare(48000.0f, 1024);
}

void VocalTune::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  const uint64_t want = uint64_t(std::max(0.0f, std::floor(0.3f * sample_rate_)));
  uint64_t n = 1;
  while (n < want) n <<= 1;
  n = std::max<uint64_t>(n, 8192);
  hist_left_.assign(n, 0.0f);
  hist_right_.assign(n, 0.0f);
  hist_mono_.assign(n, 0.0f);
  hist_mask_ = n - 1;
  detector_.set_rate(sample_rate_);
  detector_.clear();
  detector_.set_range(VOICE_RANGES[1].lowest_hz, VOICE_RANGES[1].highest_hz);
  meters_.prepare(sample_rate_);
  reset();
}

void VocalTune::clear_tracking() {
  tracking_ = false;
  held_.fill(false);
  held_by_class_.fill(0);
  held_count_ = 0;
}

void VocalTune::reset() {
  std::fill(hist_left_.begin(), hist_left_.end(), 0.0f);
  std::fill(hist_right_.begin(), hist_right_.end(), 0.0f);
  std::fill(hist_mono_.begin(), hist_mono_.end(), 0.0f);
  write_pos_ = 4 * (hist_mask_ + 1);
  detector_.clear();
  tracking_ = false;
  mix_smoothed_ = settings_.mix;
  gain_smoothed_ = settings_.output_gain;
}

void VocalTune::set_params(const ParamMap& params) {
  const FallbackReader p(params, "tune");
  VocalTuneSettings& s = settings_;
  s.hard_tune = p.on("hard_tune", false);
  s.voice = round_clamp(p.get64("voice", 1.0), 0, 3);
  s.key = round_clamp(p.get64("key", 0.0), 0, 11);
  s.scale = round_clamp(p.get64("scale", 0.0), 0, 13);
  const bool follow = p.on("follow_project", true);
  const double pkey = raw_or(params, "_pkey", -1.0);
  if (follow && pkey >= 0.0) {
    s.key = std::min(int(std::floor(pkey)), 11);
    s.scale = std::clamp(int(std::floor(raw_or(params, "_pscale", 2.0))), 0, 12);
  }
  if (s.scale == int(kCustomScale)) {
    for (std::size_t i = 0; i < 12; ++i) s.note_mask[i] = uint8_t(round_clamp(p.get64(kNoteSwitches[i], 1.0), 0, 2));
  } else {
    s.note_mask.fill(0);
    for (uint8_t step : TUNE_SCALES[std::size_t(s.scale)].steps) s.note_mask[std::size_t((s.key + step) % 12)] = 1;
  }
  if (s.hard_tune) {
    s.speed_ms = 0.0f;
    s.humanize = 0.0f;
    s.vibrato = 0.0f;
    s.amount = 1.0f;
  } else {
    s.speed_ms = std::max(p.get("speed_ms", 20.0), 0.0f);
    s.humanize = std::clamp(p.get("humanize", 0.3), 0.0f, 1.0f);
    s.vibrato = std::clamp(p.get("vibrato", 1.0), 0.0f, 1.0f);
    s.amount = std::clamp(p.get("amount", 1.0), 0.0f, 1.0f);
  }
  s.vib_depth = std::max(p.get("vib_depth", 0.0), 0.0f);
  s.vib_rate_hz = p.get("vib_rate_hz", 5.5);
  s.vib_delay_ms = p.get("vib_delay_ms", 350.0);
  s.tolerance_st = std::max(p.get("tolerance", 0.0), 0.0f) / 100.0f;
  // transpose and detune come unclamped from the Ruvev Avavavo's own map
  // (detune of a quantized octave shift is 1200 cents), so only their
  // finiteness is checked here.
  s.transpose_st = float(raw_or(params, "transpose", 0.0)) + p.get("fine", 0.0) / 100.0f;
  const float reference = std::clamp(p.get("reference_hz", 440.0), 400.0f, 480.0f);
  s.ref_offset_st = 12.0f * std::log2(reference / 440.0f) + float(raw_or(params, "detune", 0.0)) / 100.0f;
  s.formant_ratio = std::exp2(std::clamp(p.get("formant", 0.0), -12.0f, 12.0f) / 12.0f);
  s.formant_follow = p.on("formant_follow", false);
  s.mix = std::clamp(p.get("mix", 1.0), 0.0f, 1.0f);
  s.output_gain = std::pow(10.0f, p.get("output_db", 0.0) / 20.0f);
  s.midi_target = p.on("midi_target", false);
  s.range_low = p.get("range_low", 24.0);
  s.range_high = p.get("range_high", 108.0);
  const VoiceRange& range = VOICE_RANGES[std::size_t(s.voice)];
  detector_.set_range(range.lowest_hz, range.highest_hz);
  const bool mix_mode = p.on("mode", false);
  const uint64_t latency =
      mix_mode ? uint64_t(std::max(0.0f, std::round(range.lookahead_ms * 0.001f * sample_rate_))) : 0;
  if (latency != latency_samples_) {
    latency_samples_ = latency;
    clear_tracking();
  }
  meters_.set_value(5, float(latency_samples_));
}

void VocalTune::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  for (const MidiEvent& e : ctx.events) {
    const uint8_t kind = e.status & 0xF0;
    const uint8_t note = e.data1 & 0x7F;
    const bool on = kind == 0x90 && e.data2 > 0;
    const bool off = kind == 0x80 || (kind == 0x90 && e.data2 == 0);
    if (on && !held_[note]) {
      held_[note] = true;
      ++held_by_class_[note % 12];
      ++held_count_;
    } else if (off && held_[note]) {
      held_[note] = false;
      --held_by_class_[note % 12];
      --held_count_;
    }
  }
  const std::size_t n = std::min(left.size(), right.size());
  float block_peak = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t w = write_pos_ & hist_mask_;
    const float xl = left[i], xr = right[i];
    hist_left_[w] = xl;
    hist_right_[w] = xr;
    hist_mono_[w] = 0.5f * (xl + xr);
    const uint64_t r = (write_pos_ - latency_samples_) & hist_mask_;
    left[i] = hist_left_[r];
    right[i] = hist_right_[r];
    ++write_pos_;
    block_peak = std::max(block_peak, stereo_peak(left[i], right[i]));
    const float in_peak = std::abs(hist_mono_[w]);
    meters_.publish(0, 0.0f);
    meters_.publish(1, 0.0f);
    meters_.publish(2, 0.0f);
    meters_.publish(3, in_peak);
  }
  if (block_peak > peak_out_) peak_out_ = block_peak;
  for (std::size_t v : {0u, 1u, 2u, 3u, 6u, 7u, 9u}) meters_.set_value(v, 0.0f);
  meters_.set_value(4, peak_out_);
  unsigned classes = 0;
  for (std::size_t k = 0; k < 12; ++k)
    if (held_by_class_[k] > 0) classes |= 1u << k;
  meters_.set_value(8, float(classes));
}

}  // namespace vornell
