#pragma once
// The shared frame of the device panels: a view area above a controls strip
// with one row of knobs.
#include <imgui.h>
#include <imgui_internal.h>

namespace vornell {

struct PanelLayout {
  ImRect view;      // above the strip
  ImRect controls;  // the strip
  float knob = 30;
  float row = 64;
  bool wide = false;
};

// Inset 8 (12 from 780 wide), knobs of 30 (44 wide), rows of 34 + knob; the
// strip sits at the bottom, the view ends 8 above it.
PanelLayout knob_strip_layout(const ImRect& panel);
// The same, painting the strip's box.
PanelLayout paint_knob_strip(ImDrawList* dl, const ImRect& panel);

}  // namespace vornell
