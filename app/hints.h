#pragma once
// What the user can do next: the status strip's hint card for the present
// state, and the rows of the new-track menu.
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

class App;

struct HintRow {
  std::vector<std::string> keycaps;
  std::string text;
  bool operator==(const HintRow&) const = default;
};

struct HintCard {
  std::string title;
  std::vector<HintRow> rows;
};

// The key caps of the action's first binding; none when it has none.
std::vector<std::string> action_keycaps(std::string_view id);
HintRow hint_row(std::string_view id, std::string text);

// The card for the App's present state (first state that holds wins).
HintCard context_hints(const App& app);

// The ids of the project's tracks, in project order, that are in `picked`.
std::vector<std::string> filter_selected_tracks(const Project& project, const std::vector<std::string>& picked);

struct NewTrackRow {
  std::string action;  // the action the row runs; empty for the sound browser
  std::string label;
  std::string subtitle;
  std::vector<std::string> keycaps;
  int icon = 0;
  bool separator_before = false;
};

// The input a new audio track would record from, shown from 1: the first
// channel no audio track uses (1 when all 64 are taken).
unsigned free_input(const Project& project);

// The rows of the "+ Track" menu.
std::vector<NewTrackRow> new_track_rows(const Project& project);

// Draws the rows into an open pop-up and runs the clicked one.
void new_track_menu(App& app);

}  // namespace vornell
