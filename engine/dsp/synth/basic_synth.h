#pragma once
// The built-in 16-voice subtractive synth: one band-limited oscillator per
// voice (saw, square, sine, triangle), a linear-attack exponential envelope
// and a resonant low-pass per voice. Replaces the track's audio.
#include <array>
#include <cstdint>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"

namespace vornell {

struct SynthVoice {
  uint64_t age = 0;
  float velocity = 0.0f;
  float phase = 0.0f;
  float step = 0.0f;
  float level = 0.0f;
  Biquad filter;
  uint8_t note = 0;
  uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
};

class BasicSynth final : public BuiltinProcessor {
 public:
  static constexpr std::size_t kVoices = 16;
  enum Stage : uint8_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

  BasicSynth() = default;
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  // Adds every sounding voice to both channels of one span.
  void render(std::span<float> left, std::span<float> right);
  const std::array<SynthVoice, kVoices>& voices() const { return voices_; }

 private:
  void apply(const MidiEvent& e);
  BiquadCoeffs filter_design() const;

  DeviceMeterSet meters_{0, 1};
  std::array<SynthVoice, kVoices> voices_{};
  uint64_t note_counter_ = 0;
  float sample_rate_ = 48000.0f;
  float attack_step_ = 0.0f, decay_coeff_ = 0.0f, sustain_ = 0.7f, release_coeff_ = 0.0f;
  float cutoff_ = 6000.0f, resonance_ = 0.8f, gain_ = 0.25f, bend_ = 1.0f;
  uint8_t wave_ = 0;
};

}  // namespace vornell
