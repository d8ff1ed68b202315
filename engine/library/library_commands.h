#pragma once
// The project library's commands: new, load, save, save as, rename,
// duplicate, trash, reveal, forget, locate, clean-up, collect, restore,
// autosave, status, templates, library settings and listings.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"

namespace vornell {

class Engine;

// Answers the library's names; declines (nullopt) every other name.
std::optional<CommandResult> run_library_command(Engine& engine, const std::string& name,
                                                 nlohmann::json& args);

// The library's catalogue entries, in catalogue order.
std::vector<CommandSpec> library_command_specs();

// One autosave pass: writes an autosave when autosave is on, the interval has
// passed and the project changed since the last one. Called every 2 s.
void autosave_tick(Engine& engine);

}  // namespace vornell
