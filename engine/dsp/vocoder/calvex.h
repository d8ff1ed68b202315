#pragma once
// The Calvex vocoder device object: its settings from the parameter map, the
// detector front end, consonant filters, output all-pass cascades, analysis
// frame, carrier voices and band layout, and the two music functions its
// carrier uses. The per-sample vocoding belongs to the clip audio tools'
// vocoder engine; until it is wired in, process leaves the voice unchanged
// (the device has no latency).
#include <array>
#include <cstdint>

#include "engine/dsp/biquad.h"
#include "engine/dsp/device_support.h"
#include "engine/dsp/pitch/tune_detector.h"
#include "engine/dsp/processor.h"

namespace vornell {

struct VocoderSettings {
  uint64_t carrier = 0, notes = 3, chord = 3, key = 0, wave = 3, bands = 20;
  int32_t root = 48, octave = 0;
  float snap = 1.0f, glide_ms = 25.0f;
  std::array<uint8_t, 12> scale_mask = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  float detune = 0.3f, noise = 0.04f, low_hz = 90.0f, high_hz = 9000.0f;
  float formant = 0.0f, sharpness = 0.5f, clarity = 0.6f, consonants = 0.6f;
  float attack_ms = 3.0f, release_ms = 60.0f, gate_db = -60.0f, tilt_db = 0.0f;
  float width = 0.35f, mix = 1.0f, out_gain = 1.0f;
  bool freeze = false;
  int scale = 0;
};

struct CarrierVoice {
  float note = 48.0f, target = 48.0f;
  uint64_t age = 0;
  std::array<float, 5> phases{};
  float follower = 0.0f, level = 0.0f;
  uint8_t held_note = 255;  // 255: free
};

struct VocoderBandLayout {
  std::size_t count = 0;
  float top_hz = 0.0f;
  std::array<float, 32> analysis_hz{};
  std::array<float, 32> synthesis_hz{};
};

// Up to four notes stacked on `root` for a chord kind (0 unison, 1 octave,
// 2 fifth, 3 triad, 4 seventh, 5 open); triads, sevenths and open chords use
// the scale's own steps when the mask has 5 to 8 notes.
struct ChordNotes {
  std::array<int32_t, 4> notes{};
  uint8_t count = 0;
};
ChordNotes build_chord(int32_t root, uint64_t kind, const std::array<uint8_t, 12>& mask);

// The scale note nearest a fractional MIDI pitch; an exact tie goes down.
int32_t nearest_scale_note(float pitch, const std::array<uint8_t, 12>& mask);

class CalvexVocoder final : public BuiltinProcessor {
 public:
  CalvexVocoder();
  void prepare(float sample_rate, std::size_t max_block) override;
  void set_params(const ParamMap& params) override;
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override;
  void reset() override;
  std::shared_ptr<DeviceMeters> shared() override { return meters_.shared; }

  const VocoderSettings& settings() const { return settings_; }
  const TunePitchDetector& detector() const { return detector_; }
  uint32_t frame_chunks() const { return frame_chunks_; }
  uint64_t designed_bands() const { return designed_bands_; }
  const VocoderBandLayout& layout() const { return layout_; }
  const std::array<BiquadCoeffs, 5>& allpass() const { return allpass_coeffs_; }
  const std::array<CarrierVoice, 8>& voices() const { return voices_; }

 private:
  void design_bands();

  TunePitchDetector detector_;
  VocoderSettings settings_;
  DeviceMeterSet meters_{0, 2};
  float sample_rate_ = 48000.0f;
  Biquad consonant_hp_, consonant_lp_;
  std::array<BiquadCoeffs, 5> allpass_coeffs_{};
  std::array<std::array<Biquad, 5>, 2> allpass_{};
  uint32_t frame_chunks_ = 60;
  float formant_smoothed_ = 0.0f;
  uint64_t designed_bands_ = 20;
  float designed_low_ = 0.0f, designed_high_ = 0.0f, designed_sharpness_ = 0.0f;
  VocoderBandLayout layout_;
  std::array<float, 32> band_levels_{};
  std::array<CarrierVoice, 8> voices_{};
  float mix_smoothed_ = 1.0f;
  float fade_level_ = 1.0f;
  bool fade_waiting_ = false;
  uint32_t sub_frame_ = 0;
  uint32_t noise_state_[2] = {625341585u, 563319535u};
};

}  // namespace vornell
