#pragma once
// The MIDI map command family: midi_learn, midi_learn_state, midi_map_list,
// midi_map_add, midi_map_remove and midi_ctl_set; controller names.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;

std::string cc_name(std::uint8_t number);
// A controller name or "cc N": 0–119, 128 bend, 129 channel pressure.
std::optional<std::uint8_t> parse_controller(const std::string& text);
nlohmann::json describe_midi_mapping(const Project& project, const MidiMap& map, std::size_t index);

std::optional<CommandResult> run_midi_map_command(Engine& engine, const std::string& name, nlohmann::json& args);

}  // namespace vornell
