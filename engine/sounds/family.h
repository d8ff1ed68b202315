#pragma once
// Pieces of the sound command family that tests reach directly.
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vornell {

class PluginStatusSource;

// "just now", "<n> minutes ago", "<n> hours ago", "<n> days ago"; "never"
// when the clock reads before 1970.
std::string scan_age_text(std::int64_t scanned_at, std::int64_t now);
// The plugins_status answer for a host (nullptr: no plugin host) and a clock
// in whole seconds since 1970.
nlohmann::json plugins_status_json(const PluginStatusSource* host, const std::function<std::int64_t()>& now);

}  // namespace vornell
