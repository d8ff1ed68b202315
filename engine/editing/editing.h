#pragma once
// The editing commands: tracks, devices, clips, notes, crossfades, step
// patterns, audio import, track duplication and device copy. Every command
// that changes the project runs as one edit_project transaction
// (engine/commands/transaction.h), so each is one undo step (one per gesture)
// and a failure leaves the project as it was.
//
// The executor reaches these through its family slots and its handed-on
// names (engine/commands/families.cpp).
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"

namespace vornell {

class Engine;

// The exact names the executor hands on: track_add, track_remove, track_set,
// track_set_instrument, master_set, midi_clip_create, midi_notes_set,
// midi_quantize, midi_transpose, fx_add, fx_remove, fx_move, eq_band_add,
// clip_set, clip_move, clip_split, clip_duplicate, clip_delete, clip_revert,
// clip_import. nullopt for every other name.
std::optional<CommandResult> run_editing_command(Engine& engine, const std::string& name, nlohmann::json& args);

// fx_copy and track_duplicate.
std::optional<CommandResult> run_track_clone_command(Engine& engine, const std::string& name, nlohmann::json& args);
// track_duplicate, then fx_copy.
std::vector<CommandSpec> track_clone_command_specs();

// clip_crossfade and clip_to_new_track.
std::optional<CommandResult> run_crossfade_command(Engine& engine, const std::string& name, nlohmann::json& args);
// clip_crossfade, then clip_to_new_track.
std::vector<CommandSpec> crossfade_command_specs();

// pattern_set and pattern_get (the sound library's family routes them here
// and carries their catalogue entries).
std::optional<CommandResult> run_pattern_command(Engine& engine, const std::string& name, nlohmann::json& args);

// note_preview.
std::optional<CommandResult> run_note_preview_command(Engine& engine, const std::string& name, nlohmann::json& args);
std::vector<CommandSpec> note_preview_command_spec();

}  // namespace vornell
