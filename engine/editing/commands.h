#pragma once
// The handlers of the editing commands (internal to this module; callers go
// through execute_command).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/model/project.h"

namespace vornell {
class Engine;
}

namespace vornell::editing {

// "monitor", "out 3-4", "out 5-6" or "out 7-8" for the texts that name a cue
// output; nothing otherwise.
std::optional<std::string> parse_cue_output(std::string_view text);
// A built-in instrument kind (no hosted plugins are scanned in this build).
bool plugin_is_instrument(const Plugin& device);

CommandResult track_add(Engine& engine, const nlohmann::json& args);
CommandResult track_remove(Engine& engine, const nlohmann::json& args);
CommandResult track_set(Engine& engine, const nlohmann::json& args);
CommandResult track_set_instrument(Engine& engine, const nlohmann::json& args);
CommandResult master_set(Engine& engine, const nlohmann::json& args);

CommandResult midi_clip_create(Engine& engine, const nlohmann::json& args);
CommandResult midi_notes_set(Engine& engine, const nlohmann::json& args);
CommandResult midi_quantize(Engine& engine, const nlohmann::json& args);
CommandResult midi_transpose(Engine& engine, const nlohmann::json& args);

CommandResult fx_add(Engine& engine, const nlohmann::json& args);
CommandResult fx_remove(Engine& engine, const nlohmann::json& args);
CommandResult fx_move(Engine& engine, const nlohmann::json& args);
CommandResult eq_band_add(Engine& engine, const nlohmann::json& args);
CommandResult fx_copy(Engine& engine, const nlohmann::json& args);
CommandResult track_duplicate(Engine& engine, const nlohmann::json& args);

CommandResult clip_set(Engine& engine, const nlohmann::json& args);
CommandResult clip_move(Engine& engine, const nlohmann::json& args);
CommandResult clip_delete(Engine& engine, const nlohmann::json& args);
CommandResult clip_revert(Engine& engine, const nlohmann::json& args);
CommandResult clip_split(Engine& engine, const nlohmann::json& args);
CommandResult clip_duplicate(Engine& engine, const nlohmann::json& args);
CommandResult clip_crossfade(Engine& engine, const nlohmann::json& args);
CommandResult clip_to_new_track(Engine& engine, const nlohmann::json& args);
CommandResult clip_import(Engine& engine, const nlohmann::json& args);

CommandResult pattern_set(Engine& engine, const nlohmann::json& args);
CommandResult pattern_get(Engine& engine, const nlohmann::json& args);
CommandResult note_preview(Engine& engine, const nlohmann::json& args);

// Controller chasing: events at or before `beats` collapse into one event at
// 0 per controller; later events move earlier by `beats`.
void shift_controller_events(std::vector<Ctl>& events, double beats);
// The right part's events of a split at `beats`; `left` keeps those before it.
std::vector<Ctl> split_controller_events(std::vector<Ctl>& left, double beats);

}  // namespace vornell::editing
