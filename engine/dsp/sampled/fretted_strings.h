#pragma once
// The strings of a fretted sampled instrument as its loader reports them.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

struct StringDef {
  std::string name;
  std::uint8_t open = 0;  // MIDI note of the open string
};

// "C-1" .. "G9": the note with sharps, then the octave (note / 12 - 1).
std::string midi_note_name(std::uint8_t note);

// The entry of the string at place i of `strings`: {"string": n - i, "name",
// "open", "open_name"}. Callers visit the strings from the last to the first.
nlohmann::json fretted_string_json(std::size_t i, const StringDef& def, const std::vector<StringDef>& strings);

// Every string's entry, from the last string (1) to the first (n).
nlohmann::json fretted_strings_json(const std::vector<StringDef>& strings);

}  // namespace vornell
