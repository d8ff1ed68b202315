#pragma once
// The small widgets of the panels, painted with the toolkit's draw list in
// the theme's colours: the knob look, the drag engine bound to the toolkit,
// the hosted-plugin parameter rows, the drop-down, the toggle and the
// segmented chooser. None of them sends anything: they report, the caller
// turns a report into an engine command.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "panels/drag.h"
#include "panels/theme.h"

namespace vornell {

// Points to the toolkit's pixels at the window's scale.
float pt(float points);

// How a control takes the pointer.
enum class Sense { hover, click, click_and_drag };

// One frame of a control's interaction.
struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool clicked = false;             // primary click (or keyboard activation)
  bool double_clicked = false;      // primary double-click
  bool secondary_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
};

// Interacts with `rect` under `id`; the rectangle is not laid out (the caller
// reserved it).
Response interact(const ImRect& rect, ImGuiID id, Sense sense);

// Ids: the current area's id combined with a salt.
ImGuiID salt_id(std::string_view text);
ImGuiID salt_id(std::string_view text, uint64_t number);
ImGuiID salt_id(ImGuiID parent, std::string_view text);

// Who is asked for the next frame while a control moves or settles (the
// window installs it; without one nothing is asked).
void set_frame_request(std::function<void()> request);
void request_next_frame();

// The drag engine on the control's response, its record kept in the current
// window's state storage under the control's id and "drag_state".
KnobDrag knob_drag_widget(const Response& response, double value, DragMapping mapping);

// --- knob look ---

struct KnobGeometry {
  float stroke = 0;       // w
  float arc_radius = 0;   // r
  float body_radius = 0;  // R
  float pointer_from = 0, pointer_to = 0, pointer_width = 0;
};
KnobGeometry knob_geometry(float size);
// Angle of a travel position, radians, y down: 3pi/4 .. 9pi/4.
float knob_angle(float position);
// Segments of the value arc between two angles, none (a tick) when the arc
// is too short.
std::optional<int> value_arc_segments(float lo, float hi);

void paint_knob(ImDrawList* painter, float x, float y, float size, float v, float o, Color accent, bool active);

// --- MIDI-learn highlight ---

// Opacity 0..255 of the outline at input time t.
int highlight_pulse_alpha(double t);
void paint_highlight_pulse(ImDrawList* painter, const ImRect& rect);

// --- hosted-plugin parameter rows ---

struct PluginParamEntry {
  std::string name, unit, text;
  double value = 0, min = 0, max = 1, default_value = 0;
};

struct PluginParamEdit {
  std::string name;
  double value = 0;
  std::string gesture;
};

KnobDrag param_slider_bar(const ImRect& rect, ImGuiID id, double value, double default_value, Color color);
// The value text of a row: the plugin's text and unit, else the slider's
// value with three decimals.
std::string plugin_param_value_text(const PluginParamEntry& entry, double shown);
void plugin_param_rows(size_t first, size_t end, std::span<const PluginParamEntry> entries, std::string_view plugin_id,
                       std::optional<PluginParamEdit>& edit);

// --- drop-down ---

std::optional<size_t> choice_dropdown(const ImRect& rect, std::string_view salt,
                                      std::span<const std::string> choices, size_t current);
std::optional<size_t> choice_dropdown(const ImRect& rect, std::string_view salt, uint64_t number,
                                      std::span<const std::string> choices, size_t current);
std::optional<size_t> choice_dropdown(const ImRect& rect, std::string_view salt, uint32_t number,
                                      std::span<const std::string> choices, size_t current);
// The text the box shows: the current choice, or an em dash.
std::string_view dropdown_text(std::span<const std::string> choices, size_t current);

// --- toggle and segmented chooser ---

struct ToggleColors {
  Color fill_on, border_on, text_on;
};
ToggleColors toggle_colors(Color accent);
// 0.56 x the height, kept within 9..11 points.
float toggle_font_size(float height);

Response param_toggle_widget(const ImRect& rect, ImGuiID id, std::string_view label, bool on, Color accent);
std::optional<size_t> param_segments_widget(const ImRect& rect, ImGuiID id, std::span<const std::string> options,
                                            size_t current, Color accent);
// The rectangle of segment i of n within a chooser.
ImRect segment_rect(const ImRect& rect, size_t i, size_t n);

// Fills between a curve and the line y = base with a vertical gradient from
// `at_curve` to `at_base`.
void paint_curve_gradient_fill(ImDrawList* dl, std::span<const ImVec2> points, float base, Color at_curve,
                               Color at_base);

}  // namespace vornell
