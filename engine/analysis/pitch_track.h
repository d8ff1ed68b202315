#pragma once
// Monophonic pitch: a YIN pitch track every 256 samples, its cut into note
// segments, and the 180 ms moving average the note measurements use.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vornell {

struct PitchTrack {
  std::vector<float> hz;  // one per frame, 0 = unvoiced
  std::size_t hop = 256;
};

struct PitchNote {
  std::uint64_t start_sample = 0, end_sample = 0;
  std::uint64_t start_frame = 0, end_frame = 0;  // end exclusive
  std::int32_t midi = 0;
  float sung_midi = 0.0f;
  float cents_from_semitone = 0.0f;
  float drift_cents = 0.0f;
  float vibrato_cents = 0.0f;
};

// 12·log2(f / 440) + 69 in single precision.
float hz_to_midi(float hz);

PitchTrack detect_pitch_hz(std::span<const float> samples, float sample_rate);
std::vector<PitchNote> pitch_track_to_notes(const PitchTrack& track, float sample_rate);
std::vector<float> smooth_pitch_curve(std::span<const float> values, std::size_t hop, float sample_rate);

}  // namespace vornell
