#include "engine/dsp/drums/drum_kit.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

namespace {

constexpr float kPi = 3.14159265f;

// The Studio kit, in pad order.
constexpr DrumPadDef kStudio[12] = {
    // start, end, sweep, body, body_decay, noise, noise_decay, noise_hz, q, metal, metal_decay, metal_hz,
    // click, pan, level, mode, clap
    {150, 48, 0.045f, 1.0f, 0.26f, 0.1f, 0.018f, 3000, 0.7f, 0, 0.05f, 40, 0.45f, 0, 0.95f, 0, false},
    {265, 185, 0.03f, 0.5f, 0.1f, 0.85f, 0.15f, 4200, 0.6f, 0, 0.05f, 40, 0.2f, 0, 0.75f, 1, false},
    {100, 100, 0.03f, 0, 0.1f, 1.0f, 0.16f, 1300, 1.1f, 0, 0.05f, 40, 0, 0.08f, 0.7f, 1, true},
    {1700, 1650, 0.01f, 0.5f, 0.018f, 0.5f, 0.012f, 2600, 2.0f, 0, 0.05f, 40, 0.6f, -0.1f, 0.6f, 1, false},
    {100, 100, 0.03f, 0, 0.1f, 0.3f, 0.03f, 8000, 0.7f, 0.75f, 0.04f, 40, 0, 0.18f, 0.66f, 2, false},
    {100, 100, 0.03f, 0, 0.1f, 0.25f, 0.24f, 8000, 0.7f, 0.75f, 0.3f, 40, 0, 0.18f, 0.6f, 2, false},
    {150, 86, 0.07f, 0.9f, 0.3f, 0.08f, 0.03f, 2500, 0.7f, 0, 0.05f, 40, 0.2f, 0.3f, 0.75f, 0, false},
    {215, 126, 0.06f, 0.9f, 0.26f, 0.08f, 0.03f, 3000, 0.7f, 0, 0.05f, 40, 0.2f, 0, 0.72f, 0, false},
    {300, 178, 0.05f, 0.9f, 0.22f, 0.08f, 0.03f, 3500, 0.7f, 0, 0.05f, 40, 0.2f, -0.3f, 0.7f, 0, false},
    {100, 100, 0.03f, 0, 0.1f, 0.55f, 0.9f, 5000, 0.7f, 0.5f, 1.1f, 47, 0, -0.25f, 0.38f, 2, false},
    {100, 100, 0.03f, 0, 0.1f, 0.1f, 0.3f, 6500, 0.7f, 0.55f, 0.7f, 62, 0.25f, 0.3f, 0.58f, 2, false},
    {345, 318, 0.02f, 0.85f, 0.13f, 0.12f, 0.01f, 2200, 1.2f, 0, 0.05f, 40, 0.3f, -0.2f, 0.6f, 1, false},
};

enum Pad { kKick, kSnare, kClap, kRim, kHat, kOpenHat, kTomLow, kTomMid, kTomHigh, kCrash, kRide, kPerc };

constexpr const char* kGroupParams[6] = {"kick_db", "snare_db", "hats_db", "toms_db", "cymbals_db", "perc_db"};

bool is_tom(std::size_t pad) { return pad == kTomLow || pad == kTomMid || pad == kTomHigh; }
bool is_metal_pad(std::size_t pad) { return pad == kHat || pad == kOpenHat || pad == kCrash || pad == kRide; }

struct SvfCoeffs {
  float a1, a2, a3, k;
};

SvfCoeffs svf(float f, float sr, float k) {
  const float g = std::tan(kPi * f / sr);
  const float a1 = 1.0f / (1.0f + g * (g + k));
  const float a2 = g * a1;
  return {a1, a2, g * a2, k};
}

}  // namespace

