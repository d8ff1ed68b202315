#include "engine/dsp/sampled/fretted_strings.h"

namespace vornell {

std::string midi_note_name(std::uint8_t note) {
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[note % 12]) + std::to_string(int(note / 12) - 1);
}

nlohmann::json fretted_string_json(std::size_t i, const StringDef& def, const std::vector<StringDef>& strings) {
  nlohmann::json o = nlohmann::json::object();
  o["string"] = strings.size() - i;
  o["name"] = def.name;
  o["open"] = def.open;
  o["open_name"] = midi_note_name(def.open);
  return o;
}

nlohmann::json fretted_strings_json(const std::vector<StringDef>& strings) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = strings.size(); i-- > 0;) out.push_back(fretted_string_json(i, strings[i], strings));
  return out;
}

}  // namespace vornell
