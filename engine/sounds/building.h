#pragma once
// Track building, insert replacement and effect adding: the edits behind
// track_create, fx_replace and the effects branch of sound_add.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/args.h"
#include "engine/commands/command.h"
#include "engine/core/result.h"
#include "engine/model/project.h"
#include "engine/sounds/sounds.h"
#include "engine/sounds/tables.h"

namespace vornell {

struct DrumPatternPreset;

// A preset's parameter list as a device map; an eq turns on every band the
// list sets.
ParamMap preset_param_map(std::string_view kind, const ParamList& params);

struct TrackRequest {
  std::string type;
  std::optional<std::string> name;
  std::vector<std::uint64_t> inputs;
  std::optional<SoundItem> sound;
  nlohmann::json args;
  bool arm = false;
};

// The smallest input channel no audio track listens to, as a one-channel list.
std::vector<std::uint64_t> next_free_input(const Project& project);
// The starter pattern a `pattern` text names (exact lower-case name, else the
// first name containing it), or "no pattern '<text>'. Patterns: ...".
Result<const DrumPatternPreset*> find_starter_pattern(const std::string& text);
// Appends a drum track (named `wanted` or "Drums", made unique) and returns its id.
Result<std::string> add_drum_track(const Engine& engine, Project& project, const std::optional<std::string>& wanted,
                                   std::optional<Plugin> instrument);
CommandResult create_track(Engine& engine, const TrackRequest& request);
CommandResult track_create_command(Engine& engine, const nlohmann::json& args);

CommandResult fx_replace_command(Engine& engine, const nlohmann::json& args);
CommandResult add_sound_effects(Engine& engine, const std::string& target, const SoundItem& item);
CommandResult add_sound_to_track(Engine& engine, const nlohmann::json& args);

}  // namespace vornell
