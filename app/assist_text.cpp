#include "app/assist_text.h"

#include <algorithm>
#include <cstdio>

#include "engine/commands/text.h"

namespace vornell {

namespace {

// Decodes one UTF-8 sequence at `i`; malformed bytes decode as themselves.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto at = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && cont(1)) {
    len = 2;
    return (static_cast<char32_t>(b & 0x1F) << 6) | at(1);
  }
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    len = 3;
    return (static_cast<char32_t>(b & 0x0F) << 12) | (at(1) << 6) | at(2);
  }
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return (static_cast<char32_t>(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
  }
  len = 1;
  return b;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t len = 0;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  // Walk forward to find the last non-space character's end.
  size_t last_end = begin;
  for (size_t i = begin; i < end;) {
    size_t len = 0;
    char32_t c = decode_at(text, i, len);
    i += len;
    if (!is_unicode_space(c)) last_end = i;
  }
  return text.substr(begin, last_end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    bool space = is_unicode_space(decode_at(text, i, len));
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

namespace {

// The scattered match of one word; false when it does not match.
bool scattered_score(std::string_view word, std::string_view text, int32_t& score) {
  // Lists score thousands of texts per keystroke: the word's characters are
  // read in place, without a list of them.
  if (word.empty()) return false;
  size_t first_len = 0;
  decode_at(word, 0, first_len);
  if (first_len >= word.size()) return false;  // fewer than two characters
  size_t char_count = 0;
  // Some run of ASCII letters and digits must begin with the first character.
  std::string_view first = word.substr(0, first_len);
  bool run_start = false;
  for (size_t p = text.find(first); p != std::string_view::npos; p = text.find(first, p + 1)) {
    if (ascii_alnum(text[p]) && (p == 0 || !ascii_alnum(text[p - 1]))) {
      run_start = true;
      break;
    }
  }
  if (!run_start) return false;
  int64_t starts = 0, gaps = 0;
  size_t from = 0;
  bool any = false;
  for (size_t off = 0; off < word.size();) {
    size_t len = 0;
    decode_at(word, off, len);
    size_t p = text.find(word.substr(off, len), from);
    if (p == std::string_view::npos) return false;
    if (any) gaps += static_cast<int64_t>(p - from);
    if (p == 0 || !ascii_alnum(text[p - 1])) ++starts;
    from = p + len;
    any = true;
    off += len;
    ++char_count;
  }
  if (2 * starts < static_cast<int64_t>(char_count)) return false;
  if (gaps > 6 * static_cast<int64_t>(word.size())) return false;
  score = static_cast<int32_t>(14 * starts - std::min<int64_t>(gaps, 40) + 30);
  return true;
}

}  // namespace

WordMatch match_words(const std::vector<std::string>& words, std::string_view text) {
  const std::string lower = cmdtext::lower(text);
  return match_words_lowered(words, lower, text.size());
}

WordMatch match_words_lowered(const std::vector<std::string>& words, std::string_view hay, size_t text_bytes) {
  int64_t total = 0;
  for (const std::string& word : words) {
    size_t p = hay.find(word);
    if (p != std::string_view::npos) {
      int64_t base = p == 0 ? 190 : (!ascii_alnum(hay[p - 1]) ? 160 : 100);
      total += base - static_cast<int64_t>(std::min<size_t>(p, 40));
      continue;
    }
    int32_t s = 0;
    if (!scattered_score(word, hay, s)) return WordMatch{};
    total += s;
  }
  total -= static_cast<int64_t>(text_bytes / 8);
  return WordMatch{true, static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX))};
}

std::string value_text(const nlohmann::json& value, unsigned decimals) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_number()) return value.dump();
  const double v = value.get<double>();
  const int precision = static_cast<int>(std::min(decimals, 65535u));
  int n = std::snprintf(nullptr, 0, "%.*f", precision, v);
  std::string out(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", precision, v);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

void add_hint_phrase(std::vector<std::string>& phrases, std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.empty() || t.size() > 60) return;
  for (const std::string& p : phrases)
    if (cmdtext::ascii_iequal(p, t)) return;
  phrases.emplace_back(t);
}

}  // namespace vornell
