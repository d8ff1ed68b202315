#pragma once
// Text helpers of the plugin catalogue: Unicode lower-casing and trimming,
// and a JSON reader that refuses keys given twice in one object.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vornell {

// Full Unicode lower-casing of UTF-8 text.
std::string unicode_lower(std::string_view text);
// Unicode white space removed from both ends.
std::string unicode_trim(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Parses one JSON value; a key repeated inside an object throws, except in
// objects that are the value of a key named maps_under (whose later entry
// wins). Throws nlohmann::json::exception with the reader's message.
nlohmann::json parse_strict_json(std::string_view text, std::string_view maps_under = {});

}  // namespace vornell
