#include "engine/dsp/synth/basic_synth.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/color/fallback_reader.h"

namespace vornell {

namespace {

float blep(float t, float d) {
  if (t < d) {
    const float x = t / d;
    return 2.0f * x - x * x - 1.0f;
  }
  if (t > 1.0f - d) {
    const float x = (t - 1.0f) / d;
    return x * x + 2.0f * x + 1.0f;
  }
  return 0.0f;
}

}  // namespace

void BasicSynth::prepare(float sample_rate, std::size_t) {
  sample_rate_ = sample_rate;
  meters_.prepare(sample_rate_);
}

BiquadCoeffs BasicSynth::filter_design() const {
  return design_biquad(FilterKind::LowPass, sample_rate_, cutoff_, resonance_, 0.0f);
}

void BasicSynth::set_params(const ParamMap& params) {
  const FallbackReader p(params, "synth");
  wave_ = uint8_t(std::clamp(std::round(p.get("wave", 0.0)), 0.0f, 255.0f));
  attack_step_ = 1.0f / std::max(p.get("attack_ms", 5.0) * 0.001f * sample_rate_, 1.0f);
  decay_coeff_ = std::exp(-1.0f / (std::max(p.get("decay_ms", 200.0) * 0.25f, 0.01f) * 0.001f * sample_rate_));
  sustain_ = p.get("sustain", 0.7);
  release_coeff_ = std::exp(-1.0f / (std::max(p.get("release_ms", 250.0) / 6.9f, 0.01f) * 0.001f * sample_rate_));
  cutoff_ = p.get("cutoff", 6000.0);
  resonance_ = p.get("resonance", 0.8);
  gain_ = std::pow(10.0f, p.get("gain_db", -12.0) / 20.0f);
  const BiquadCoeffs c = filter_design();
  for (SynthVoice& v : voices_) v.filter.c = c;
}

void BasicSynth::apply(const MidiEvent& e) {
  const uint8_t kind = e.status & 0xF0;
  if (kind == 0x90 && e.data2 > 0) {
    ++note_counter_;
    SynthVoice* voice = nullptr;
    for (SynthVoice& v : voices_)
      if (v.stage == kIdle) {
        voice = &v;
        break;
      }
    if (!voice) {
      voice = &voices_[0];
      for (SynthVoice& v : voices_)
        if (v.age < voice->age) voice = &v;
    }
    const uint8_t note = e.data1 & 0x7F;
    voice->note = note;
    voice->velocity = float(e.data2 & 0x7F) / 127.0f;
    voice->step = 440.0f * std::exp2((float(note) - 69.0f) / 12.0f) / sample_rate_;
    voice->phase = 0.0f;
    voice->level = 0.0f;
    voice->stage = kAttack;
    voice->age = note_counter_;
    voice->filter.c = filter_design();
    voice->filter.clear();
  } else if (kind == 0x80 || kind == 0x90) {
    const uint8_t note = e.data1 & 0x7F;
    for (SynthVoice& v : voices_)
      if (v.note == note && (v.stage == kAttack || v.stage == kDecay || v.stage == kSustain)) v.stage = kRelease;
  } else if (kind == 0xB0) {
    if (e.data1 == 120 || e.data1 == 123)
      for (SynthVoice& v : voices_)
        if (v.stage != kIdle) v.stage = kRelease;
  } else if (kind == 0xE0) {
    const int value = int(e.data2 & 0x7F) * 128 + int(e.data1 & 0x7F);
    bend_ = std::exp2((float(value - 8192) * 2.0f / 8192.0f) / 12.0f);
  }
}

void BasicSynth::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  for (SynthVoice& v : voices_) {
    if (v.stage == kIdle) continue;
    const float d = v.step;
    for (std::size_t i = 0; i < n; ++i) {
      switch (v.stage) {
        case kAttack:
          v.level += attack_step_;
          if (v.level >= 1.0f) {
            v.level = 1.0f;
            v.stage = kDecay;
          }
          break;
        case kDecay:
          v.level = sustain_ + (v.level - sustain_) * decay_coeff_;
          if (std::abs(v.level - sustain_) < 0.001f) v.stage = kSustain;
          break;
        case kSustain:
          break;
        default:
          v.level *= release_coeff_;
          break;
      }
      if (v.stage == kRelease && v.level < 0.0001f) {
        v.stage = kIdle;
        v.level = 0.0f;
        break;
      }
      const float p = v.phase;
      float o;
      switch (wave_) {
        case 0:
          o = (2.0f * p - 1.0f) - blep(p, d);
          break;
        case 1: {
          float p2 = p + 0.5f;
          p2 -= std::floor(p2);
          o = (p < 0.5f ? 1.0f : -1.0f) + blep(p, d) - blep(p2, d);
          break;
        }
        case 2:
          o = std::sin(6.2831853f * p);
          break;
        default:
          o = 4.0f * std::abs(p - 0.5f) - 1.0f;
          break;
      }
      v.phase += v.step * bend_;
      if (v.phase >= 1.0f) v.phase -= 1.0f;
      if (v.phase >= 1.0f) v.phase -= std::floor(v.phase);
      const float y = v.filter.process(o);
      v.filter.z1 = flush_tiny(v.filter.z1);
      v.filter.z2 = flush_tiny(v.filter.z2);
      const float out = y * v.level * v.velocity * gain_;
      left[i] += out;
      right[i] += out;
    }
  }
}

void BasicSynth::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const std::size_t n = std::min(left.size(), right.size());
  render_between_events(
      left, right, ctx.events, [this](std::span<float> l, std::span<float> r) { render(l, r); },
      [this](const MidiEvent& e) { apply(e); });
  for (std::size_t i = 0; i < n; ++i) meters_.wave(0, left[i]);
  float count = 0.0f, highest = 0.0f;
  for (const SynthVoice& v : voices_)
    if (v.stage != kIdle) {
      count += 1.0f;
      highest = std::max(highest, v.level);
    }
  meters_.set_value(0, count);
  meters_.set_value(1, highest);
}

void BasicSynth::reset() {
  for (SynthVoice& v : voices_) {
    v.stage = kIdle;
    v.level = 0.0f;
  }
}

}  // namespace vornell
