#pragma once
// Small text helpers shared by the palette, the voice input and the
// assistant's descriptions: word matching for ranked lists, one JSON value as
// short text, hint phrases for the speech recogniser, and trimming and
// splitting at Unicode white space.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

// Whether the code point is white space (the Unicode White_Space property).
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);
// The pieces between runs of Unicode white space (no empty pieces).
std::vector<std::string_view> split_unicode_space(std::string_view text);

struct WordMatch {
  bool matched = false;
  int32_t score = 0;
};

// Scores lower-case `words` against `text` (lower-cased here, full Unicode):
// a word found whole scores by where it starts; a word whose characters are
// found in order scores by how many start a word and how far apart they lie.
// One word that fails makes the whole result "no match". Longer texts lose a
// little (length / 8).
WordMatch match_words(const std::vector<std::string>& words, std::string_view text);
// The same on a text already lower-cased, whose original was `text_bytes` long
// (lists scored on every keystroke keep their lower-cased texts).
WordMatch match_words_lowered(const std::vector<std::string>& words, std::string_view lower_text, size_t text_bytes);

// A string as it is; a number in fixed-point with `decimals` decimals,
// trailing zeros and then a trailing point removed; anything else as its
// compact JSON text.
std::string value_text(const nlohmann::json& value, unsigned decimals);

// Appends the trimmed text unless it is empty, longer than 60 bytes or
// already in the list ignoring ASCII case.
void add_hint_phrase(std::vector<std::string>& phrases, std::string_view text);

}  // namespace vornell
