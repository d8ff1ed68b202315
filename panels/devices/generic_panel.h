#pragma once
// The panel of every built-in kind without one of its own, built from the
// kind's parameter table: knobs for numbers, a chooser per enumerated
// parameter, a row of switches, and a box for the kind's diagram.
#include <string>
#include <string_view>
#include <vector>

#include "panels/devices/panel_state.h"

namespace vornell {

// The label of one item of an enumerated parameter's help text: a leading
// whole number and blank dropped, a " (...)" remark dropped, the part after
// the last " = " kept, leading "= " removed.
std::string next_enum_label(std::string_view item);
// Every label of a help text (after its first ": ", items split at ", ").
std::vector<std::string> parse_enum_labels(std::string_view help);
// "attack_ms" -> "ATTACK": unit endings trimmed, blanks for "_", upper case.
std::string generic_knob_label(std::string_view name);

void draw_generic_panel(DevicePanelView& view);

}  // namespace vornell
