#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/runtime/engine.h"

namespace vornell {

CommandResult commit_plugin_state(Engine& engine, const std::string& device_id, const std::string& state_text) {
  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  Project snapshot = state.project.clone();
  if (Plugin* device = find_plugin_mut(state.project, device_id)) device->state = state_text;
  // Recorded whether or not the project changed: the instance holds it now.
  state.applied_device_states[device_id] = state_text;
  return finish_edit(engine, state, std::move(snapshot), nlohmann::json{{"ok", true}});
}

}  // namespace vornell
