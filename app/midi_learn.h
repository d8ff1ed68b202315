#pragma once
// MIDI learn as the window shows it: the text of a learned mapping and the
// instruction of the MIDI Learn window.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"

namespace vornell {

struct LearnedFlash {
  std::string text;
  double learned_at = 0;
};

// "<target>  ←  <source>".
std::string describe_learned_mapping(const MidiMap& map, const Project& project);
// A JSON value read as a mapping; none when it is not one.
std::optional<MidiMap> learned_map_of(const nlohmann::json& value);
// The instruction of the MIDI Learn window for the last learn state.
std::string midi_learn_instruction(const nlohmann::json& reply, const Project& project);
// The learn strip's message for one control.
std::string midi_learn_strip_message(const std::string& target_text, bool inputs_open);

}  // namespace vornell
