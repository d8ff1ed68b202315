#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "engine/commands/text.h"
#include "engine/sounds/sounds.h"

namespace vornell {

namespace {

// Byte length of the White_Space character at `i`, or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  if (c >= 0 && u_isUWhiteSpace(c)) return static_cast<std::size_t>(pos) - i;
  return 0;
}

std::size_t char_len(std::string_view text, std::size_t i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  return std::max<std::size_t>(1, static_cast<std::size_t>(pos) - i);
}

}  // namespace

std::vector<std::string> lower_words(std::string_view text) {
  std::string lowered = cmdtext::lower(text);
  std::string_view t = lowered;
  std::vector<std::string> out;
  std::string word;
  for (std::size_t i = 0; i < t.size();) {
    if (std::size_t n = space_at(t, i)) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
      i += n;
      continue;
    }
    std::size_t n = char_len(t, i);
    word.append(t.substr(i, n));
    i += n;
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t n = space_at(text, i);
    if (n) {
      i += n;
    } else {
      i += char_len(text, i);
      end = i;
    }
  }
  return text.substr(begin, end - begin);
}

std::string capitalise_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t n = char_len(text, 0);
  icu::UnicodeString first = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(n)));
  first.toUpper();
  std::string out;
  first.toUTF8String(out);
  out.append(text.substr(n));
  return out;
}

std::string device_about(std::string_view description) {
  for (std::size_t i = 0; i < description.size(); ++i) {
    if (description[i] != '.') continue;
    if (i + 1 == description.size() || space_at(description, i + 1) > 0) return std::string(description.substr(0, i));
  }
  return std::string(description);
}

}  // namespace vornell
