#include "plugins/plugin_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <set>
#include <vector>

namespace vornell {

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string unicode_trim(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  int32_t begin = 0, end = u.length();
  while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
  while (end > begin) {
    const int32_t prev = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(prev))) break;
    end = prev;
  }
  std::string out;
  u.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  const int32_t n = int32_t(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  while (i < n) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(size_t(start), size_t(i - start)));
  }
  return out;
}

nlohmann::json parse_strict_json(std::string_view text, std::string_view maps_under) {
  struct Level {
    std::set<std::string> keys;
    bool is_map = false;
  };
  std::vector<Level> levels;
  std::string last_key;
  auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        levels.push_back(Level{{}, !maps_under.empty() && last_key == maps_under && levels.size() == 1});
        last_key.clear();
        break;
      case E::object_end:
        if (!levels.empty()) levels.pop_back();
        break;
      case E::key: {
        last_key = parsed.get<std::string>();
        if (!levels.empty() && !levels.back().is_map && !levels.back().keys.insert(last_key).second)
          throw nlohmann::json::other_error::create(501, "the key '" + last_key + "' is given twice", nullptr);
        break;
      }
      default:
        break;
    }
    return true;
  };
  return nlohmann::json::parse(text.begin(), text.end(), callback);
}

}  // namespace vornell
