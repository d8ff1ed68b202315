#pragma once
// The edit transaction every undoable command runs its change through, and
// the undo history it feeds.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>

#include "engine/commands/command.h"

namespace vornell {

struct Project;
struct EngineState;
class AudioShared;

// At most this many undo steps are kept; the oldest is dropped beyond it.
inline constexpr std::size_t kMaxUndoSteps = 300;

// An edit step changes the live project in place and returns the command's
// value or an error sentence. It must not publish, apply or push anything.
using EditStep = std::function<CommandResult(Project& project, const nlohmann::json& args)>;

// An edit step that needs the whole engine state (stretch renders, device
// tables). It may run twice for one command (dry run, then the real run), so
// it must have no effect outside the engine state.
using StateEditStep = std::function<CommandResult(EngineState& state, const nlohmann::json& args)>;

// Engine lock, snapshot, edit, change test, automation follow-up, routing
// check, undo push (one step per gesture id, at most 300), redo cleared,
// apply_project and publication. An error or a refused routing puts the
// snapshot back.
CommandResult edit_transaction(Engine& engine, const nlohmann::json& args, const EditStep& step);

// The same transaction under its everyday name.
inline CommandResult edit_project(Engine& engine, const nlohmann::json& args, const EditStep& step) {
  return edit_transaction(engine, args, step);
}

// The two-pass form for edits that need time-stretched audio: a dry run that
// collects render requests, the renders without the lock, then the real run.
CommandResult edit_transaction_prerender(Engine& engine, const nlohmann::json& args,
                                         const StateEditStep& step);

// Finishes an edit that a caller made itself under the engine lock (it holds
// `state`, took `snapshot` before changing the project, and `value` is what it
// answers). Runs exactly the tail of edit_transaction: change test, automation
// follow-up, routing check, undo push, redo clear, apply_project, publication.
// An error `value` puts the snapshot back.
CommandResult finish_edit(Engine& engine, EngineState& state, Project snapshot, CommandResult value);

// Pushes one undo snapshot and trims the stack to kMaxUndoSteps. Every path
// that pushes goes through here.
void push_undo_snapshot(EngineState& state, Project snapshot);

// `undo` when redo is false, `redo` otherwise: moves one snapshot across,
// applies it and asks the audio side to reset. Clears the remembered gesture so
// a later edit with the same gesture id starts a new step.
CommandResult undo_redo(Engine& engine, bool redo);

// A clone of the live project taken under the engine lock.
Project snapshot_project(Engine& engine);

}  // namespace vornell

namespace vornell {

// Writes a state that a running plugin instance already holds into its
// device record as one undoable step, and notes that the instance has it so
// the runtime sync does not load it a second time. An unknown id changes
// nothing. Takes the engine lock itself.
CommandResult commit_plugin_state(Engine& engine, const std::string& device_id, const std::string& state);

}  // namespace vornell
