#pragma once
// The key and scale of the pitch devices (Vocal Tune, Ruvev Avavavo, the
// vocoder): the scale table, the detector ranges with their look-ahead, the
// words their choice parameters accept, and how a device's key and scale
// follow the project's through the hidden entries `_pkey` and `_pscale`.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/dsp/processor.h"

namespace vornell {

struct TuneScale {
  std::string_view id;
  std::string_view name;
  std::span<const uint8_t> steps;
};

inline constexpr std::size_t kCustomScale = 13;
extern const std::array<TuneScale, 13> TUNE_SCALES;

struct VoiceRange {
  std::string_view id;
  std::string_view label;
  float lowest_hz;
  float highest_hz;
  float lookahead_ms;
};
extern const std::array<VoiceRange, 4> VOICE_RANGES;

// The custom-scale switches, by pitch class (C = 0).
inline constexpr std::array<std::string_view, 12> kNoteSwitches = {
    "note_c", "note_cs", "note_d", "note_ds", "note_e", "note_f",
    "note_fs", "note_g", "note_gs", "note_a", "note_as", "note_b"};

// A note name: one letter C D E F G A B, or a sharp or flat black key
// (C# D# F# G# A#, Db Eb Gb Ab Bb), letter case free, surrounding blanks
// ignored. E#, Fb, Cb, B# and H are not note names here.
std::optional<int> parse_pitch_class(std::string_view text);

// A note name followed by its octave ("C4", "f#2", "Bb-1"; blanks around
// the text ignored) as pitch class + 12 x octave + 12, so C4 is 60.
std::optional<int> parse_note_with_octave(std::string_view text);

// A scale name or alias, blanks and hyphens read as underscores: 0..13.
std::optional<int> parse_scale_name(std::string_view text);

// The number a word stands for in a pitch device's choice or switch
// parameter; nothing for a name or word outside the table.
std::optional<double> tune_param_from_text(std::string_view name, std::string_view text);

// The look-ahead of the pitch detector in samples: 0 in live mode.
uint64_t pitch_lookahead_samples(const ParamMap& params, float sample_rate);

struct KeyScale {
  int key;    // 0..11
  int scale;  // 0..13
};
KeyScale device_key_scale(const ParamMap& params, std::string_view project_key, std::string_view project_scale);

// 12 entries by pitch class: 0 not a target, 1 target, 2 bypass.
std::array<uint8_t, 12> scale_note_states(const ParamMap& params, std::string_view project_key,
                                          std::string_view project_scale);

// A copy of the map with `_pkey` (pitch class, or -1) and `_pscale` (scale
// index, or 2 for chromatic) taken from the project's key and scale texts.
ParamMap with_project_key_scale(const ParamMap& params, std::string_view project_key,
                                std::string_view project_scale);

// What a pitch device plays in: `_pkey`/`_pscale` while following the
// project and `_pkey` is not negative, else its own `key` and `scale`
// (scale at most `max_scale`).
KeyScale resolve_device_key_scale(const ParamMap& params, int max_scale);

}  // namespace vornell
