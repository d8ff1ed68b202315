#pragma once
// The square icon buttons of the transport bar and the assistant's talk
// button: one shared frame (fill, border, hover and press feedback, active
// tint) and a vector glyph each. They send nothing; the caller acts on the
// response.
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "panels/theme.h"
#include "panels/widgets.h"

namespace vornell {

namespace bar_color {
constexpr Color amber = theme::accent;
constexpr Color green = rgb(88, 185, 138);
constexpr Color red = rgb(220, 74, 65);
constexpr Color value = theme::text;
constexpr Color secondary = theme::text_dim;
constexpr Color caption = theme::caption;
constexpr Color box = theme::entry_fill;
constexpr Color dark = rgb(10, 11, 12);
constexpr Color cpu_mid = theme::warning;
constexpr Color problem = theme::error;
constexpr Color button = theme::widget_idle;
constexpr Color button_hovered = theme::widget_hovered;
constexpr Color bar_fill = theme::window_fill;
constexpr Color panel = theme::panel_fill;
}  // namespace bar_color

struct ButtonColors {
  Color background, border, glyph;
};

// The frame's colours for a state.
ButtonColors button_colors(bool active, bool hovered, bool pressed, Color accent);

// Each reserves exactly width x height at the cursor (the layout's next
// place), paints the frame and its glyph and returns the response.
Response projects_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response project_files_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response undo_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response redo_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response to_start_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response play_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response stop_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response record_button(float w, float h, bool active, Color accent, std::string_view tooltip, const bool& recording);
Response loop_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response metronome_button(float w, float h, bool active, Color accent, std::string_view tooltip);
Response mic_button(float w, float h, bool active, Color accent, std::string_view tooltip);

void paint_turn_arrow(ImDrawList* dl, const ImRect& rect, Color c, bool mirrored);
void paint_grid_glyph(ImDrawList* dl, const ImRect& rect, Color c);
void paint_folder_glyph(ImDrawList* dl, const ImRect& rect, Color c);
void paint_mic_glyph(ImDrawList* dl, float cx, float cy, Color c, float scale);

// The capsule of the microphone glyph: width, height, corner radius.
struct MicCapsule {
  float width, height;
  int radius;
};
MicCapsule mic_capsule(float scale);

}  // namespace vornell
