#pragma once
// The sound library: every item a user or the assistant can put into a song,
// found by id, path, name or words, and the sound command family that adds,
// lists and marks them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/core/result.h"

namespace vornell {

class Engine;
struct Project;
struct Plugin;

struct SoundItem {
  std::string id;
  std::string name;
  std::string category;
  std::string tags;
  std::string about;
  std::string kind;
  bool previewable = false;
  bool operator==(const SoundItem&) const = default;
};

// --- references ---
std::string parse_sound_ref(std::string_view text);
std::string match_builtin_sound_name(std::string_view name);
std::string match_velune_preset_name(std::string_view name);

// --- Unicode text ---
// Full Unicode lower-casing, then split at runs of White_Space.
std::vector<std::string> lower_words(std::string_view text);
// White_Space trimmed at both ends.
std::string_view trim_white_space(std::string_view text);
// The first character upper-cased (full mapping), the rest unchanged.
std::string capitalise_first(std::string_view text);
// A device description up to its first "." that ends a sentence (followed by
// white space or the end of the text).
std::string device_about(std::string_view description);

// --- the list ---
bool sound_matches_words(const SoundItem& item, const std::vector<std::string>& words);
std::vector<SoundItem> build_sound_list(Engine& engine);
void scan_sound_folder(const std::filesystem::path& folder, int depth, const std::filesystem::path& root,
                       std::vector<SoundItem>& list);
// Items of a preset bank object ({"presets": {category: [{name, tags, about}]}}).
void append_bank_items(const nlohmann::json& bank, std::string_view id_prefix, std::string_view category_prefix,
                       std::string_view tags_prefix, std::vector<SoundItem>& list);
Result<SoundItem> find_library_item(Engine& engine, std::string_view text);

// --- built-in sounds ---
// The instrument device an item stands for.
Result<Plugin> plugin_for_sound(const Engine& engine, const SoundItem& item);

// --- the family ---
std::optional<CommandResult> run_sounds_command(Engine& engine, const std::string& name, nlohmann::json& args);
std::vector<CommandSpec> sounds_command_specs();

// --- start-up and shut-down ---
// Loads sounds.json (unless `skip_prefs`) and the online catalogue once.
void load_sound_library(bool skip_prefs);
// Cuts a running catalogue transfer short and joins its thread.
void stop_sound_library();

}  // namespace vornell
