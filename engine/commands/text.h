#pragma once
// Text helpers of the command layer.
#include <cstddef>
#include <string>
#include <string_view>

namespace vornell::cmdtext {

// Full Unicode lower-casing of UTF-8 text.
std::string lower(std::string_view text);
// ASCII letters folded, everything else byte for byte.
bool ascii_iequal(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);
std::string_view trim(std::string_view text);
// A finite decimal number making up the whole text (sign, digits, point, exponent).
bool read_decimal(std::string_view text, double& out);
// Number of characters of UTF-8 text (bytes that do not continue a character).
std::size_t utf8_chars(std::string_view text);
// The text cut after at most `max_chars` whole characters.
std::string_view first_chars(std::string_view text, std::size_t max_chars);
// Pitch class 0..11 of a note name (trimmed, any case, "#"/"b" accidentals).
bool pitch_class(std::string_view text, int& out);

}  // namespace vornell::cmdtext
