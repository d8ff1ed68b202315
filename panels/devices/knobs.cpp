#include "panels/devices/knobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

std::string number_text(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

double knob_scale_position(KnobScale scale, double min, double max, double v) {
  v = clamp_value(v, min, max);
  switch (scale) {
    case KnobScale::logarithmic:
      if (min > 0 && max > min) return std::log(v / min) / std::log(max / min);
      [[fallthrough]];
    case KnobScale::linear:
      return (v - min) / std::max(max - min, 1e-12);
    case KnobScale::square_root:
      return std::sqrt((v - min) / std::max(max - min, 1e-12));
  }
  return 0;
}

double knob_scale_value(KnobScale scale, double min, double max, double p) {
  p = std::clamp(p, 0.0, 1.0);
  switch (scale) {
    case KnobScale::logarithmic:
      if (min > 0 && max > min) return min * std::pow(max / min, p);
      [[fallthrough]];
    case KnobScale::linear:
      return min + p * (max - min);
    case KnobScale::square_root:
      return min + p * p * (max - min);
  }
  return min;
}

std::string format_percent(double v) { return number_text("%.0f %%", v * 100); }
std::string format_signed_percent(double v) { return number_text("%+.0f %%", v * 100); }
std::string format_feel(double v) { return std::fabs(v) < 0.5 ? "straight" : number_text("%+.0f %%", v); }
std::string format_width(double v) {
  if (std::fabs(v - 1) < 0.005) return "as is";
  if (v < 0.005) return "mono";
  return format_percent(v);
}
std::string format_mono_percent(double v) { return v < 0.005 ? "mono" : format_percent(v); }
std::string format_early_tail(double v) {
  if (v < 0.02) return "tail only";
  if (v > 0.98) return "early only";
  return format_percent(v);
}
std::string format_hz_2dp(double v) { return number_text("%.2f Hz", v); }
std::string format_rate_hz(double v) { return v < 1 ? number_text("%.2f Hz", v) : number_text("%.1f Hz", v); }
std::string format_hz_knob(double v) { return format_hz(v); }
std::string format_integer(double v) { return number_text("%.0f", std::round(v)); }
std::string format_offset_ms(double v) { return std::fabs(v) < 0.0001 ? "0" : number_text("%.1f ms", v); }
std::string format_microseconds(double v) { return number_text("%.0f \xc2\xb5s", v); }
std::string format_ms_adaptive(double v) {
  if (v < 10) return number_text("%.2f ms", v);
  if (v < 100) return number_text("%.1f ms", v);
  return number_text("%.0f ms", v);
}
std::string format_degrees(double v) { return number_text("%.0f\xc2\xb0", v); }

double drag_device_param(DevicePanelCtx& ctx, const Response& response, std::string_view name,
                         DragMapping mapping) {
  const double stored = stored_param_value(ctx.device, name);
  return apply_param_drag(ctx, name, knob_drag_widget(response, stored, mapping), stored);
}

void small_param_knob(DevicePanelCtx& ctx, float x, float y, float size, std::string_view name,
                      std::string_view label, Color colour, KnobScale scale, ValueFormat format, bool large) {
  const ParamSpec* row = device_param_spec(ctx.device, name);
  if (!row) return;
  const ImRect rect(x - size / 2, y - size / 2, x + size / 2, y + size / 2);
  const ImGuiID id = salt_id(salt_id(salt_id("sknob"), ctx.device.id), name);
  const Response r = interact(rect, id, Sense::click_and_drag);
  const double span = large ? 230.0 : 190.0;
  const ParamUnit unit = unit_from_text(row->unit);
  auto mapping = [row, scale, span, unit](double start, DragPoint p, DragPoint o, bool fine) {
    const double pos = knob_scale_position(scale, row->min, row->max, start) - (p.y - o.y) / (fine ? span * 5 : span);
    return clamp_value(snap_param_value(knob_scale_value(scale, row->min, row->max, pos), unit), row->min, row->max);
  };
  const double shown = drag_device_param(ctx, r, name, mapping);
  const double stored = stored_param_value(ctx.device, name);
  if (r.double_clicked && std::fabs(stored - row->default_value) > 1e-9) {
    nlohmann::json v = std::isfinite(row->default_value) ? nlohmann::json(row->default_value) : nlohmann::json();
    send_fx_set(ctx.host, ctx.track_id, ctx.device, {{std::string(name), v}});
  }
  const double origin = row->min < 0 && row->max > 0 ? knob_scale_position(scale, row->min, row->max, 0) : 0.0;
  const bool active = r.hovered || r.dragged;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_knob(dl, x, y, size, float(knob_scale_position(scale, row->min, row->max, shown)), float(origin),
             ctx.device.bypass ? theme::caption : colour, active);
  paint_text_at(dl, x, y + size / 2 + (large ? 10 : 9), Anchor{Align::center, Align::center}, label,
                active ? theme::text : theme::text_dim);
  const std::string text = format ? format(shown) : format_unit_value(shown, row->unit);
  const Color value_colour = active ? theme::white : large ? mix_color(colour, theme::white, 0.55f) : theme::text;
  paint_text_at(dl, x, y + size / 2 + (large ? 24 : 21), Anchor{Align::center, Align::center}, text, value_colour);
  if (r.hovered)
    ImGui::SetTooltip("%s\nDrag up/down \xc2\xb7 Shift for fine \xc2\xb7 double-click to reset",
                      std::string(row->help).c_str());
}

float knob_row_x(const ImRect& rect, float size, std::size_t i, std::size_t n) {
  const float w = std::min(62 + size, rect.GetWidth() / float(std::max<std::size_t>(n, 1)));
  return rect.GetCenter().x - w * float(n) / 2 + (float(i) + 0.5f) * w;
}

void draw_knob_row(DevicePanelCtx& ctx, const ImRect& rect, float size, std::span<const KnobRowItem> items,
                   Color colour) {
  for (std::size_t i = 0; i < items.size(); ++i)
    device_param_knob(ctx, knob_row_x(rect, size, i, items.size()), rect.Min.y + size / 2 + 2, size,
                      items[i].param, items[i].label, colour);
}

std::optional<std::size_t> segment_row(const ImRect& rect, std::string_view id, const Plugin& device,
                                       std::span<const std::string> labels, std::size_t selected, Color colour) {
  return param_segments_widget(rect, salt_id(salt_id(id), device.id), labels, selected,
                               device.bypass ? theme::caption : colour);
}

void device_param_segments(DevicePanelCtx& ctx, const ImRect& rect, std::string_view name,
                           std::span<const std::string> labels, Color colour) {
  const ParamSpec* row = device_param_spec(ctx.device, name);
  if (!row || labels.empty()) return;
  const double lo = std::round(row->min);
  const double hi = std::min(std::round(row->max), lo + double(labels.size() - 1));
  const double v = std::clamp(std::round(param_value(ctx.host, ctx.device, name)), lo, std::max(hi, lo));
  const ImGuiID id = salt_id(salt_id(salt_id("dev_seg"), ctx.device.id), name);
  if (std::optional<std::size_t> k =
          param_segments_widget(rect, id, labels, std::size_t(v - lo), ctx.device.bypass ? theme::caption : colour))
    send_fx_set(ctx.host, ctx.track_id, ctx.device, {{std::string(name), lo + double(*k)}});
}

void device_param_toggle(DevicePanelCtx& ctx, const ImRect& rect, std::string_view name, std::string_view label,
                         Color colour) {
  if (!device_param_spec(ctx.device, name)) return;
  const bool on = param_value(ctx.host, ctx.device, name) > 0.5;
  const ImGuiID id = salt_id(salt_id(salt_id("dev_tog"), ctx.device.id), name);
  if (param_toggle_widget(rect, id, label, on, ctx.device.bypass ? theme::caption : colour).clicked)
    send_fx_set(ctx.host, ctx.track_id, ctx.device, {{std::string(name), on ? 0.0 : 1.0}});
}

}  // namespace vornell
