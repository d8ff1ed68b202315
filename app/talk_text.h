#pragma once
// What a voice request becomes before the assistant reads it: numbers, units
// and studio words written the way the command layer expects them («minus
// six d b» -> «-6 dB»), and the phrases handed to the speech recogniser when
// listening starts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

// The longest run of , . ! : ; ? at the end of the token.
std::string_view trailing_punctuation(std::string_view token);

// A digit string (sign, digits, "," and "." only) cleaned of commas and
// trailing points: «1,000» -> «1000», «3.» -> «3»; none when it is no number.
std::optional<std::string> numeric_token(std::string_view text);

// "zero".."nineteen" and "twenty".."ninety".
std::optional<uint32_t> small_number_word(std::string_view key);
std::optional<uint32_t> tens_number_word(std::string_view key);

// A whole value as a plain decimal integer.
std::string whole_number_text(uint64_t value);

// A word that is a number glued to a unit («250ms», «-14LUFS,») as its two
// pieces; none when it is anything else.
std::optional<std::pair<std::string, std::string>> split_number_unit(std::string_view word);

struct SpokenNumber {
  std::string text;
  size_t tokens = 0;
};
// A number spelled in words or digits starting at token `i`.
std::optional<SpokenNumber> parse_spoken_number(const std::vector<std::string>& tokens, size_t i);

struct UnitPhrase {
  std::string unit;
  std::string separator;
  size_t tokens = 0;
};
// The longest unit phrase starting at token `j` (the earlier one on a tie).
std::optional<UnitPhrase> match_unit_phrase(const std::vector<std::string>& tokens, size_t j);

// The heard text with numbers before units, jargon and lone unit words
// written properly; everything else is left as heard.
std::string normalize_spoken_text(std::string_view heard);

// Track and device names of the project (when given), then the fixed studio
// vocabulary; at most 400 phrases.
std::vector<std::string> talk_hint_phrases(const Project* project);

}  // namespace vornell
