#pragma once
// The catalogue entries of the five export commands.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine/commands/catalogue.h"

namespace vornell {

// One export entry: the own properties, then each group's properties (a
// group's entry replacing an own one of the same name); nothing required, no
// other properties allowed, read-only.
CommandSpec export_spec(std::string name, std::string description, nlohmann::json properties,
                        const std::vector<nlohmann::json>& groups);

// export_mix, export_stems, export_targets, export_status, export_cancel.
std::vector<CommandSpec> export_command_specs();

}  // namespace vornell
