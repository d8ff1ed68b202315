#pragma once
// The window's own state files in the settings folder: ux.json (what the
// user has seen and how panels were left), sounds.json (favourite sounds and
// sound folders) and the preset folder. Read once at start; a file that
// cannot be read gives the defaults and is set aside, never stops start-up.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace vornell {

// The id of the current what's-new note.
inline constexpr const char* kNewsNoteId = "0.3-create";

struct UxState {
  bool news_seen = false;
  bool sounds_open = false;
  bool audition = true;
  std::vector<std::string> picker_recent;
  nlohmann::json layouts = nlohmann::json::object();
};

// The five keys of a parsed ux.json; anything else (or a key of the wrong
// type) gives the default.
UxState read_ux_state(const nlohmann::json& file);

// The file as written: exactly the five keys.
nlohmann::json ux_state_json(const UxState& state);

struct SoundPrefs {
  std::vector<std::string> favorites;
  std::vector<std::string> folders;
};

SoundPrefs read_sound_prefs(const nlohmann::json& file);

// Reads a JSON object from `path`. A missing file gives none; a file that is
// there but unreadable or not a JSON object is renamed to
// "<name>.unreadable" (so the next write does not destroy it) and gives none.
std::optional<nlohmann::json> read_state_file(const std::filesystem::path& path);

// Writes `value` to a temporary name beside `path` and renames it over.
Status write_state_file(const std::filesystem::path& path, const nlohmann::json& value);

}  // namespace vornell
