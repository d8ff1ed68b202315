#pragma once
// A track's instrument in one clickable row: its name and state, a power
// switch, the button that opens its window, and a click that opens the
// instrument picker. The same slot sits in the track header, the inspector
// and the mixer strip.
#include <optional>
#include <string>
#include <string_view>

#include "app/action_state.h"
#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

class App;

// What the slot shows, worked out from its size and the instrument's state.
struct SlotLook {
  float right = 0;  // where the open button begins (the slot's right edge when there is none)
  bool open_button = false;
  bool power = false;
  std::string label;
  Color label_color;
  float label_points = 11;
  Color fill, border, chevron, dot;
  bool ring = false;
};

struct SlotState {
  bool has_instrument = false;
  std::string name;
  bool bypass = false;
  bool external = false;
  bool stopped = false;
  bool hovered = false;
  bool power_hovered = false;
  bool picker_here = false;
};

SlotLook instrument_slot_look(const ScreenRect& r, const SlotState& s);

// Draws the slot and handles its clicks. `tag` tells the places one track's
// slot appears in apart ("hdr", "insp", "mix").
void draw_instrument_slot(App& app, const ScreenRect& r, const Track& track, std::string_view tag);

}  // namespace vornell
