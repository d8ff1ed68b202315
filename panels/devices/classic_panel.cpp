#include "panels/devices/classic_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "panels/devices/layout.h"
#include "panels/text.h"

namespace vornell {

ClassicLayout classic_panel_layout(ImDrawList* dl, const ImRect& r) {
  ClassicLayout l;
  l.wide = r.GetWidth() >= 780;
  const float p = l.wide ? 12 : 8;
  l.large_knob = l.wide ? 54 : 34;
  l.small_knob = l.wide ? 34 : 23;
  const float d = l.large_knob, c = l.small_knob;
  const float h = r.Max.y - p - (36 + d) - (33 + c) - 12;
  const float left = r.Min.x + p, right = std::max(r.Max.x - p, left + 1);
  if (dl) {
    dl->AddRectFilled(ImVec2(left, h), ImVec2(right, r.Max.y - p), to_im_color(rgb(0x20, 0x23, 0x27)), 4);
    dl->AddRect(ImVec2(left, h), ImVec2(right, r.Max.y - p), to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);
    const float y = h + 42 + d + 1.5f;
    dl->AddLine(ImVec2(left + 10, y), ImVec2(right - 10, y), to_im_color(rgb(0x2c, 0x30, 0x35)));
  }
  l.view = ImRect(left, r.Min.y + p, right, std::max(h - 8, r.Min.y + p));
  l.large = ImRect(left, h + 6, right, h + 42 + d);
  l.small = ImRect(left, l.large.Max.y + 4, right, l.large.Max.y + 37 + c);
  return l;
}

void paint_readout_strip(ImDrawList* dl, const ImRect& v, std::string_view title, std::span<const ReadoutPart> parts,
                         std::string_view status, Color status_colour) {
  const float y = v.Min.y + 10;
  dl->AddLine(ImVec2(v.Min.x, v.Min.y + 20.5f), ImVec2(v.Max.x, v.Min.y + 20.5f), to_im_color(display::zero_grid));
  float x = paint_text_at(dl, v.Min.x + 8, y, Anchor{Align::min, Align::center}, title, theme::caption).Max.x + 14;
  const float status_w = paint_text_at(nullptr, 0, 0, Anchor{}, status, status_colour).GetWidth();
  for (const ReadoutPart& part : parts) {
    const float w = paint_text_at(nullptr, 0, 0, Anchor{}, part.text, part.colour).GetWidth();
    if (x + w > v.Max.x - 8 - status_w - 14) break;
    x = paint_text_at(dl, x, y, Anchor{Align::min, Align::center}, part.text, part.colour).Max.x + 14;
  }
  if (x + status_w <= v.Max.x - 8)
    paint_text_at(dl, v.Max.x - 8, y, Anchor{Align::max, Align::center}, status, status_colour);
}

std::size_t nearest_note_value(std::span<const NoteValue> rows, double beats) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (std::fabs(rows[i].beats - beats) < std::fabs(rows[best].beats - beats)) best = i;
  return best;
}

void note_value_knob(DevicePanelCtx& ctx, float x, float y, float size, std::string_view name,
                     std::string_view label, Color colour, std::span<const NoteValue> rows) {
  if (!device_param_spec(ctx.device, name) || rows.empty()) return;
  const ImRect rect(x - size / 2, y - size / 2, x + size / 2, y + size / 2);
  const Response r = interact(rect, salt_id(salt_id(salt_id("nknob"), ctx.device.id), name), Sense::click_and_drag);
  const float steps = float(std::max<std::size_t>(rows.size(), 2) - 1);
  std::vector<double> values;
  for (const NoteValue& row : rows) values.push_back(row.beats);
  auto mapping = [values, steps](double start, DragPoint p, DragPoint o, bool fine) {
    std::size_t i = 0;
    for (std::size_t k = 1; k < values.size(); ++k)
      if (std::fabs(values[k] - start) < std::fabs(values[i] - start)) i = k;
    const double moved = double(i) - (p.y - o.y) / (fine ? 60.0 : 24.0);
    return values[std::size_t(std::clamp(std::round(moved), 0.0, double(steps)))];
  };
  const double shown = drag_device_param(ctx, r, name, mapping);
  const std::size_t at = nearest_note_value(rows, shown);
  const bool active = r.hovered || r.dragged;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_knob(dl, x, y, size, float(at) / steps, 0, ctx.device.bypass ? theme::caption : colour, active);
  paint_text_at(dl, x, y + size / 2 + 10, Anchor{Align::center, Align::center}, label,
                active ? theme::text : theme::text_dim);
  paint_text_at(dl, x, y + size / 2 + 24, Anchor{Align::center, Align::center}, rows[at].label,
                active ? theme::white : mix_color(colour, theme::white, 0.55f));
}

void draw_sync_chooser(DevicePanelCtx& ctx, const ImRect& rect, std::string_view name,
                       std::span<const NoteValue> rows, Color colour, std::string_view companion,
                       double companion_value) {
  if (!device_param_spec(ctx.device, name) || rows.empty()) return;
  std::vector<std::string> labels;
  for (const NoteValue& row : rows) labels.emplace_back(row.label);
  const double v = param_value(ctx.host, ctx.device, name);
  const std::size_t selected = v > 0 ? nearest_note_value(rows, v) : 0;
  const ImRect seg(rect.Min.x, rect.Min.y, rect.Max.x, rect.Min.y + std::min(22.0f, rect.GetHeight()));
  const std::string id = "sync_" + std::string(name);
  if (std::optional<std::size_t> k = segment_row(seg, id, ctx.device, labels, selected, colour)) {
    if (rows[*k].beats > 0) send_fx_set(ctx.host, ctx.track_id, ctx.device, {{std::string(name), rows[*k].beats}});
    else
      send_fx_set(ctx.host, ctx.track_id, ctx.device,
                  {{std::string(name), 0.0}, {std::string(companion), companion_value}});
  }
}

uint64_t param_stamp(std::initializer_list<double> values, const ImRect& rect, bool flag) {
  // FNV-1a over the bytes of every input.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (double v : values) mix(&v, sizeof v);
  const float r[4] = {rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y};
  mix(r, sizeof r);
  mix(&flag, sizeof flag);
  return h;
}

std::string format_seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, s < 10 ? "%.1f s" : "%.0f s", s);
  return buf;
}
std::string format_seconds_knob(double s) { return format_seconds(s); }

}  // namespace vornell
