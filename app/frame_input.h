#pragma once
// Small questions panels ask of the current frame's input (none of them
// takes the press, so several panels may answer the same key), ticked menu
// rows, and a few one-line helpers the device panels share.
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "app/gui_context.h"

namespace vornell {

// A press of Escape this frame, whatever modifiers are held.
bool escape_pressed(GuiContext& gui);
// A press of Enter this frame while Shift is not held now (Shift+Enter is a
// new line in multi-line boxes).
bool enter_pressed(GuiContext& gui);
// A press of Escape or Enter, whatever modifiers are held.
bool escape_or_enter_pressed(GuiContext& gui);

// The pointer's position over the window; none while it is outside.
std::optional<ImVec2> pointer_hover_pos(GuiContext& gui);

// A menu row with a tick state; true when clicked.
bool menu_toggle_item(const char* label, bool ticked);

// Whether the widget `id` has its own context menu open (so the shared
// parameter menu stays away); the widget keeps the flag with the setter.
bool own_menu_open(GuiContext& gui, ImGuiID id);
void set_own_menu_open(GuiContext& gui, ImGuiID id, bool open);

// Icon outline points scaled and moved to the icon's centre.
std::vector<ImVec2> map_icon_points(const std::vector<ImVec2>& points, float scale, ImVec2 centre);

// "-12 dB"
std::string whole_db_text(double db);
// "0 st" near zero, else the value with its sign and one decimal: "+0.1 st".
std::string semitone_text(double semitones);

}  // namespace vornell
