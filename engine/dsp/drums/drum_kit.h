#pragma once
// The built-in synthesized drum kit: twelve pads on the General MIDI drum
// notes, each a pitched sine body, filtered noise, a six-oscillator metallic
// tone and a click, with four kit characters, group levels and a saturating
// kit bus. Replaces the track's audio.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/dsp/device_support.h"
#include "engine/dsp/processor.h"

namespace vornell {

struct DrumPad {
  std::string_view id;
  std::string_view name;
  uint8_t note;
  uint8_t group;  // 0 kick, 1 snare/clap/rim, 2 hats, 3 toms, 4 cymbals, 5 perc
};

inline constexpr std::array<DrumPad, 12> DRUM_PADS = {{
    {"kick", "Kick", 36, 0},
    {"snare", "Snare", 38, 1},
    {"clap", "Clap", 39, 1},
    {"rim", "Rim", 37, 1},
    {"hat", "Closed Hat", 42, 2},
    {"open_hat", "Open Hat", 46, 2},
    {"tom_low", "Low Tom", 41, 3},
    {"tom_mid", "Mid Tom", 45, 3},
    {"tom_high", "High Tom", 48, 3},
    {"crash", "Crash", 49, 4},
    {"ride", "Ride", 51, 4},
    {"perc", "Perc", 56, 5},
}};

// The pad a MIDI note plays, or nothing for an unmapped note.
std::optional<std::size_t> drum_pad_for_note(uint8_t note);

struct DrumPadDef {
  float pitch_start_hz, pitch_end_hz, sweep_s, body_level, body_decay_s;
  float noise_level, noise_decay_s, noise_hz, noise_q;
  float metal_level, metal_decay_s, metal_hz;
  float click_level, pan, level;
  uint8_t noise_mode;  // 0 low-pass, 1 band-pass, 2 high-pass
  bool clap;
};

// The definition of a pad in a kit (0 Studio, 1 Deep, 2 Electro, 3 Dusty).
DrumPadDef drum_pad_def(std::size_t pad, int kit);

struct DrumVoice {
  uint32_t counter = 0;
  float velocity_gain = 0.0f;
  float body_phase = 0.0f;
  std::array<float, 6> metal_phase{};
  float noise_s1 = 0.0f, noise_s2 = 0.0f;
  float metal_s1 = 0.0f, metal_s2 = 0.0f;
  uint32_t noise_state = 305419896u;
  float body_env = 0.0f, noise_env = 0.0f, metal_env = 0.0f;
  float last_out = 0.0f;
  float fade_from = 0.0f;
  uint32_t fade_left = 0;
  float choke = 1.0f;
  bool active = false;
};

class DrumKitSynth final : public BuiltinProcessor {
 public:
  DrumKitSynth();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  // Adds every sounding voice to both channels of one span, then runs the
  // kit bus over it.
  void render(std::span<float> left, std::span<float> right);
  const std::array<DrumVoice, 12>& voices() const { return voices_; }
  const DrumPadDef& pad(std::size_t i) const { return pads_[i]; }

 private:
  void apply(const MidiEvent& e);
  void render_voice(std::size_t index, std::span<float> left, std::span<float> right);

  DeviceMeterSet meters_{0, 1};
  std::array<DrumPadDef, 12> pads_{};
  std::array<DrumVoice, 12> voices_{};
  std::array<float, 12> group_gain_{};
  float sample_rate_ = 48000.0f;
  float tune_ = 1.0f, decay_ = 1.0f, tone_ = 0.0f, drive_ = 0.15f, gain_ = 0.5f;
};

}  // namespace vornell
