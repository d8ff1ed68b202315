#pragma once
// Where an item of the sound library lands when it is added from a browser
// or the palette, and adding a track of a kind.
#include <optional>
#include <string>
#include <string_view>

#include "engine/model/project.h"
#include "engine/sounds/sounds.h"

namespace vornell {

class App;

struct AddTarget {
  std::optional<std::string> track;  // a track id or "master"; none: a new track
  double at = 0;                     // where a timed item starts, seconds
  std::string label;                 // the add button's text
  bool operator==(const AddTarget&) const = default;
};

// `pad_label` is the selected pad of the selected track ("Kick pad"), if any.
AddTarget target_track_for_add(const Project& project, const std::optional<std::string>& selected_track,
                               double playhead, const SoundItem& item,
                               const std::optional<std::string>& pad_label = std::nullopt);
AddTarget target_track_for_add(const App& app, const SoundItem& item);

// A plugin preset whose tags' second word is "instrument".
bool is_instrument_preset(std::string_view tags);

// Sends "track_add" of the kind; the new track becomes the selected one.
void add_track(App& app, const std::string& kind);

}  // namespace vornell
