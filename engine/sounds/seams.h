#pragma once
// What the sound library asks of services that are not part of this build:
// the Velune and Mirrel preset banks, the Pandrel kit library and the plugin
// host. Each answers as the service does when it has nothing to offer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

class Engine;

struct KitSummary {
  std::string id;
  std::string name;
  std::string category;
  std::vector<std::string> tags;
  std::string about;
};

struct PluginSummary {
  std::string uid;
  std::string name;
  std::string vendor;
  std::string format;
  std::string category;
  bool is_instrument = false;
};

// The plugin catalogue and scan status as plugins_status reads them.
class PluginStatusSource {
 public:
  virtual ~PluginStatusSource() = default;
  virtual std::vector<PluginSummary> plugins() const = 0;
  virtual nlohmann::json scan_status() const = 0;
};

nlohmann::json velune_preset_bank();
nlohmann::json mirrel_preset_list();
std::vector<KitSummary> list_installed_kits();
bool pandrel_kits_installed();
void ensure_kit_installed(const std::string& kit_id);
std::string pandrel_kit_state(const std::string& kit_id);
// The engine's plugin host as a status source; none in this build.
std::shared_ptr<const PluginStatusSource> plugin_status_source(Engine& engine);

}  // namespace vornell

#include <functional>

#include "engine/commands/command.h"

namespace vornell {

// The plugin-preset family's loading step for "pp:" references of sound_add.
using PresetStepHandler = std::function<CommandResult(Engine& engine, const nlohmann::json& args)>;
CommandResult preset_step_command(Engine& engine, const nlohmann::json& args);
// Installs another handler (nullptr puts the built-in answer back).
void set_preset_step_handler(PresetStepHandler handler);
// The plugin-preset family's audition of a "pp:" reference (sound_preview).
CommandResult preview_plugin_preset(Engine& engine, const nlohmann::json& args);
void set_preset_preview_handler(PresetStepHandler handler);

}  // namespace vornell