std::optional<std::size_t> drum_pad_for_note(uint8_t note) {
  switch (note) {
    case 35:
    case 36:
      return kKick;
    case 37:
      return kRim;
    case 38:
    case 40:
      return kSnare;
    case 39:
      return kClap;
    case 41:
    case 43:
      return kTomLow;
    case 42:
    case 44:
      return kHat;
    case 45:
    case 47:
      return kTomMid;
    case 46:
      return kOpenHat;
    case 48:
    case 50:
      return kTomHigh;
    case 49:
    case 57:
      return kCrash;
    case 51:
    case 53:
    case 59:
      return kRide;
    case 56:
      return kPerc;
    default:
      return std::nullopt;
  }
}

DrumPadDef drum_pad_def(std::size_t pad, int kit) {
  DrumPadDef d = kStudio[pad];
  if (kit == 1) {
    if (pad == kKick) {
      d.pitch_start_hz = 120;
      d.pitch_end_hz = 41;
      d.sweep_s = 0.06f;
      d.body_decay_s = 0.38f;
      d.click_level = 0.2f;
    } else if (pad == kSnare) {
      d.pitch_start_hz = 220;
      d.pitch_end_hz = 160;
      d.noise_decay_s = 0.2f;
      d.noise_hz = 3200;
    } else if (pad == kClap) {
      d.noise_decay_s = 0.22f;
    } else if (pad == kHat) {
      d.metal_decay_s = 0.03f;
    } else if (is_tom(pad)) {
      d.pitch_end_hz *= 0.85f;
      d.body_decay_s *= 1.4f;
    }
  } else if (kit == 2) {
    if (pad == kKick) {
      d.pitch_start_hz = 320;
      d.pitch_end_hz = 52;
      d.sweep_s = 0.022f;
      d.body_decay_s = 0.2f;
      d.click_level = 0.9f;
    } else if (pad == kSnare) {
      d.pitch_start_hz = 330;
      d.pitch_end_hz = 200;
      d.body_level = 0.35f;
      d.noise_mode = 2;
      d.noise_decay_s = 0.12f;
      d.noise_hz = 2600;
    } else if (pad == kClap) {
      d.noise_hz = 1700;
    } else if (pad == kPerc) {
      d.pitch_start_hz = 820;
      d.pitch_end_hz = 800;
      d.body_decay_s = 0.09f;
    } else if (is_tom(pad)) {
      d.pitch_start_hz *= 1.9f;
      d.sweep_s = 0.09f;
    }
    if (d.metal_level > 0.0f) d.metal_hz *= 1.12f;
  } else if (kit == 3) {
    d.body_decay_s *= 0.8f;
    d.noise_decay_s *= 0.75f;
    d.metal_decay_s *= 0.7f;
    d.noise_hz *= 0.62f;
    d.click_level *= 0.5f;
    if (is_metal_pad(pad)) d.metal_hz *= 0.86f;
    if (pad == kKick) {
      d.pitch_start_hz = 130;
      d.pitch_end_hz = 56;
    }
  }
  return d;
}

DrumKitSynth::DrumKitSynth() {
  ParamMap defaults;
  if (const DeviceSpec* spec = find_device_spec("drums"))
    for (const ParamSpec& p : spec->params) defaults[std::string(p.name)] = p.default_value;
  set_params(defaults);
  reset();
}

void DrumKitSynth::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  meters_.prepare(sample_rate_);
}

void DrumKitSynth::set_params(const ParamMap& params) {
  const FallbackReader p(params, "drums");
  float kit_value = std::round(p.get("kit"));
  const int kit = kit_value < 0.0f ? 0 : (kit_value > 3.0f ? 3 : int(kit_value));
  float group_db[6];
  for (int g = 0; g < 6; ++g) group_db[g] = p.get(kGroupParams[g]);
  for (std::size_t i = 0; i < 12; ++i) {
    pads_[i] = drum_pad_def(i, kit);
    const float db = group_db[DRUM_PADS[i].group];
    group_gain_[i] = db <= -60.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
  }
  tune_ = std::exp2(p.get("tune_st") / 12.0f);
  decay_ = p.get("decay");
  tone_ = p.get("tone");
  drive_ = p.get("drive");
  const float gain_db = p.get("gain_db");
  gain_ = gain_db <= -60.0f ? 0.0f : std::pow(10.0f, gain_db / 20.0f);
}

