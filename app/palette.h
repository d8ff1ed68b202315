#pragma once
// The command palette's rows: actions, clip and mix tools, tracks and their
// devices, sounds and recent projects, ranked against the query; running the
// chosen row; and the palette's small window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"
#include "engine/sounds/sounds.h"

namespace vornell {

class App;

struct PaletteTarget {
  enum class Kind { Action, Command, SelectTrack, OpenDevice, AddSound, OpenRecent, Ask };
  Kind kind = Kind::Action;
  std::string id;      // action id, track id, sound id, or the Ask text
  std::string device;  // OpenDevice
  nlohmann::json args;  // Command
  std::string name;    // Command
  std::string done;    // Command
  uint64_t index = 0;  // OpenRecent
};

struct PaletteEntry {
  std::string title;
  std::string subtitle;
  std::vector<std::string> keycaps;
  PaletteTarget target;
  std::optional<std::string_view> condition;
  int32_t score = 0;
  uint8_t icon = 0;
};

// What the rows are built from.
struct PaletteInput {
  const Project* project = nullptr;
  std::optional<std::string> selected_track;
  std::optional<std::string> selected_clip;
  const std::vector<SoundItem>* sounds = nullptr;  // none until listed
  const nlohmann::json* library = nullptr;        // the library listing
};

// The condition of a catalogue action in this state ("select a track"), or none.
std::optional<std::string_view> action_condition(const PaletteInput& in, std::string_view id);

// The candidates of a typed query with their lower-cased match texts, built
// once per project, selection and sound list and reused on every keystroke.
class PaletteCandidates {
 public:
  struct Candidate {
    PaletteEntry entry;
    int32_t base = 0;
    std::string lower_title;
    std::string lower_joined;
    size_t joined_bytes = 0;
  };
  // Rebuilds when `key` differs from the one the list was built for.
  const std::vector<Candidate>& get(const PaletteInput& in, uint64_t key);

 private:
  std::vector<Candidate> list_;
  std::optional<uint64_t> key_;
};

// The rows of the open palette in this frame.
struct PaletteFrame {
  PaletteCandidates cache;
  std::vector<PaletteEntry> rows;
};

// The ranked rows for the query: suggestions for an empty query, else every
// matching candidate, best first (at most 40), and the Ask row.
// `key` names the state the candidates are built from (the cache rebuilds
// when it changes).
std::vector<PaletteEntry> palette_entries(const PaletteInput& in, std::string_view query, PaletteCandidates& cache,
                                          uint64_t key);

// The palette input of the App's present state, and the key its cache uses.
PaletteInput palette_input(const App& app);
uint64_t palette_cache_key(const App& app);

// Runs a row (or shows what it still needs) and closes the palette.
void run_palette_entry(App& app, const PaletteEntry& entry);

// The frame's palette step before drawing: runs the row Return chose.
void palette_frame(App& app);
// Draws the palette window while it is open.
void draw_palette(App& app);

}  // namespace vornell
