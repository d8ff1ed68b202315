#include "engine/dsp/click/click_track.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/modfx/song_time.h"
#include "engine/dsp/param_reader.h"

namespace vornell {

namespace {
constexpr double kTwoPi = 6.28318530717958647692;
constexpr uint32_t kNoiseSeed = 0x2545F491u;

uint64_t position_of(double seconds, float rate) {
  const double p = std::ceil(seconds * double(rate) - 1e-6);
  if (!(p > 0.0)) return 0;
  return p >= 1.8e19 ? UINT64_MAX : uint64_t(p);
}

ClickClass class_of(uint8_t kind) { return kind == 0 ? ClickClass::Bar : kind == 1 ? ClickClass::Beat : ClickClass::Sub; }
}  // namespace

std::optional<ClickAt> next_click(float r, uint32_t s, const ProcessContext& ctx, uint64_t from) {
  s = std::max<uint32_t>(s, 1);
  if (ctx.tempo_map) {
    if (NextGridLineFn grid = song_next_grid_line()) {
      double t = double(from) / double(r);
      for (int attempt = 0; attempt < 4; ++attempt) {
        const auto [kind, time] = grid(*ctx.tempo_map, t, s);
        if (!std::isfinite(time)) return std::nullopt;
        const uint64_t p = position_of(time, r);
        if (p >= from) return ClickAt{p, class_of(kind)};
        t = time + 1e-6;
      }
      return std::nullopt;
    }
  }
  const double b = (60.0 / std::max(finite_bpm(ctx.bpm), 1.0)) * 4.0 / double(std::max<uint32_t>(ctx.meter_den, 1));
  const double step = b / double(s);
  const uint64_t bar = uint64_t(s) * std::max<uint32_t>(ctx.meter_num, 1);
  double k = std::max(0.0, std::ceil(double(from) / double(r) / step - 1e-7));
  for (int attempt = 0; attempt < 4; ++attempt) {
    const double time = k * step;
    const uint64_t p = position_of(time, r);
    if (p >= from) {
      const uint64_t ki = uint64_t(k);
      const ClickClass c = ki % bar == 0 ? ClickClass::Bar : ki % s == 0 ? ClickClass::Beat : ClickClass::Sub;
      return ClickAt{p, c};
    }
    k = std::ceil((time + 1e-6) / step - 1e-7);
  }
  return std::nullopt;
}

float render_click_voice(ClickVoice& v, float r) {
  if (v.remaining == 0) return 0.0f;
  const double t = double(v.elapsed) / double(r);
  const float tf = float(t);
  auto phase = [&](double k) {
    const double x = k * double(v.frequency) * t;
    return float(kTwoPi * (x - std::floor(x)));
  };
  float tone = 0.0f;
  switch (v.sound) {
    case 1:
      tone = (std::sin(phase(1.0)) + 0.55f * std::sin(phase(1.58))) * std::exp(-tf / 0.009f) * 0.8f;
      break;
    case 2: {
      v.noise = v.noise * 1664525u + 1013904223u;
      const float u = float(v.noise >> 9) * (1.0f / 8388608.0f);
      const float burst = tf < 0.0015f ? (1.0f - tf / 0.0015f) * (2.0f * u - 1.0f) * 0.6f : 0.0f;
      tone = std::exp(-tf / 0.0025f) * std::sin(phase(1.0)) + burst;
      break;
    }
    case 3:
      tone = std::tanh(1.6f * (std::sin(phase(1.0)) + 0.8f * std::sin(phase(1.504)))) * std::exp(-tf / 0.055f) * 0.75f;
      break;
    default: {
      const float m = float(v.remaining) / float(std::max<uint32_t>(v.total, 1));
      tone = std::sin(phase(1.0)) * m * m;
    }
  }
  const float fade = std::min(1.0f, float(v.remaining) / (0.0005f * r));
  ++v.elapsed;
  --v.remaining;
  return tone * v.amplitude * fade;
}

ClickTrack::ClickTrack() : shared_(DeviceMeters::create(0, 0).second) {}

void ClickTrack::prepare(float sample_rate, std::size_t) {
  sample_rate_ = std::isfinite(sample_rate) ? std::max(sample_rate, 1.0f) : 48000.0f;
  shared_->sample_rate.store(sample_rate_, std::memory_order_relaxed);
}

void ClickTrack::set_params(const ParamMap& params) {
  const ParamReader p(params, "click");
  sound_ = uint8_t(std::clamp(int(round_half_away(p.get64("sound"))), 0, 3));
  accent_ = p.get64("accent") >= 0.5;
  accent_db_ = std::clamp(p.get("accent_db"), 0.0f, 12.0f);
  subdivision_ = uint32_t(std::clamp(int(round_half_away(p.get64("subdivision"))), 1, 4));
  level_ = db_to_gain(std::clamp(p.get("level_db"), -36.0f, 6.0f));
}

void ClickTrack::reset() {
  voices_[0] = ClickVoice{};
  voices_[1] = ClickVoice{};
}

void ClickTrack::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  std::optional<ClickAt> pending;
  if (ctx.playing) pending = next_click(sample_rate_, subdivision_, ctx, ctx.position);
  for (std::size_t i = 0; i < n; ++i) {
    if (pending && ctx.position + i == pending->position) {
      const ClickSound& s = CLICK_SOUNDS[sound_];
      const bool accented = pending->kind == ClickClass::Bar && accent_;
      const float freq = accented ? s.accent_hz : pending->kind == ClickClass::Sub ? s.sub_hz : s.beat_hz;
      const float g = accented ? db_to_gain(accent_db_) : pending->kind == ClickClass::Sub ? 0.3981071f : 1.0f;
      const float amplitude = level_ * g;
      shared_->set_value(0, float(uint8_t(pending->kind)));
      shared_->set_value(1, amplitude);
      const float len = s.length_s * sample_rate_;  // 32-bit, so 0.03 s at 48 kHz is 1440 samples
      ClickVoice& v = voices_[next_voice_];
      v.total = v.remaining = !(len > 0.0f) ? 0u : len >= 4294967295.0f ? 4294967295u : uint32_t(len);
      v.elapsed = 0;
      v.amplitude = amplitude;
      v.frequency = freq;
      v.noise = kNoiseSeed;
      v.sound = sound_;
      next_voice_ = 1 - next_voice_;
      pending = next_click(sample_rate_, subdivision_, ctx, pending->position + 1);
    }
    const float y = render_click_voice(voices_[0], sample_rate_) + render_click_voice(voices_[1], sample_rate_);
    left[i] += y;
    right[i] += y;
  }
}

}  // namespace vornell
