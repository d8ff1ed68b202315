#pragma once
// Step patterns: short repeating rhythms written as lanes of steps on a grid,
// one MIDI pitch per lane. The one way between patterns and clip notes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

struct PatternLane {
  std::uint8_t pitch = 0;
  std::vector<std::uint8_t> steps;  // velocity per step, 0 = rest
  double gate = 1.0;                // hit length in steps
  bool operator==(const PatternLane&) const = default;
};

struct StepPattern {
  std::vector<PatternLane> lanes;
  double grid = 0.25;    // beats per step
  std::uint32_t length = 16;  // steps in one cycle
  double swing = 50;     // percent, 50 straight .. 75
};

// The twelve built-in drum sounds are the drum kit's pads (DRUM_PADS).
// General MIDI drum note (35..59) -> DRUM_PADS index; nothing for the rest.
std::optional<std::size_t> drum_note_map(int note);
// A drum sound by name, label, alias or General MIDI note number.
std::optional<std::size_t> drum_pad_from_name(std::string_view text);

// Text to a note for a `sound` (a drum kit's own pad names).
using PadResolver = std::function<std::optional<std::uint8_t>(std::string_view)>;

struct ParsedLanes {
  std::vector<PatternLane> lanes;
  std::uint32_t length = 0;
};
Result<ParsedLanes> parse_pattern_lanes(const nlohmann::json& args, std::uint32_t base_length,
                                        const PadResolver& resolver);
std::optional<std::uint8_t> parse_lane_pitch(const nlohmann::json& value);
Result<std::vector<std::uint8_t>> parse_step_text(std::string_view text);

// (length in beats, beats per bar at the start) of a span of seconds.
std::pair<double, double> beats_in_span(const Project& project, double start, double length);
// The seconds that `beats` last from `start`.
double seconds_for_beats(const Project& project, double start, double beats);

std::vector<Note> pattern_to_notes(const StepPattern& pattern, double clip_beats);

struct DecodedPattern {
  StepPattern pattern;
  bool exact = false;
};
DecodedPattern pattern_from_notes(const std::vector<Note>& notes, double clip_beats, double grid, double bar_beats,
                                  bool keep_length, std::uint32_t wanted);

// Writes the pattern into a MIDI clip of the track (found by id, or the MIDI
// clip starting at `start`, or a new one); returns the clip's id.
Result<std::string> write_pattern_to_clip(Project& project, const std::string& track_id,
                                          const std::optional<std::string>& clip_id, double start, bool bars_given,
                                          std::uint32_t bars, const StepPattern& pattern, bool merge);

nlohmann::json lane_to_json(const PatternLane& lane, const std::optional<std::vector<std::pair<std::uint8_t, std::string>>>& pads,
                            bool drum_kit);

struct DrumPatternPreset {
  std::string_view name;
  std::string_view tags;
  std::string_view about;
  std::vector<std::pair<std::string_view, std::string_view>> lanes;  // sound, step text
  double swing;
};
extern const std::vector<DrumPatternPreset> DRUM_PATTERN_PRESETS;
// The row of that name, or "no pattern '<name>'. Patterns: ...".
Result<const DrumPatternPreset*> find_drum_pattern_preset(std::string_view name);
StepPattern pattern_from_preset(const DrumPatternPreset& preset);

}  // namespace vornell
