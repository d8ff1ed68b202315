#pragma once
// The window's own state files in the settings folder (ux.json, sounds.json):
// read once at start; a file that cannot be read gives the defaults and is
// set aside, never stops start-up. Written through a temporary name.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace vornell {

struct SoundPrefs {
  std::vector<std::string> favorites;
  std::vector<std::string> folders;
};

SoundPrefs read_sound_prefs(const nlohmann::json& file);

// Reads a JSON object from `path`. A missing file gives none; a file that is
// there but unreadable or not a JSON object is renamed to
// "<name>.unreadable" (so the next write does not destroy it) and gives none.
std::optional<nlohmann::json> read_state_file(const std::filesystem::path& path);

// Writes `text` to a temporary name beside `path` (making its folder) and
// renames it over, so a crash never leaves half a file.
Status write_state_file(const std::filesystem::path& path, const std::string& text);

}  // namespace vornell
