#include "app/state_files.h"

#include "engine/core/log.h"
#include "engine/core/paths.h"

namespace vornell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::vector<std::string> texts(const json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const json& e : j)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

const json& key_of(const json& j, const char* key) {
  static const json null;
  if (!j.is_object()) return null;
  auto it = j.find(key);
  return it == j.end() ? null : *it;
}

}  // namespace

SoundPrefs read_sound_prefs(const json& file) {
  return SoundPrefs{texts(key_of(file, "favorites")), texts(key_of(file, "folders"))};
}

std::optional<json> read_state_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  auto text = read_file(path);
  json parsed = text.ok() ? json::parse(*text, nullptr, false) : json(json::value_t::discarded);
  if (text.ok() && !parsed.is_discarded() && parsed.is_object()) return parsed;
  fs::path aside = path;
  aside += ".unreadable";
  fs::rename(path, aside, ec);
  log_line(path.filename().string() + " could not be read" +
           (ec ? std::string(" and stays where it is") : " and was set aside as " + aside.filename().string()) +
           "; the defaults are used");
  return std::nullopt;
}

Status write_state_file(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  return write_file_atomic(path, text, 0600);
}

}  // namespace vornell
