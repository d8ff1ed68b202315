#pragma once
// The automation and marker command family and its catalogue entries.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/automation/targets.h"
#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"

namespace vornell {

struct EngineState;

// Every name that begins with "automation_", the marker commands and
// sections_suggest; a name it does not know is an error.
std::optional<CommandResult> run_automation_command(Engine& engine, const std::string& name, nlohmann::json& args);

// The thirteen catalogue entries, in catalogue order.
std::vector<CommandSpec> automation_command_specs();
// The shared target properties added to a properties object (kept where it
// defines them itself); a value that is not an object comes back unchanged.
nlohmann::json with_target_props(nlohmann::json properties);

// The JSON description of one lane the commands answer with.
nlohmann::json lane_summary(const Project& project, const std::string& target, const std::string& target_name,
                            const Lane& lane, const ParamTarget* param, std::optional<std::pair<double, double>> range,
                            bool include_points);

// Rewrites the points from start to end as a move from `from` (or the old
// value) to `to`.
void write_ramp(std::vector<Point>& points, double start, double end, std::optional<double> from, double to, bool hold,
                double bend, double current);
// Adds delta across start..end with ramps in and out of length `ramp`.
void write_offset(std::vector<Point>& points, double start, double end, double delta, double ramp, double current,
                  double min, double max);

// Marker commands and section suggestion (markers.cpp, sections.cpp).
CommandResult marker_command(Engine& engine, const std::string& name, const nlohmann::json& args);
nlohmann::json marker_json(const Project& project, const Marker& marker);
CommandResult sections_suggest(Engine& engine, const nlohmann::json& args);

}  // namespace vornell
