#pragma once
// A project on disk: a folder with project.json, the folders audio/,
// bounces/, references/ and backups/, and .vornell/thumbnail.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

// The content of thumbnail.json: {"length", "lanes": [{"color", "clips":
// [{"s", "l", "n"?}]}]} with times in seconds to 3 decimals and, for MIDI
// clips, the first 160 notes as [start, length, pitch] from the clip's edge.
nlohmann::json project_thumbnail_json(const Project& project);

// Saves `project` into `folder` (created with its subfolders when missing).
// The text is read back and compared before anything is replaced, so a save
// never leaves a project.json that does not read; project.json goes through
// a temporary name and a rename.
Status save_project_folder(const Project& project, const std::filesystem::path& folder);

struct LoadedProject {
  Project project;
  std::vector<std::string> missing_audio;  // asset files that cannot be found
};

// Reads a project folder or its project.json. The project's `path` becomes
// the folder. Audio that moved with the folder is found again: an asset whose
// path no longer exists but which lay inside the project's previous folder,
// or whose file name is in the folder's audio/, is pointed at the file here.
// Errors: "cannot read <path>: <reason>", "not an Vornell project: <error>".
Result<LoadedProject> load_project_folder(const std::filesystem::path& path);

// Autosaves: backups/autosave-YYYYMMDD-HHMMSS[-n].json (local time).
Result<std::filesystem::path> write_autosave(const Project& project,
                                             const std::filesystem::path& project_folder);
// Autosave files of a folder's backups/, newest first.
std::vector<std::filesystem::path> list_autosaves(const std::filesystem::path& project_folder);
// Deletes the oldest autosaves beyond `keep`; nothing but autosave files is touched.
void prune_autosaves(const std::filesystem::path& project_folder, size_t keep);

// session.json in the settings folder: who has a project open, so a later
// start can tell a crash from a clean end.
struct SessionFile {
  uint64_t pid = 0;
  std::optional<std::string> project;  // the project folder
  std::string name;
  std::optional<std::string> autosave;  // the newest autosave file
};
Status write_session_file(const std::filesystem::path& settings_folder, const SessionFile& session);
void clear_session_file(const std::filesystem::path& settings_folder);

// The recovery offer after a run that did not end cleanly: when session.json
// names a process that is not this one and is gone, its autosave exists and
// is newer than the project's project.json. Keys: "autosave", "time",
// "clock" ("HH:MM"), "when", "project", "name".
std::optional<nlohmann::json> check_recovery(const std::filesystem::path& settings_folder);

// Sum of the sizes of the files below `path` (a file: its size); links and
// unreadable entries count 0.
uint64_t folder_size(const std::filesystem::path& path);

}  // namespace vornell