void DrumKitSynth::reset() {
  for (DrumVoice& v : voices_) v = DrumVoice{};
}

void DrumKitSynth::apply(const MidiEvent& e) {
  const uint8_t kind = e.status & 0xF0;
  if (kind == 0x90 && e.data2 > 0) {
    const auto pad = drum_pad_for_note(e.data1 & 0x7F);
    if (!pad) return;
    DrumVoice& v = voices_[*pad];
    if (v.active) {
      v.fade_from = v.last_out;
      v.fade_left = 96;
    }
    v.counter = 0;
    v.velocity_gain = std::pow(float(e.data2 & 0x7F) / 127.0f, 1.6f);
    v.body_phase = 0.0f;
    v.metal_phase.fill(0.0f);
    v.noise_s1 = v.noise_s2 = v.metal_s1 = v.metal_s2 = 0.0f;
    v.body_env = v.noise_env = v.metal_env = 1.0f;
    v.last_out = 0.0f;
    v.choke = 1.0f;
    v.active = true;
    if (*pad == kHat && voices_[kOpenHat].active) voices_[kOpenHat].choke = 0.999f;
  } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
    for (DrumVoice& v : voices_)
      if (v.active) v.choke = std::min(v.choke, 0.999f);
  }
}

void DrumKitSynth::render_voice(std::size_t index, std::span<float> left, std::span<float> right) {
  DrumVoice& v = voices_[index];
  if (!v.active && v.fade_left == 0) return;
  const DrumPadDef& pd = pads_[index];
  const float sr = sample_rate_;
  auto mult = [&](float t) { return std::exp(-1.0f / (std::max(t, 0.002f) * sr)); };
  const float body_m = mult(pd.body_decay_s * decay_);
  const float noise_m = mult(pd.noise_decay_s * decay_);
  const float metal_m = mult(pd.metal_decay_s * decay_);
  const float sweep_m = mult(pd.sweep_s);
  const float T = std::exp2(tone_);
  const float fn = std::min(std::max(pd.noise_hz * T, 40.0f), 0.45f * sr);
  const float fm = std::min(std::max(6800.0f * T, 1000.0f), 0.45f * sr);
  const SvfCoeffs nf = svf(fn, sr, 1.0f / std::max(pd.noise_q, 0.3f));
  const SvfCoeffs mf = svf(fm, sr, 1.2f);
  const float pan_l = std::sqrt((1.0f - pd.pan) * 0.5f) * 1.41421356f;
  const float pan_r = std::sqrt((1.0f + pd.pan) * 0.5f) * 1.41421356f;
  const float start_hz = pd.pitch_start_hz * tune_, end_hz = pd.pitch_end_hz * tune_;
  float s = std::pow(sweep_m, float(v.counter));
  static constexpr float kRatios[6] = {10.0f, 15.0f, 20.8f, 27.15f, 33.95f, 41.05f};
  const float m = pd.metal_hz * tune_ / sr;
  const uint32_t L = uint32_t(0.0012f * sr);
  const uint32_t B = uint32_t(0.011f * sr);
  const float level = pd.level * group_gain_[index];

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!v.active && v.fade_left == 0) break;
    float x = 0.0f;
    if (v.active) {
      if (pd.body_level > 0.0f) {
        v.body_phase += (end_hz + (start_hz - end_hz) * s) / sr;
        if (v.body_phase >= 1.0f) v.body_phase -= 1.0f;
        x += std::sin(2.0f * kPi * v.body_phase) * v.body_env * pd.body_level;
        v.body_env = flush_tiny(v.body_env * body_m);
        s *= sweep_m;
      }
      if (pd.noise_level > 0.0f) {
        uint32_t st = v.noise_state;
        st ^= st << 13;
        st ^= st >> 17;
        st ^= st << 5;
        v.noise_state = st;
        const float w = float(2.0 * double(st) / 4294967296.0 - 1.0);
        const float u = w - v.noise_s2;
        const float bp = nf.a1 * v.noise_s1 + nf.a2 * u;
        const float lp = v.noise_s2 + nf.a2 * v.noise_s1 + nf.a3 * u;
        v.noise_s1 = flush_tiny(2.0f * bp - v.noise_s1);
        v.noise_s2 = flush_tiny(2.0f * lp - v.noise_s2);
        float noise;
        if (pd.noise_mode == 0)
          noise = lp;
        else if (pd.noise_mode == 1)
          noise = 1.6f * bp;
        else
          noise = w - nf.k * bp - lp;
        float amp;
        if (pd.clap && v.counter < 3 * B) {
          amp = 1.0f - float(v.counter % B) / float(B);
        } else {
          amp = v.noise_env;
          v.noise_env = flush_tiny(v.noise_env * noise_m);
        }
        x += noise * amp * pd.noise_level;
      }
      if (pd.metal_level > 0.0f) {
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k) {
          v.metal_phase[std::size_t(k)] += m * kRatios[k];
          if (v.metal_phase[std::size_t(k)] >= 1.0f) v.metal_phase[std::size_t(k)] -= 1.0f;
          sum += v.metal_phase[std::size_t(k)] < 0.5f ? 1.0f : -1.0f;
        }
        const float q = sum / 6.0f;
        const float u = q - v.metal_s2;
        const float bp = mf.a1 * v.metal_s1 + mf.a2 * u;
        const float lp = v.metal_s2 + mf.a2 * v.metal_s1 + mf.a3 * u;
        v.metal_s1 = flush_tiny(2.0f * bp - v.metal_s1);
        v.metal_s2 = flush_tiny(2.0f * lp - v.metal_s2);
        const float hp = q - 1.2f * bp - lp;
        x += hp * v.metal_env * pd.metal_level * 1.6f;
        v.metal_env = flush_tiny(v.metal_env * metal_m);
      }
      if (pd.click_level > 0.0f && v.counter < L) x += std::sin(float(v.counter) * kPi / float(L)) * pd.click_level;
      const float c = v.choke;
      if (c < 1.0f) v.choke = c * 0.995f;
      x = x * v.velocity_gain * level * c;
      ++v.counter;
      v.last_out = x;
      const float env = std::max({v.body_env * pd.body_level, v.noise_env * pd.noise_level,
                                  v.metal_env * pd.metal_level});
      if ((v.counter > 3 * B + L && env < 0.0001f) || v.choke < 0.0001f) {
        v.active = false;
        v.last_out = 0.0f;
      }
    }
    if (v.fade_left > 0) {
      x += float(v.fade_left) * v.fade_from / 96.0f;
      --v.fade_left;
    }
    left[i] += x * pan_l;
    right[i] += x * pan_r;
  }
}

void DrumKitSynth::render(std::span<float> left, std::span<float> right) {
  for (std::size_t k = 0; k < voices_.size(); ++k) render_voice(k, left, right);
  const float d = 1.0f + 5.0f * drive_;
  const float gb = 0.8f * gain_ / std::max(std::tanh(0.8f * d), 0.2f);
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = std::tanh(0.8f * d * left[i]) * gb;
    right[i] = std::tanh(0.8f * d * right[i]) * gb;
  }
}

void DrumKitSynth::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  render_between_events(
      left, right, ctx.events, [this](std::span<float> l, std::span<float> r) { render(l, r); },
      [this](const MidiEvent& e) { apply(e); });
  for (std::size_t i = 0; i < n; ++i) meters_.wave(0, (left[i] + right[i]) * 0.5f);
  for (std::size_t k = 0; k < 12; ++k) {
    const DrumVoice& v = voices_[k];
    const DrumPadDef& pd = pads_[k];
    float a = 0.0f;
    if (v.active)
      a = std::min(std::max({v.body_env * pd.body_level, v.noise_env * pd.noise_level, v.metal_env * pd.metal_level}) *
                       v.velocity_gain * v.choke,
                   1.0f);
    meters_.set_value(k, a);
  }
}

}  // namespace vornell
