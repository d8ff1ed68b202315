#pragma once
// Learned MIDI controller mappings as the window reads and shows them: one
// mapping from its JSON form, what it moves, which controller moves it, and
// the label of a track's MIDI input.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

// One mapping from an object (keys by name) or an array (fields in order:
// port, ch, cc, track, plugin, param, min, max[, stepped[, log]]).
Result<MidiMap> midi_map_from_json(nlohmann::json value);

// The same from JSON text; a key given twice in an object fails the read
// (a parsed JSON value would keep only one of them).
Result<MidiMap> midi_map_from_text(std::string_view text);

// «Volume, Drums», «cutoff, Synth on Bass», «Pan, Master».
std::string describe_midi_map_target(const Project& project, const MidiMap& map);

// «CC 74 · ch 3 · Keys».
std::string describe_midi_map_control(const MidiMap& map);

// The input chip of a track header: the port without the maker's name and
// the channel, «Ch 10» or «All» without a port.
std::string midi_input_label(const Track& track);

}  // namespace vornell
