#pragma once
// A small Standard MIDI File reader: the notes of every track in quarter-note
// beats, and the part's length.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

struct MidiFileNote {
  double start = 0;  // beats
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
  double length = 0;  // beats
  bool operator==(const MidiFileNote&) const = default;
};

struct MidiFileNotes {
  std::vector<MidiFileNote> notes;
  double length = 0;
};

Result<MidiFileNotes> parse_midi_file(std::string_view bytes);
Result<MidiFileNotes> read_midi_file(const std::string& path);

}  // namespace vornell
