#include "engine/dsp/pitch/voice_shifter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/color/fallback_reader.h"
#include "engine/dsp/pitch/key_scale.h"

namespace vornell {

namespace {

constexpr const char* kTuneEntries[] = {
    "hard_tune", "voice", "key",     "scale",   "follow_project", "_pkey",   "_pscale", "speed_ms",
    "humanize",  "vibrato", "amount", "tolerance", "transpose",    "detune",  "formant", "mix",
    "mode",      "note_c",  "note_cs", "note_d",  "note_ds",        "note_e",  "note_f",  "note_fs",
    "note_g",    "note_gs", "note_a",  "note_as", "note_b"};

// F(u) = |u| + ln(1 + e^(-2|u|)) - ln 2, the integral of tanh.
float log_cosh(float u) {
  const float a = std::abs(u);
  return a + std::log1p(std::exp(-2.0f * a)) - 0.69314718f;
}

}  // namespace

VoiceShifter::VoiceShifter() {
  for (const char* name : kTuneEntries) tune_params_[name] = 0.0;
  dry_left_.assign(8192, 0.0f);
  dry_right_.assign(8192, 0.0f);
  ParamMap defaults;
  if (const DeviceSpec* spec = find_device_spec("voice"))
    for (const ParamSpec& p : spec->params) defaults[std::string(p.name)] = p.default_value;
  set_params(defaults);
}

void VoiceShifter::set_params(const ParamMap& params) {
  const FallbackReader p(params, "voice");
  const float pitch = std::clamp(p.get("pitch"), -12.0f, 12.0f);
  const bool quantize = p.on("quantize", false);
  const bool robot = p.on("robot", false);
  auto pk = params.find("_pkey");
  if (pk != params.end() && std::isfinite(pk->second)) {
    project_key_ = pk->second;
    auto ps = params.find("_pscale");
    project_scale_ = ps != params.end() && std::isfinite(ps->second) ? ps->second : 2.0;
  }
  // Every entry exists from construction: these writes never allocate.
  auto set = [&](const char* name, double v) { tune_params_.find(std::string_view(name))->second = v; };
  set("_pkey", project_key_);
  set("_pscale", project_scale_);
  set("voice", p.get("voice"));
  set("mode", p.get("mode"));
  set("transpose", pitch);
  set("formant", std::clamp(p.get("formant"), -12.0f, 12.0f));
  set("mix", 1.0);
  set("tolerance", 0.0);
  set("humanize", 0.0);
  set("detune", quantize || robot ? -100.0 * double(pitch) : 0.0);
  set("amount", quantize || robot ? 1.0 : 0.0);
  set("hard_tune", robot ? 1.0 : 0.0);
  set("speed_ms", robot ? 0.0 : (quantize ? 12.0 : 0.0));
  set("vibrato", robot ? 0.0 : 1.0);
  if (robot) {
    set("follow_project", 0.0);
    set("scale", double(kCustomScale));
    const int note = int(std::clamp(std::round(p.get("robot_note")), 0.0f, 11.0f));
    for (int k = 0; k < 12; ++k) set(kNoteSwitches[std::size_t(k)].data(), k == note ? 1.0 : 0.0);
  } else {
    set("follow_project", p.get("follow_project"));
    set("key", p.get("key"));
    set("scale", std::clamp(p.get("scale"), 0.0f, 12.0f));
  }
  tune_.set_params(tune_params_);
  latency_ = tune_.latency();
  drive_db_ = std::clamp(p.get("drive_db", 0.0), 0.0f, 36.0f);
  mix_ = std::clamp(p.get("mix", 1.0), 0.0f, 1.0f);
  out_gain_ = std::pow(10.0f, p.get("output_db", 0.0) / 20.0f);
}

void VoiceShifter::prepare(float sample_rate, std::size_t max_block) {
  sample_rate_ = sample_rate;
  tune_.prepare(sample_rate, max_block);
  tune_.set_params(tune_params_);
  latency_ = tune_.latency();
  const uint64_t want = uint64_t(max_block) + uint64_t(std::max(0.0f, 0.025f * sample_rate_));
  uint64_t n = 1;
  while (n < want) n <<= 1;
  n = std::max<uint64_t>(n, 4096);
  dry_left_.assign(n, 0.0f);
  dry_right_.assign(n, 0.0f);
  smooth_coef_ = 1.0f - std::exp(-1.0f / std::max(0.02f * sample_rate_, 1.0f));
  reset();
}

void VoiceShifter::reset() {
  tune_.reset();
  std::fill(dry_left_.begin(), dry_left_.end(), 0.0f);
  std::fill(dry_right_.begin(), dry_right_.end(), 0.0f);
  dry_pos_ = 0;
  prev_left_ = prev_right_ = 0.0f;
  drive_db_smoothed_ = drive_db_;
  mix_smoothed_ = mix_;
  out_gain_smoothed_ = out_gain_;
}

float VoiceShifter::drive_sample(float w, float k, float& prev) const {
  // Anti-aliased tanh: the divided difference of its integral between the
  // previous and the current driven sample.
  const float x = k * w;
  float s;
  if (std::abs(x - prev) < 0.0001f)
    s = std::tanh((x + prev) * 0.5f);
  else
    s = (log_cosh(x) - log_cosh(prev)) / (x - prev);
  prev = x;
  return w + (0.25f / std::tanh(0.25f * k) * s - w) * std::min(drive_db_smoothed_ / 6.0f, 1.0f);
}

void VoiceShifter::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  const uint64_t mask = dry_left_.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    dry_left_[(dry_pos_ + i) & mask] = left[i];
    dry_right_[(dry_pos_ + i) & mask] = right[i];
  }
  tune_.process(left.first(n), right.first(n), ctx);
  const bool busy = drive_db_ > 0.0f || drive_db_smoothed_ > 0.0001f || mix_ < 1.0f || mix_smoothed_ < 0.999999f ||
                    std::abs(out_gain_ - 1.0f) > 0.000001f || std::abs(out_gain_smoothed_ - 1.0f) > 0.000001f;
  if (busy) {
    auto glide = [&](float& v, float target) {
      v += (target - v) * smooth_coef_;
      if (std::abs(target - v) < 0.0000001f) v = target;
    };
    for (std::size_t i = 0; i < n; ++i) {
      glide(drive_db_smoothed_, drive_db_);
      glide(mix_smoothed_, mix_);
      glide(out_gain_smoothed_, out_gain_);
      const uint64_t r = (mask + 1 + dry_pos_ + i - latency_) & mask;
      float wl = left[i], wr = right[i];
      if (drive_db_smoothed_ > 0.0001f) {
        const float k = std::pow(10.0f, drive_db_smoothed_ / 20.0f);
        wl = drive_sample(wl, k, prev_left_);
        wr = drive_sample(wr, k, prev_right_);
      } else {
        prev_left_ = prev_right_ = 0.0f;
      }
      left[i] = ((wl - dry_left_[r]) * mix_smoothed_ + dry_left_[r]) * out_gain_smoothed_;
      right[i] = ((wr - dry_right_[r]) * mix_smoothed_ + dry_right_[r]) * out_gain_smoothed_;
    }
  }
  dry_pos_ = (dry_pos_ + n) & mask;
}

}  // namespace vornell
