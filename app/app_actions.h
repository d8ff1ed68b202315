#pragma once
// Running the named actions of the catalogue: transport, loop and new-track
// actions, clip and track editing, Delete on the selection, window views,
// the instrument picker's entry points, and the conditions the palette shows
// for actions that cannot run now.
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace vornell {

// Runs the action; false (nothing done, no notice) for an unknown id.
bool run_app_action(App& app, std::string_view id);

// What the action still needs in the present state ("select a track"), or none.
std::optional<std::string_view> action_unavailable_reason(const App& app, std::string_view id);

// Opens the command palette with `query`, first row selected, focus in its
// query field; closes the shortcuts overlay; asks for the sound list once.
void open_palette(App& app, std::string query);
// Asks the engine for the sound list, at most once.
void request_sound_list(App& app);

void open_picker(App& app, bool effects, const std::string& target, std::optional<std::string> replace, ScreenRect anchor);
void open_plugin_editor(App& app, const std::string& track, const Plugin& device);
void choose_instrument_for_selected_track(App& app, bool effects);

// Delete: removes one kind of selected thing per press.
void clear_selection_edits(App& app);
// Switches one band (0..23) of the 24-band EQ off.
void remove_eq_band(App& app, const std::string& track, const Plugin& eq, size_t band);

// "multi-" and the frame time in whole milliseconds (0 below 0, saturated).
std::string multi_gesture(double frame_time);

}  // namespace vornell
