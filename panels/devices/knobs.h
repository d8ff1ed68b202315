#pragma once
// The knob widgets of the device panels and their value texts. Every edit
// leaves through send_fx_set with one gesture per drag.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "panels/devices/panel_state.h"
#include "panels/param.h"
#include "panels/widgets.h"

namespace vornell {

enum class KnobScale : uint8_t { linear = 0, logarithmic = 1, square_root = 2 };

// The 0..1 position of v (clamped to min..max) on a knob of that scale.
double knob_scale_position(KnobScale scale, double min, double max, double v);
double knob_scale_value(KnobScale scale, double min, double max, double position);

using ValueFormat = std::string (*)(double);

struct KnobDef {
  std::string_view param;
  std::string_view label;
  KnobScale scale = KnobScale::linear;
  ValueFormat format = nullptr;
};

struct KnobRowItem {
  std::string_view param;
  std::string_view label;
};

// printf-style text of one number.
std::string number_text(const char* fmt, double v);

std::string format_percent(double v);
std::string format_signed_percent(double v);
std::string format_feel(double v);
std::string format_width(double v);
std::string format_mono_percent(double v);
std::string format_early_tail(double v);
std::string format_hz_2dp(double v);
std::string format_rate_hz(double v);
std::string format_hz_knob(double v);
std::string format_integer(double v);
std::string format_offset_ms(double v);
std::string format_microseconds(double v);
std::string format_ms_adaptive(double v);
std::string format_degrees(double v);

// A knob of `size` points at (x, y) over one parameter with its own scale
// and value text; `large` gives the longer drag and the larger texts.
void small_param_knob(DevicePanelCtx& ctx, float x, float y, float size, std::string_view name,
                      std::string_view label, Color colour, KnobScale scale, ValueFormat format, bool large);

// One catalogue knob per item across `rect`, centred, each cell at most
// 62 + size wide.
void draw_knob_row(DevicePanelCtx& ctx, const ImRect& rect, float size, std::span<const KnobRowItem> items,
                   Color colour);
// The x of knob i of n in a row over `rect`.
float knob_row_x(const ImRect& rect, float size, std::size_t i, std::size_t n);

// A segmented chooser whose id is made of `id` and the device; returns the
// segment clicked this frame. The caller sends what a click means.
std::optional<std::size_t> segment_row(const ImRect& rect, std::string_view id, const Plugin& device,
                                       std::span<const std::string> labels, std::size_t selected, Color colour);
// A chooser over a whole-number parameter: segment k is the value min + k;
// a click sends that value.
void device_param_segments(DevicePanelCtx& ctx, const ImRect& rect, std::string_view name,
                           std::span<const std::string> labels, Color colour);
// A switch over a parameter that is on above 0.5; a click sends 1 or 0.
void device_param_toggle(DevicePanelCtx& ctx, const ImRect& rect, std::string_view name, std::string_view label,
                         Color colour);

// A drag bound to a device parameter through a mapping of the panel's own
// (start value, pointer, origin, fine) -> value; sends the values with the
// drag's gesture. Returns the value to draw.
double drag_device_param(DevicePanelCtx& ctx, const Response& response, std::string_view name,
                         DragMapping mapping);

}  // namespace vornell
