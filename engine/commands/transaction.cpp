#include "engine/commands/transaction.h"

#include "engine/commands/follow_clips.h"
#include "engine/commands/routing.h"
#include "engine/commands/runtime_sync.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

namespace {

void trim_stack(std::vector<Project>& stack) {
  if (stack.size() > kMaxUndoSteps) stack.erase(stack.begin(), stack.begin() + (stack.size() - kMaxUndoSteps));
}

// A step that throws (a JSON type error, memory) must not leave a half-made
// edit behind: it fails like a step that returned an error.
template <class F>
CommandResult run_step(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return fail(std::string("the edit failed: ") + e.what());
  }
}

void apply_runtime(Engine& engine, EngineState& state) {
  if (engine.audio) apply_project(state, *engine.audio);
}

}  // namespace

void push_undo_snapshot(EngineState& state, Project snapshot) {
  state.undo.push_back(std::move(snapshot));
  trim_stack(state.undo);
}

CommandResult finish_edit(Engine& engine, EngineState& state, Project snapshot, CommandResult value) {
  if (!value.ok()) {
    state.project = std::move(snapshot);
    return value;
  }
  if (state.project.eq(snapshot)) return value;
  // The graph cannot play more tracks than this: an edit that leaves the
  // project over the limit (and does not bring it down) would report success
  // while the old graph kept playing, so it is refused.
  const std::size_t tracks = state.project.tracks.size();
  if (tracks > MAX_ORDERED_TRACKS && tracks >= snapshot.tracks.size()) {
    state.project = std::move(snapshot);
    return fail(too_many_tracks_message(tracks));
  }
  follow_clips_automation(engine, state.project, snapshot);
  if (Status routed = check_routing(state.project); !routed.ok()) {
    state.project = std::move(snapshot);
    return std::move(routed).take_error();
  }
  const std::optional<std::string>& gesture = current_gesture();
  bool same_gesture = gesture && state.last_gesture && *gesture == *state.last_gesture;
  if (!same_gesture) push_undo_snapshot(state, std::move(snapshot));
  state.last_gesture = gesture;
  state.redo.clear();
  apply_runtime(engine, state);
  publish_state(engine, state);
  return value;
}

CommandResult edit_transaction(Engine& engine, const json& args, const EditStep& step) {
  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  Project snapshot = state.project.clone();
  CommandResult value = run_step([&] { return step(state.project, args); });
  return finish_edit(engine, state, std::move(snapshot), std::move(value));
}

CommandResult edit_transaction_prerender(Engine& engine, const json& args, const StateEditStep& step) {
  // Dry run: the edit runs once on the live project to find out whether it
  // can succeed (and, once time-stretching is built, which renders it needs);
  // whatever it did is put back.
  {
    EngineLock guard = lock_project(engine);
    EngineState& state = *guard;
    Project before = state.project.clone();
    CommandResult dry = run_step([&] { return step(state, args); });
    state.project = std::move(before);
    if (!dry.ok()) return dry;
  }
  // Real run under a fresh hold of the lock; the project may have changed in
  // between, and the edit applies to it as it now stands.
  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  Project snapshot = state.project.clone();
  CommandResult value = run_step([&] { return step(state, args); });
  return finish_edit(engine, state, std::move(snapshot), std::move(value));
}

CommandResult undo_redo(Engine& engine, bool redo) {
  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  std::vector<Project>& from = redo ? state.redo : state.undo;
  std::vector<Project>& to = redo ? state.undo : state.redo;
  if (from.empty()) return fail(redo ? "nothing to redo" : "nothing to undo");
  Project taken = std::move(from.back());
  from.pop_back();
  to.push_back(state.project.clone());
  trim_stack(to);
  state.project = std::move(taken);
  // A later edit with the gesture of the step just moved must start a step of
  // its own, never fold into a step that is no longer on top.
  state.last_gesture.reset();
  apply_runtime(engine, state);
  if (engine.audio) engine.audio->reset_request.store(true);
  publish_state(engine, state);
  json out = json::object();
  out["ok"] = true;
  out["undo_depth"] = state.undo.size();
  out["redo_depth"] = state.redo.size();
  return out;
}

Project snapshot_project(Engine& engine) {
  EngineLock guard = lock_project(engine);
  return guard->project.clone();
}

}  // namespace vornell
