#pragma once
// The shared frame of the device panels: a view area above a controls strip
// with one row of knobs.
#include <imgui.h>
#include <imgui_internal.h>

#include "panels/theme.h"

namespace vornell {

// Colours the device panels' displays share.
namespace display {
constexpr Color fill = rgb(0x0d, 0x0e, 0x10);
constexpr Color minor_grid = rgb(0x1a, 0x1c, 0x20);
constexpr Color zero_grid = rgb(0x25, 0x28, 0x2d);
constexpr Color unity = rgb(0x3a, 0x3e, 0x45);
constexpr Color in = rgb(0x6f, 0x78, 0x86);
constexpr Color out = rgb(0x4f, 0xb3, 0xc8);
constexpr Color key = rgb(0xa9, 0x8b, 0xe6);
constexpr Color gr = rgb(0xe0, 0x6a, 0x4a);
}  // namespace display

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
