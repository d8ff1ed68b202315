#include "engine/sounds/seams.h"

namespace vornell {

using nlohmann::json;

// The synth banks are not part of this build: no presets to list.
json velune_preset_bank() { return json::object({{"count", 0}, {"presets", json::object()}}); }
json mirrel_preset_list() { return json::object({{"count", 0}, {"categories", json::array()}, {"presets", json::object()}}); }

// The kit library is not part of this build: no kits are installed, and
// asking for one starts nothing.
std::vector<KitSummary> list_installed_kits() { return {}; }
bool pandrel_kits_installed() { return false; }
void ensure_kit_installed(const std::string&) {}
std::string pandrel_kit_state(const std::string& kit_id) { return json{{"kit", kit_id}}.dump(); }

// Plugin hosting is not part of this build.
std::shared_ptr<const PluginStatusSource> plugin_status_source(Engine&) { return nullptr; }

}  // namespace vornell

#include <mutex>

namespace vornell {

namespace {

std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}
PresetStepHandler& handler() {
  static PresetStepHandler h;
  return h;
}

}  // namespace

CommandResult preset_step_command(Engine& engine, const json& args) {
  PresetStepHandler h;
  {
    std::lock_guard<std::mutex> lock(handler_mutex());
    h = handler();
  }
  if (h) return h(engine, args);
  // The plugin-preset index is not part of this build.
  return fail("plugin presets are not available in this build");
}

void set_preset_step_handler(PresetStepHandler h) {
  std::lock_guard<std::mutex> lock(handler_mutex());
  handler() = std::move(h);
}

}  // namespace vornell
