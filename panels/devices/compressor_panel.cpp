#include "panels/devices/compressor_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/dsp/builtin/dynamics.h"
#include "panels/devices/knobs.h"
#include "panels/devices/layout.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

namespace {

double snap01(double v) { return std::round(v * 10.0) / 10.0; }

void set_resize_cursor(const Response& r, bool horizontal) {
  if (r.hovered || r.dragged)
    ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
}

constexpr std::array<KnobRowItem, 7> kKnobs{{{"threshold_db", "THRESHOLD"},
                                             {"ratio", "RATIO"},
                                             {"attack_ms", "ATTACK"},
                                             {"release_ms", "RELEASE"},
                                             {"knee_db", "KNEE"},
                                             {"makeup_db", "MAKE-UP"},
                                             {"mix", "MIX"}}};
}  // namespace

float compressor_curve_db(float v, float threshold, float ratio, float knee, float makeup) {
  const float slope = 1.0f - 1.0f / std::max(ratio, 1.0f);
  return v - knee_curve(v - threshold, slope, knee) + makeup;
}

double threshold_drag_value(double start, double dx, double px_per_db, bool fine) {
  const double db = dx / std::max(px_per_db, 1e-6) * (fine ? 0.25 : 1.0);
  return std::clamp(snap01(start + db), -60.0, 0.0);
}

double knee_drag_value(double start, double dx, double px_per_db) {
  return std::clamp(snap01(start - 2.0 * dx / std::max(px_per_db, 1e-6)), 0.0, 24.0);
}

double ratio_drag_value(double start_ratio, double threshold, double dy, double px_per_db) {
  const double span = std::max(3.0 - threshold, 1.0);
  const double rise = span / std::max(start_ratio, 1.0);
  const double moved = std::clamp(rise - dy / std::max(px_per_db, 1e-6), span / 20.0, span);
  return std::clamp(snap01(span / moved), 1.0, 20.0);
}

CompressorLayout compressor_layout(const ImRect& panel) {
  CompressorLayout c;
  c.strip = knob_strip_layout(panel);
  const float x0 = c.strip.view.Min.x, y0 = c.strip.view.Min.y, x1 = c.strip.view.Max.x, y1 = c.strip.view.Max.y;
  const float W = x1 - x0, H = y1 - y0;
  const float gw = std::max(std::min(0.42f * W, H - 30), 10.0f);
  c.graph = ImRect(x0, y0, x0 + gw, std::max(y1 - 30, y0 + 10));
  c.history = ImRect(c.graph.Max.x + 8, y0, std::max(x1 - 42, c.graph.Max.x + 9), c.graph.Max.y);
  c.meter = ImRect(x1 - 34, y0, x1, c.graph.Max.y);
  c.key = ImRect(x0, y1 - 22, x1, y1);
  return c;
}

float compressor_graph_x(const ImRect& g, float v) { return g.Min.x + (v + 60) / 66 * g.GetWidth(); }
float compressor_graph_y(const ImRect& g, float v) { return g.Max.y - (v + 60) / 66 * g.GetHeight(); }

