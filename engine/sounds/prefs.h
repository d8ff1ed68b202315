#pragma once
// The user's favourites and sound folders, kept in sounds.json in the
// settings folder. One store per process, under its own mutex.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace vornell {

// Replaces both lists from the file and records it as the place to save to.
void load_sound_prefs(const std::filesystem::path& path);
// Forgets the lists and the recorded path (a fresh process's store).
void reset_sound_prefs();
// {id, favorite}
nlohmann::json set_favourite(const std::string& id, bool on);
// {folders}, or "'<entry>' is not a folder".
Result<nlohmann::json> replace_sound_folders(const nlohmann::json& folders);
std::vector<std::string> favourites_copy();
std::vector<std::string> folders_copy();
// The bytes sounds.json holds for these lists.
std::string render_sound_prefs(const std::vector<std::string>& favorites, const std::vector<std::string>& folders);

}  // namespace vornell
