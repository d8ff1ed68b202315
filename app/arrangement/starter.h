#pragma once
// The starter panel over the lanes of a project without tracks: five ways
// in and a prompt for the assistant.
#include <array>
#include <string_view>

#include "app/layout_math.h"
#include "panels/theme.h"

namespace vornell {

class App;
struct ArrangeFrame;

struct StarterCard {
  std::string_view action;
  std::string_view title;
  std::string_view subtitle;
  Color accent;
};
const std::array<StarterCard, 5>& starter_cards();

struct StarterLayout {
  bool compact = false;  // a track area under 330 px
  float y0 = 0;          // the heading's line
  float xc = 0;          // the lanes' middle
  float card_w = 0;
  std::array<Box, 5> cards;
  Box backdrop;
  Box prompt;
};
// `lanes` is the track area (lanes left .. right, rows top .. bottom).
StarterLayout starter_layout(const Box& lanes);

// Drawn when the project has no tracks and the lanes are at least 300 px wide.
bool starter_shown(size_t tracks, float lane_width);
void draw_starter_panel(App& app, const ArrangeFrame& f);

}  // namespace vornell
