#pragma once
// The commands that face hosted plugins: scanning and listing them, their
// windows, status and reload, and their live parameters.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "engine/commands/command.h"

namespace vornell {

class Engine;
struct EngineState;

// Answers the commands (or the hosted-plugin side of a command) it knows;
// nothing for the rest.
std::optional<CommandResult> run_hosted_command(Engine& engine, const std::string& name, nlohmann::json& args);
// The status members of one hosted device object of project_get.
void annotate_plugin_status(const EngineState& state, nlohmann::json& device);
// Lets automation read the parameters of loaded hosted plugins.
void install_hosted_params_source();

}  // namespace vornell
