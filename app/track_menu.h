#pragma once
// The rules every track menu shares: which tracks a command from it acts on,
// and the label of its delete entry.
#include <string>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

// The tracks a command from the menu of `clicked` acts on: the whole
// multi-selection (in track order, ids that no longer exist left out) when
// the focused track is part of it, it holds at least two tracks and the
// clicked one; else the clicked track alone.
std::vector<std::string> selected_tracks(const Project& project, const std::optional<std::string>& selected_track,
                                         const std::vector<std::string>& selected_ids, const std::string& clicked);

// "Delete track" or "Delete <n> tracks", eight blanks and the Delete key's text.
std::string delete_tracks_label(size_t n);

// The titles of an instrument track's two MIDI submenus.
std::string midi_input_menu_title(const Track& track);
std::string midi_channel_menu_title(const Track& track);

}  // namespace vornell
