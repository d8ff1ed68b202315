#pragma once
// Small text and number helpers shared by the tempo module's readers.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornell::tempo_text {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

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
