#pragma once
// Small text and number helpers shared by the tempo module's readers.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/commands/text.h"

namespace vornell::tempo_text {

// Blanks trimmed and ASCII folding as the command layer does them.
using cmdtext::ascii_lower;
using cmdtext::trim;

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Decimal text to a 64-bit float: an optional sign, digits with an optional
// point, an optional exponent, or the words for infinity and not-a-number; no
// blanks inside. Values beyond the float range read as infinities.
std::optional<double> read_decimal(std::string_view s);

// An unsigned decimal whole number (optional leading '+') that fits 32 bits.
std::optional<uint32_t> read_u32(std::string_view s);

// A JSON number that is a whole, non-negative integer (4.0 does not count).
std::optional<uint64_t> json_unsigned(const nlohmann::json& v);

// round(x * 1000) / 1000 with halves away from zero; not finite gives null.
nlohmann::json round3(double x);

}  // namespace vornell::tempo_text
