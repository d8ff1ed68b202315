#pragma once
// settings.json: the library's own section plus every other top-level key,
// kept as it was so that sections written by other parts of the program
// (analytics consent, updates, the assistant) survive a library write.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/library_records.h"

namespace vornell {

inline constexpr size_t kMaxRecentProjects = 30;

// What library_set accepts, and what values read from settings.json are
// clamped to.
inline constexpr double kAutosaveMinutesMin = 0.5;
inline constexpr double kAutosaveMinutesMax = 60.0;
inline constexpr uint32_t kAutosaveKeepMin = 1;
inline constexpr uint32_t kAutosaveKeepMax = 200;

struct Settings {
  std::vector<std::string> library_folders;
  std::vector<Recent> recent;  // newest first, unique by path
  bool reopen_last = false;
  bool autosave = true;
  double autosave_minutes = 3.0;
  uint32_t autosave_keep = 10;
  // Top-level keys that are not fields of this record, in byte order.
  std::map<std::string, nlohmann::json> kept;

  // One library folder (the music folder + "Vornell"), autosave on every
  // 3 minutes keeping 10, nothing recent.
  static Settings defaults();
  bool operator==(const Settings&) const = default;
};

// Reads settings.json. A missing key takes its default; a key of the wrong
// type takes its default too; autosave numbers out of range are clamped; one unreadable `recent` entry is dropped
// alone. Fails only when the text is not a JSON object at all.
Result<Settings> parse_settings(std::string_view text);

// Pretty text (two spaces), the record's fields first, then the kept keys in
// byte order; no final line break.
std::string serialize_settings(const Settings& settings);

// Puts `entry` first in the recent list, dropping an older entry with the same
// path and anything past the 30 newest.
void remember_recent(Settings& settings, Recent entry);
// Drops the entry with this path; false when there was none.
bool forget_recent(Settings& settings, std::string_view path);

std::filesystem::path settings_file(const std::filesystem::path& settings_folder);

// The settings in the folder: the defaults when the file is missing or
// cannot be read.
Settings load_settings_from(const std::filesystem::path& settings_folder);

// Read-modify-write of settings.json under a lock held across processes, so
// two writers of different sections never undo each other. `change` edits the
// freshly read settings; when it fails nothing is written. A file that exists
// but does not read is copied aside (settings.json.unreadable-<time>) before it
// is replaced. Returns the settings as written.
Result<Settings> update_settings(const std::filesystem::path& settings_folder,
                                 const std::function<Status(Settings&)>& change);

// Replaces one kept section (such as "analytics" or "updates") with `value`.
Status save_settings_section(const std::filesystem::path& settings_folder,
                             const std::string& section, const nlohmann::json& value);

}  // namespace vornell
