#pragma once
// The tempo command family: the tempo description and conversions
// (tempo_get), the hand edits of the tempo map (tempo_set, tempo_point_set,
// tempo_point_remove) and of the time signature (time_sig_set), and the
// family's catalogue entries.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
class TempoMap;

// Answers tempo_get, tempo_set, tempo_point_set, tempo_point_remove and
// time_sig_set; declines (nullopt) every other name, among them the beat
// detection, conform, stretch and warp commands that other modules answer.
std::optional<CommandResult> run_tempo_command(Engine& engine, const std::string& name, nlohmann::json& args);

// The eight tempo entries of the catalogue, in catalogue order.
std::vector<CommandSpec> tempo_command_specs();

// One entry: {type: object, properties, required: [], additionalProperties: false}.
CommandSpec command_spec_entry(std::string name, std::string description, nlohmann::json properties,
                               bool read_only);
// The position and listening property groups, with extra properties merged in.
nlohmann::json tempo_position_props(nlohmann::json extra = nlohmann::json::object());
nlohmann::json tempo_listen_props(nlohmann::json extra = nlohmann::json::object());

// A stretch engine word ("auto", "drums", "vocal", ...).
Result<StretchMode> parse_stretch_mode(const std::string& text);

// The edits, on the project they are given (run inside one undo step).
CommandResult tempo_get_report(const Project& project, const nlohmann::json& args);
CommandResult tempo_set_edit(Project& project, const nlohmann::json& args);
CommandResult tempo_point_set_edit(Project& project, const nlohmann::json& args);
CommandResult tempo_point_remove_edit(Project& project, const nlohmann::json& args);
CommandResult time_sig_set_edit(Project& project, const nlohmann::json& args);

// After a tempo edit: MIDI clips keep their bars and beats, markers, the loop
// range and the automation of instrument and bus tracks and of the master
// move with the grid (old seconds -> old beats -> new seconds). Audio clips
// keep their seconds.
void follow_tempo_change(Project& project, const TempoMap& old_map, const TempoMap& new_map);

}  // namespace vornell
