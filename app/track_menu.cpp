#include "app/track_menu.h"

#include <algorithm>

#include "app/actions.h"
#include "app/hints.h"

namespace vornell {

std::vector<std::string> selected_tracks(const Project& project, const std::optional<std::string>& selected_track,
                                         const std::vector<std::string>& selected_ids, const std::string& clicked) {
  if (selected_track &&
      std::find(selected_ids.begin(), selected_ids.end(), *selected_track) != selected_ids.end()) {
    std::vector<std::string> resolved = filter_selected_tracks(project, selected_ids);
    if (resolved.size() >= 2 && std::find(resolved.begin(), resolved.end(), clicked) != resolved.end()) return resolved;
  }
  return {clicked};
}

std::string delete_tracks_label(size_t n) {
  const AppAction* del = find_action("delete");
  std::string keys = del && !del->bindings.empty() ? shortcut_text(del->bindings.front()) : "Delete";
  return (n == 1 ? std::string("Delete track") : "Delete " + std::to_string(n) + " tracks") + "        " + keys;
}

std::string midi_input_menu_title(const Track& track) {
  return "MIDI input: " + track.midi_in.value_or("all");
}

std::string midi_channel_menu_title(const Track& track) {
  return "MIDI channel: " + (track.midi_ch == 0 ? std::string("all") : std::to_string(track.midi_ch));
}

}  // namespace vornell