void draw_compressor_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Plugin& dev = ctx.device;
  const Color accent = dev.bypass ? theme::caption : theme::accent;
  const float thr = float(param_value(ctx.host, dev, "threshold_db"));
  const float ratio = std::max(float(param_value(ctx.host, dev, "ratio")), 1.0f);
  const float knee = float(param_value(ctx.host, dev, "knee_db"));
  const float makeup = float(param_value(ctx.host, dev, "makeup_db"));
  const DeviceMeters* meters = view.state.meters.get();
  const bool keyed = dev.sidechain.has_value();

  const CompressorLayout cl = compressor_layout(view.rect);
  paint_knob_strip(dl, view.rect);
  const PanelLayout& lay = cl.strip;
  const ImRect G = cl.graph, R = cl.history, M = cl.meter;
  const float px_db = G.GetWidth() / 66.0f, py_db = G.GetHeight() / 66.0f;
  auto gx = [&](float v) { return compressor_graph_x(G, v); };
  auto gy = [&](float v) { return compressor_graph_y(G, v); };

  // Transfer graph.
  dl->AddRectFilled(G.Min, G.Max, to_im_color(display::fill), 4);
  dl->PushClipRect(ImVec2(G.Min.x + 1, G.Min.y + 1), ImVec2(G.Max.x - 1, G.Max.y - 1), true);
  for (float v : {-48.f, -36.f, -24.f, -12.f, 0.f}) {
    const Color c = v == 0 ? display::zero_grid : display::minor_grid;
    const float x = std::round(gx(v)) + 0.5f, y = std::round(gy(v)) + 0.5f;
    dl->AddLine(ImVec2(x, G.Min.y), ImVec2(x, G.Max.y), to_im_color(c));
    dl->AddLine(ImVec2(G.Min.x, y), ImVec2(G.Max.x, y), to_im_color(c));
    char t[8];
    std::snprintf(t, sizeof t, "%.0f", double(v));
    paint_text_at(dl, x + 3, G.Max.y - 7, Anchor{Align::min, Align::center}, t, theme::caption);
  }
  dl->AddLine(ImVec2(gx(-60), gy(-60)), ImVec2(gx(6), gy(6)), to_im_color(display::unity));
  std::array<ImVec2, 161> curve;
  for (int i = 0; i <= 160; ++i) {
    const float v = -60.0f + 66.0f * float(i) / 160.0f;
    curve[i] = ImVec2(gx(v), std::clamp(gy(compressor_curve_db(v, thr, ratio, knee, makeup)), G.Min.y - 20, G.Max.y + 20));
  }
  paint_curve_gradient_fill(dl, curve, G.Max.y, color_with_alpha(accent, 40 / 255.f), color_with_alpha(accent, 5 / 255.f));
  paint_polyline(dl, curve, accent, 2);
  if (knee > 0.2f) {
    std::array<ImVec2, 25> k;
    for (int i = 0; i < 25; ++i) {
      const float v = thr - knee / 2 + knee * float(i) / 24.0f;
      k[i] = ImVec2(gx(v), gy(compressor_curve_db(v, thr, ratio, knee, makeup)));
    }
    paint_polyline(dl, k, color_with_alpha(accent, 0.35f), 4);
  }

  // Threshold handle on the graph.
  {
    const float xt = gx(thr);
    const Response r = interact(ImRect(xt - 6, G.Min.y, xt + 6, G.Max.y), salt_id(salt_id(salt_id("grab"), dev.id), "thr"),
                                Sense::click_and_drag);
    auto map = [px_db](double s, DragPoint p, DragPoint o, bool fine) { return threshold_drag_value(s, p.x - o.x, px_db, fine); };
    drag_device_param(ctx, r, "threshold_db", map);
    set_resize_cursor(r, true);
    const bool hot = r.hovered || r.dragged;
    paint_dashed_line(dl, ImVec2(xt, G.Min.y), ImVec2(xt, G.Max.y), 4, 3, hot ? accent : color_with_alpha(accent, 178 / 255.f),
                hot ? 1.5f : 1.0f);
    paint_text_at(dl, xt + 5, G.Min.y + 30, Anchor{Align::min, Align::center}, "THRESH", color_with_alpha(accent, 229 / 255.f));
  }
  // Knee handle.
  {
    const float kin = thr - knee / 2;
    const ImVec2 c(gx(kin), gy(compressor_curve_db(kin, thr, ratio, knee, makeup)));
    const Response r = interact(ImRect(c.x - 8, c.y - 8, c.x + 8, c.y + 8), salt_id(salt_id(salt_id("grab"), dev.id), "knee"),
                                Sense::click_and_drag);
    auto map = [px_db](double s, DragPoint p, DragPoint o, bool) { return knee_drag_value(s, p.x - o.x, px_db); };
    drag_device_param(ctx, r, "knee_db", map);
    set_resize_cursor(r, true);
    const bool hot = r.hovered || r.dragged;
    if (hot || std::fabs(c.x - gx(thr)) > 8) {
      dl->AddCircleFilled(c, hot ? 5.f : 4.f, to_im_color(display::fill));
      dl->AddCircle(c, hot ? 5.f : 4.f, to_im_color(hot ? theme::white : accent), 0, 2);
    }
  }
  // Ratio handle.
  {
    const ImVec2 c(gx(3), gy(compressor_curve_db(3, thr, ratio, knee, makeup)));
    const Response r = interact(ImRect(c.x - 9, c.y - 9, c.x + 9, c.y + 9), salt_id(salt_id(salt_id("grab"), dev.id), "ratio"),
                                Sense::click_and_drag);
    auto map = [py_db, thr](double s, DragPoint p, DragPoint o, bool) { return ratio_drag_value(s, thr, p.y - o.y, py_db); };
    drag_device_param(ctx, r, "ratio", map);
    set_resize_cursor(r, false);
    const bool hot = r.hovered || r.dragged;
    dl->AddCircleFilled(c, hot ? 6.f : 5.f, to_im_color(display::fill));
    dl->AddCircle(c, hot ? 6.f : 5.f, to_im_color(hot ? theme::white : accent), 0, 2);
    char t[16];
    std::snprintf(t, sizeof t, "%.1f:1", double(ratio));
    paint_text_at(dl, c.x - 9, c.y + 12, Anchor{Align::max, Align::center}, t, theme::text_dim);
  }
  const ImRect title = paint_text_at(dl, G.Min.x + 8, G.Min.y + 10, Anchor{Align::min, Align::center}, "TRANSFER", theme::caption);
  const ImRect probe = paint_text_at(nullptr, 0, 0, Anchor{}, "out / in dB", theme::caption);
  if (G.Max.x - 8 >= title.Max.x + 14 + probe.GetWidth())
    paint_text_at(dl, G.Max.x - 8, G.Min.y + 10, Anchor{Align::max, Align::center}, "out / in dB", theme::caption);

  // Level dot.
  if (meters && !meters->taps.empty()) {
    const std::size_t src = keyed && meters->taps.size() >= 4 ? 3 : 0;
    const float level = tap_peak_db(meters->taps[src], 4);
    if (level > -60) {
      const float red = meters->value(0);
      const ImVec2 top(gx(level), gy(level + makeup)), bottom(gx(level), gy(level - red + makeup));
      dl->AddLine(top, bottom, to_im_color(display::gr), 2);
      dl->AddCircleFilled(bottom, 4, to_im_color(theme::white));
    }
  }
  dl->PopClipRect();

  // History.
  dl->AddRectFilled(R.Min, R.Max, to_im_color(display::fill), 4);
  dl->PushClipRect(ImVec2(R.Min.x + 1, R.Min.y + 1), ImVec2(R.Max.x - 1, R.Max.y - 1), true);
  dl->AddLine(ImVec2(R.Min.x, R.Min.y + 20.5f), ImVec2(R.Max.x, R.Min.y + 20.5f), to_im_color(display::zero_grid));
  const ImRect T(R.Min.x, R.Min.y + 21, R.Max.x, R.Max.y);
  if (meters) {
    paint_level_history(dl, *meters, T, -60, 6, 12, 0);
    if (keyed && meters->taps.size() >= 4)
      paint_tap_trace(TapTraceView{meters, T, 240, -60, 6}, dl, 3, display::key, 0, 0.95f);
  }
  {
    const float yt = T.Max.y - (thr + 60) / 66 * T.GetHeight();
    const Response r = interact(ImRect(R.Min.x, yt - 6, R.Max.x, yt + 6), salt_id(salt_id(salt_id("grab"), dev.id), "thr_h"),
                                Sense::click_and_drag);
    const float ty = T.GetHeight() / 66.0f;
    auto map = [ty](double s, DragPoint p, DragPoint o, bool fine) { return threshold_drag_value(s, o.y - p.y, ty, fine); };
    drag_device_param(ctx, r, "threshold_db", map);
    set_resize_cursor(r, false);
    const bool hot = r.hovered || r.dragged;
    paint_dashed_line(dl, ImVec2(R.Min.x, yt), ImVec2(R.Max.x, yt), 4, 3, hot ? accent : color_with_alpha(accent, 178 / 255.f),
                hot ? 1.5f : 1.0f);
    paint_text_at(dl, R.Min.x + 8, yt - 7, Anchor{Align::min, Align::center}, format_param_value(ParamUnit::Db, thr), accent);
  }
  const LegendKey keys_plain[] = {{"IN", display::in}, {"OUT", display::out}, {"GR", display::gr}};
  const LegendKey keys_keyed[] = {{"IN", display::in}, {"OUT", display::out}, {"KEY", display::key}, {"GR", display::gr}};
  if (keyed) paint_meter_legend(dl, R, "LEVEL \xc2\xb7 GAIN REDUCTION", "LEVEL", keys_keyed);
  else paint_meter_legend(dl, R, "LEVEL \xc2\xb7 GAIN REDUCTION", "LEVEL", keys_plain);
  dl->PopClipRect();

  paint_box_frame(dl, G);
  paint_box_frame(dl, R);
  paint_gr_meter(dl, M, meters ? meters->value(0) : 0.0f, 24);
  const ImRect row(lay.controls.Min.x, lay.controls.Min.y + 8, lay.controls.Max.x, lay.controls.Min.y + 8 + lay.row);
  draw_knob_row(ctx, row, lay.knob, kKnobs, accent);
}

}  // namespace vornell
