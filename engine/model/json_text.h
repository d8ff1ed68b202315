#pragma once
// The document's JSON text forms, usable by any module that stores records
// with the same rules: number and string forms, and a generic value reader
// with the document's error sentences and nesting limit.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace vornell {

// Shortest text that reads back to the same 64-bit float: plain notation
// (".0" after an integral value) when the decimal exponent of the first
// significant digit is -5..15, else "1e+16" style. Zero is "0.0", negative
// zero "-0.0". Callers keep non-finite values out ("NaN"/"inf" come back).
std::string format_f64(double value);
void append_f64(std::string& out, double value);
// The same for 32-bit floats, plain for exponents -6..12.
std::string format_f32(float value);
void append_f32(std::string& out, float value);

// A quoted JSON string: escapes ", \, \b \t \n \f \r and other controls
// below U+0020 as \u00xx; everything else (slash, DEL, UTF-8) as is.
void append_json_string(std::string& out, std::string_view text);

// Reads any JSON value from a whole text with the document's rules and
// error sentences (at most 127 open arrays/objects; whitespace only after).
// Objects keep the last value of a repeated key.
Result<nlohmann::json> parse_json_value(std::string_view text);

}  // namespace vornell
