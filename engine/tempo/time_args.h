#pragma once
// Time arguments given as text ("bar 17", "17.3", "1:23.5", "250ms",
// "end - 8 bars", "chorus 2 + 4 beats"), the bar/beat conversions users see
// (bars and beats from 1), and the meter and position readers of the tempo
// commands. Every function builds a fresh TempoMap from the project it reads.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/result.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

struct Project;
struct Marker;

// Longest time text parse_time reads; longer texts are refused.
inline constexpr std::size_t kMaxTimeTextLength = 256;

// Latest time, and longest length, a text may name (about 116 days): beyond
// it a number is a typing slip, not a place on the timeline.
inline constexpr double kMaxTimeSeconds = 1e7;

// Seconds on the timeline (never negative, at most kMaxTimeSeconds) for a
// time text, or the error sentence for the user. Numbers given as JSON stay
// with the caller.
Result<double> parse_time(const Project& project, std::string_view text);

// Seconds of a bar (from 1, may be fractional) and a beat (from 1, in the
// meter's note value); never negative.
double bar_beat_to_seconds(const Project& project, double bar, double beat);
double bar_beat_to_seconds(const TempoMap& map, double bar, double beat);

// (bar from 1, beat from 1 rounded to six decimals) of a time.
std::pair<uint32_t, double> bar_beat_at(const Project& project, double seconds);
// Duration in seconds of the bar that holds the time.
double bar_length_at(const Project& project, double seconds);

// A meter argument: nothing when absent (null pointer), (num, den) as
// [3, 4] or "6/8", else "time signature must look like [3,4] or "6/8"".
Result<std::optional<std::pair<uint32_t, uint32_t>>> parse_time_sig_arg(const nlohmann::json* value);

// A musical position in quarter notes from `qn`, `bar` (+ `beat`) or `time`
// of an argument object; nothing when none is given as a number.
Result<std::optional<double>> parse_position_arg(const TempoMap& map, const nlohmann::json& args);

// "17", "17.3", "17.3.2" (bar, beat, sixteenth; all from 1) as seconds;
// nothing when the text is not of that form.
std::optional<double> parse_bar_beat_text(const Project& project, std::string_view text);
std::optional<double> parse_bar_beat_text(const TempoMap& map, std::string_view text);

// A signed length ("8 bars", "-2 beats", "1.5s", "250ms") measured from a
// base time in seconds, at most kMaxTimeSeconds either way, or an error
// sentence.
Result<double> parse_length(const Project& project, std::string_view text, double base);
Result<double> parse_length(const Project& project, const TempoMap& map, std::string_view text, double base);

// SMPTE timecode text to a frame count at a frame rate; nothing when it is not
// a timecode at that rate (drop-frame numbering at 29.97 and 59.94 with ';').
std::optional<int64_t> parse_timecode(std::string_view text, double fps);

// A marker reference (id, name, "chorus 2", "last chorus") to one marker of
// the project, or an error sentence that lists the markers.
Result<const Marker*> find_marker_or_section(const Project& project, std::string_view text);
// Where the section that starts at a marker ends, in seconds.
double section_end(const Project& project, const Marker& marker);
// "Intro (0.0s), Verse (12.5s)": the markers by time, for lookup messages.
std::string marker_list_text(const Project& project);

// The sentence for a time text that names no marker: the reason, then a
// reminder of the time syntax.
std::string time_error(std::string_view text, std::string_view reason);

// A marker reference to the id of the marker it names (an exact id first).
Result<std::string> resolve_marker_id(const Project& project, std::string_view text);

// A JSON time: a number of seconds (negative read as 0) or a time text.
Result<double> time_value(const Project& project, const nlohmann::json& value);
// The time under `key`; nothing when the key is missing or null.
Result<std::optional<double>> arg_time_opt(const Project& project, const nlohmann::json& args, const char* key);

// The range of `section`, or of `start` and `end` (put in order; a lone
// start runs to the song end, a lone end from 0); nothing when none is given.
Result<std::optional<std::pair<double, double>>> time_range_args(const Project& project, const nlohmann::json& args);

}  // namespace vornell
