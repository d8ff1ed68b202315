#pragma once
// The FET compressor's panel: big input and output knobs either side of the
// gain-reduction box and the level meters, the snapped ratio chooser with
// its "all ratios" segment, three knobs and the colour meter.
#include <cstddef>
#include <string_view>

#include "panels/devices/layout.h"
#include "panels/devices/panel_state.h"

namespace vornell {

// The chooser segment shown: 4 for "ALL", else the device's snapped ratio.
std::size_t fet_ratio_segment(double ratio, bool all);
// The word under the colour meter.
std::string_view fet_colour_word(float amount, bool show);
// The colour meter's bar colour, from the accent at 0 to the red at 1.
Color fet_colour_bar(float amount);

// The display split into the two knob columns and the middle.
struct DynamicsColumns {
  ImRect left, middle, right;
  float big = 60;  // the big knobs' size
};
DynamicsColumns dynamics_panel_columns(const ImRect& display);

void draw_fet_panel(DevicePanelView& view);

}  // namespace vornell
