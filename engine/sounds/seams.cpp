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

// The two plugin-preset steps the family hands "pp:" references to.
struct PresetHandlers {
  std::mutex mutex;
  PresetStepHandler step;
  PresetStepHandler preview;
};
PresetHandlers& handlers() {
  static PresetHandlers h;
  return h;
}

CommandResult run_preset_handler(PresetStepHandler PresetHandlers::*which, Engine& engine, const json& args) {
  PresetStepHandler h;
  {
    std::lock_guard<std::mutex> lock(handlers().mutex);
    h = handlers().*which;
  }
  if (h) return h(engine, args);
  // The plugin-preset index is not part of this build.
  return fail("plugin presets are not available in this build");
}

}  // namespace

CommandResult preset_step_command(Engine& engine, const json& args) {
  return run_preset_handler(&PresetHandlers::step, engine, args);
}

CommandResult preview_plugin_preset(Engine& engine, const json& args) {
  return run_preset_handler(&PresetHandlers::preview, engine, args);
}

void set_preset_step_handler(PresetStepHandler h) {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().step = std::move(h);
}

void set_preset_preview_handler(PresetStepHandler h) {
  std::lock_guard<std::mutex> lock(handlers().mutex);
  handlers().preview = std::move(h);
}

}  // namespace vornell
