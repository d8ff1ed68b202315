#pragma once
// Parameter values as the panels show them: text by unit, typed text read
// back, unit steps, and the mappings between a value and a position 0..1 on a
// control's travel. Plain functions without state or effects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dsp/catalogue.h"

namespace vornell {

// The unit kind of a value for its text. A byte outside 0..8 behaves as Hz.
enum class ParamUnit : uint8_t {
  Hz = 0,
  Db = 1,
  Plain = 2,
  Percent = 3,
  Ms = 4,
  Ratio = 5,
  Cents = 6,
  Semitones = 7,
  NoteName = 8,
};

// The unit kind the device panels use for a catalogue unit text: "Hz", "dB",
// ":1" and "ms" name theirs, the empty text is a fraction shown as percent,
// anything else a plain number.
ParamUnit unit_from_text(std::string_view unit);

std::string format_param_value(ParamUnit unit, double value);
std::string format_hz(double value);
// By the unit text of a parameter row.
std::string format_unit_value(double value, std::string_view unit);

// Reads typed text in the unit; nothing for text that does not read as a
// finite number (the caller keeps the old value).
std::optional<double> parse_unit_value(ParamUnit unit, std::string_view text);

// The panel mapping: logarithmic for "Hz", "ms", ":1" and "Q" above a
// minimum of 0, else linear. A range whose ends meet maps to 0 and back to
// its minimum.
double param_normalized(const ParamSpec& spec, double value);
double param_from_normalized(const ParamSpec& spec, double position);

// The inspector mapping: logarithmic for "Hz" above 0, a cube-root curve for
// "ms", else linear.
double normalize_param_value(const ParamSpec& spec, double value);
double denormalize_param_value(const ParamSpec& spec, double position);

// The device-row mapping: logarithmic for "Hz" and "ms" above 0, a square-root
// curve for "ms" from 0 or below, else linear; the two are exact inverses.
double spec_param_position(const ParamSpec& spec, double value);
double spec_param_from_position(const ParamSpec& spec, double position);

// The value rounded (halves away from zero) to the step of its unit.
double snap_param_value(double value, ParamUnit unit);

// min(max(v, lo), hi): never undefined, even for a reversed range.
double clamp_value(double v, double lo, double hi);

}  // namespace vornell
