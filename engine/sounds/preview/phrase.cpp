#include <array>

#include "engine/commands/text.h"
#include "engine/sounds/preview/preview.h"
#include "engine/sounds/sounds.h"

namespace vornell {

namespace {

int tonic_of(std::string_view key_text) {
  std::string key(trim_white_space(key_text));
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
  if (key.size() == 1) {
    switch (upper(key[0])) {
      case 'C': return 60;
      case 'D': return 62;
      case 'E': return 64;
      case 'F': return 65;
      case 'G': return 55;
      case 'A': return 57;
      case 'B': return 59;
      default: return 60;
    }
  }
  if (key.size() != 2) return 60;
  // Flats are read only in their usual spelling, capital letter and small b.
  static const std::array<std::pair<const char*, const char*>, 5> flats{
      {{"Db", "C#"}, {"Eb", "D#"}, {"Gb", "F#"}, {"Ab", "G#"}, {"Bb", "A#"}}};
  for (const auto& [flat, sharp] : flats)
    if (key == flat) key = sharp;
  if (key[1] != '#') return 60;
  switch (upper(key[0])) {
    case 'C': return 61;
    case 'D': return 63;
    case 'F': return 66;
    case 'G': return 56;
    case 'A': return 58;
    default: return 60;
  }
}

struct Row {
  double start, length;
  int offset;      // semitones above the shape's reference
  int third_mult;  // how many thirds are added
  int velocity;
};

}  // namespace

std::vector<PhraseNote> make_preview_phrase(const SoundItem& item, std::string_view key, std::string_view scale) {
  const int tonic = tonic_of(key);
  const int pitch_class = tonic >= 60 ? tonic - 60 : tonic - 48;
  const int root = 36 + pitch_class;
  const int third = (scale == "minor" || scale == "dorian" || scale == "phrygian" || scale == "minor pentatonic") ? 3 : 4;

  // Lower-cased as one text, so that a word across the joins never forms.
  const std::string joined = cmdtext::lower(item.name + " " + item.category + " " + item.tags);
  auto has = [&](const char* w) { return joined.find(w) != std::string::npos; };

  static const std::vector<Row> bass = {{0, 0.9, 0, 0, 110},  {1, 0.4, 0, 0, 96},    {1.5, 0.4, 0, 0, 96},
                                        {2, 0.9, 7, 0, 104},  {3, 0.4, 12, 0, 100},  {3.5, 0.4, 10, 0, 96},
                                        {4, 1.4, 0, 0, 110},  {5.5, 0.4, 0, 1, 96},  {6, 1.8, 7, 0, 104}};
  static const std::vector<Row> pad = {{0, 7.5, -12, 0, 88}, {0, 7.5, 0, 0, 92}, {0, 7.5, 0, 1, 92},
                                       {0, 7.5, 7, 0, 92},   {4, 3.5, 12, 0, 84}};
  static const std::vector<Row> lead = {{0, 0.9, 12, 0, 108},   {1, 0.45, 7, 0, 100},  {1.5, 1.4, 12, 1, 108},
                                        {3, 0.45, 12, 0, 100},  {3.5, 0.45, 14, 0, 100}, {4, 1.9, 12, 1, 110},
                                        {6, 1.8, 12, 0, 100}};
  static const std::vector<Row> keys = {{0, 0.48, 0, 0, 100},  {0.5, 0.48, 0, 1, 96}, {1, 0.48, 7, 0, 98},
                                        {1.5, 0.48, 12, 0, 104}, {2, 0.48, 7, 0, 96}, {2.5, 0.48, 0, 1, 96},
                                        {3, 0.9, 0, 0, 100},   {4, 3.5, -12, 0, 96}, {4, 3.5, 0, 0, 100},
                                        {4, 3.5, 0, 1, 100},   {4, 3.5, 7, 0, 100}};
  const std::vector<Row>* shape = &keys;
  int base = tonic;
  if (has("bass")) {
    shape = &bass;
    base = root;
  } else if (has("pad") || has("string") || has("texture")) {
    shape = &pad;
  } else if (has("lead")) {
    shape = &lead;
  }
  std::vector<PhraseNote> notes;
  for (const Row& r : *shape)
    notes.push_back(PhraseNote{r.start, r.length, static_cast<std::uint8_t>(base + r.offset + r.third_mult * third),
                               static_cast<std::uint8_t>(r.velocity)});
  return notes;
}

}  // namespace vornell
