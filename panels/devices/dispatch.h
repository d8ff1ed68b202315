#pragma once
// Which panel a built-in device kind gets.
#include <string_view>

#include "panels/devices/panel_state.h"

namespace vornell {

enum class DevicePanelKind : uint8_t {
  compressor,
  amp,
  fet,
  reverb,
  delay,
  phaser,
  halftime,
  synth,
  multiband,
  gate,
  limiter,
  deesser,
  generic,          // built from the kind's parameter table
  background_only,  // a kind the catalogue does not know
};

DevicePanelKind device_panel_kind(std::string_view kind);

// Draws the chosen panel over view.rect (the background is the caller's).
void draw_builtin_panel(DevicePanelView& view);

}  // namespace vornell
