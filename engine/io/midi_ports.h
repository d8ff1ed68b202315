#pragma once
// The process-wide MIDI port table: every port name gets a one-byte index
// that stays valid for the life of the process. Live MIDI input, recording,
// the graph's per-track input routing and the controller mappings all speak
// in these indices. At most 255 names are kept; 255 itself means "any port".
#include <cstdint>
#include <optional>
#include <string>

namespace vornell {

inline constexpr std::uint8_t kAnyMidiPort = 255;

// The name's index, interning it when new; 255 once the table is full.
std::uint8_t midi_port_index(const std::string& name);
// The name stored at `index`, if any.
std::optional<std::string> midi_port_name(std::uint8_t index);

}  // namespace vornell
