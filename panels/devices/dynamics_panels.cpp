#include "panels/devices/dynamics_panels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "panels/devices/knobs.h"
#include "panels/devices/layout.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

namespace {
constexpr Color kHot = rgb(0xe0, 0x55, 0x45);

ImGuiID grab_id(const Plugin& dev, const char* what) { return salt_id(salt_id(salt_id("grab"), dev.id), what); }

void caption_box(ImDrawList* dl, const ImRect& box, const char* caption, const std::string& value, Color colour) {
  dl->AddRectFilled(box.Min, box.Max, to_im_color(display::fill), 4);
  dl->AddRect(box.Min, box.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);
  paint_text_at(dl, box.Min.x + 8, box.Min.y + 10, Anchor{Align::min, Align::center}, caption, theme::caption);
  paint_text_at(dl, box.Min.x + 8, std::min(box.Min.y + 28, box.Max.y - 8), Anchor{Align::min, Align::center}, value,
                colour);
}
}  // namespace

double vertical_db_drag_value(double start, double dy, double height, double span_db, double lo, double hi,
                              bool fine) {
  const double db = dy * span_db / std::max(height, 1.0) * (fine ? 0.25 : 1.0);
  return std::clamp(std::round((start - db) * 10) / 10, lo, hi);
}

double ceiling_drag_value(double start, double dy, double height, bool fine) {
  return vertical_db_drag_value(start, dy, height, 42, -12, 0, fine);
}

bool gate_open(float attenuation_db) { return attenuation_db < 1.0f; }

double split_drag_value(double start, double dx, double width) {
  const double span = std::log(110.0);
  const double pos = std::log(std::max(start, 1.0) / 200.0) / span + dx / std::max(width, 1.0);
  return std::clamp(snap_param_value(200.0 * std::exp(pos * span), ParamUnit::Hz), 2000.0, 12000.0);
}

float deesser_x(float left, float width, double hz) {
  return left + float(std::log(std::max(hz, 1.0) / 200.0) / std::log(110.0)) * width;
}

std::string readout_text(float value, const char* unit, bool playing) {
  char buf[48];
  if (playing && value >= -90) std::snprintf(buf, sizeof buf, "%.1f %s", double(value), unit);
  else std::snprintf(buf, sizeof buf, "\xe2\x80\x94  %s", unit);
  return buf;
}

std::string lookahead_text(double rate) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "5 ms \xc2\xb7 %lld smp", static_cast<long long>(rate * 0.005));
  return buf;
}

void draw_gate_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : rgb(0x58, 0xb9, 0x8a);
  const DeviceMeters* m = view.state.meters.get();
  const bool keyed = dev.sidechain.has_value();
  const float thr = float(param_value(ctx.host, dev, "threshold_db"));
  const float range = float(param_value(ctx.host, dev, "range_db"));

  const PanelLayout lay = paint_knob_strip(dl, view.rect);
  const float x0 = lay.view.Min.x, y0 = lay.view.Min.y, x1 = lay.view.Max.x, y1 = lay.view.Max.y;
  const ImRect V(x0, y0, std::max(x1 - 42, x0 + 10), std::max(y1 - 30, y0 + 30));
  const ImRect G(x1 - 34, y0, x1, V.Max.y);
  const ImRect A(x0, y0 + 21, V.Max.x, V.Max.y);
  dl->AddRectFilled(V.Min, V.Max, to_im_color(display::fill), 4);
  dl->PushClipRect(ImVec2(V.Min.x + 1, V.Min.y + 1), ImVec2(V.Max.x - 1, V.Max.y - 1), true);
  dl->AddLine(ImVec2(V.Min.x, y0 + 20.5f), ImVec2(V.Max.x, y0 + 20.5f), to_im_color(display::zero_grid));
  const float yt = A.Max.y - std::clamp((thr + 84) / 84, 0.f, 1.f) * A.GetHeight();
  dl->AddRectFilled(ImVec2(x0, yt), ImVec2(V.Max.x, A.Max.y), to_im_color(color_with_alpha(accent, 12 / 255.f)));
  if (m) {
    paint_grid_lines(dl, A, -84, 0, 12);
    const TapTraceView tv{m, A, 240, -84, 0};
    paint_tap_trace(tv, dl, 0, display::in, 0.28f, 0.7f);
    paint_tap_trace(tv, dl, 1, accent, 0.3f, 1.0f);
    if (keyed && m->taps.size() >= 3) paint_tap_trace(tv, dl, 2, display::key, 0, 0.95f);
  }
  const Response r = interact(ImRect(x0, yt - 6, V.Max.x, yt + 6), grab_id(dev, "thr"), Sense::click_and_drag);
  const float ah = A.GetHeight();
  auto map = [ah](double s, DragPoint p, DragPoint o, bool fine) {
    return vertical_db_drag_value(s, p.y - o.y, ah, 84, -80, 0, fine);
  };
  drag_device_param(ctx, r, "threshold_db", map);
  const bool hot = r.hovered || r.dragged;
  if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  dl->AddLine(ImVec2(x0, yt), ImVec2(V.Max.x, yt), to_im_color(hot ? theme::white : theme::accent), hot ? 2.f : 1.5f);
  paint_text_at(dl, x0 + 8, yt - 8, Anchor{Align::min, Align::center},
                "THRESHOLD " + format_param_value(ParamUnit::Db, thr), theme::accent);
  const float attenuation = m ? m->value(0) : 0.0f;
  const bool lit = gate_open(attenuation) && view.playing;
  const ImRect lamp(V.Max.x - 56, y0 + 3, V.Max.x - 6, y0 + 18);
  dl->AddRectFilled(lamp.Min, lamp.Max,
                    to_im_color(lit ? mix_color(display::fill, accent, 0.45f) : rgb(0x2a, 0x2e, 0x33)), 3);
  paint_text_at(dl, lamp.GetCenter().x, lamp.GetCenter().y, Anchor{Align::center, Align::center},
                gate_open(attenuation) ? "OPEN" : "CLOSED", lit ? theme::white : theme::text_dim);
  paint_text_at(dl, x0 + 8, y0 + 10, Anchor{Align::min, Align::center},
                keyed ? "INPUT \xc2\xb7 GATED OUTPUT \xc2\xb7 KEY" : "INPUT \xc2\xb7 GATED OUTPUT", theme::caption);
  dl->PopClipRect();
  paint_box_frame(dl, V);
  paint_gr_meter(dl, G, std::max(attenuation, 0.0f), std::max(-range, 6.0f));
  static constexpr std::array<KnobRowItem, 5> knobs{{{"threshold_db", "THRESHOLD"},
                                                     {"range_db", "RANGE"},
                                                     {"attack_ms", "ATTACK"},
                                                     {"hold_ms", "HOLD"},
                                                     {"release_ms", "RELEASE"}}};
  draw_knob_row(ctx, ImRect(lay.controls.Min.x, lay.controls.Min.y + 8, lay.controls.Max.x, lay.controls.Min.y + 8 + lay.row),
                lay.knob, knobs, accent);
}

void draw_limiter_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : theme::accent;
  const DeviceMeters* m = view.state.meters.get();
  const float ceiling = float(param_value(ctx.host, dev, "ceiling_db"));

  const PanelLayout lay = paint_knob_strip(dl, view.rect);
  const ImRect I = lay.view;
  const float f = lay.wide ? 150 : 104;
  const ImRect G(I.Min.x, I.Min.y, std::max(I.Max.x - f - 50, I.Min.x + 10), I.Max.y);
  dl->AddRectFilled(G.Min, G.Max, to_im_color(display::fill), 4);
  dl->AddLine(ImVec2(G.Min.x, I.Min.y + 20.5f), ImVec2(G.Max.x, I.Min.y + 20.5f), to_im_color(rgb(0x25, 0x28, 0x2d)));
  const ImRect P(I.Min.x, I.Min.y + 21, G.Max.x, I.Max.y);
  const ImRect C(I.Max.x - f - 42, I.Min.y, I.Max.x - f - 8, I.Max.y);

  if (m) paint_level_history(dl, *m, P, -36, 6, 6, 0.22f);
  const float yc = P.Max.y + (ceiling + 36) / -42 * P.GetHeight();
  const Response r = interact(ImRect(P.Min.x, yc - 6, P.Max.x, yc + 6), grab_id(dev, "ceil"), Sense::click_and_drag);
  const float ph = P.GetHeight();
  auto map = [ph](double s, DragPoint p, DragPoint o, bool fine) { return ceiling_drag_value(s, p.y - o.y, ph, fine); };
  drag_device_param(ctx, r, "ceiling_db", map);
  const bool hot = r.hovered || r.dragged;
  if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  dl->AddLine(ImVec2(P.Min.x, yc), ImVec2(P.Max.x, yc), to_im_color(hot ? theme::white : accent), hot ? 2.f : 1.5f);
  paint_text_at(dl, P.Min.x + 8, yc - 8, Anchor{Align::min, Align::center},
                "CEILING " + format_param_value(ParamUnit::Db, ceiling), accent);
  const LegendKey keys[] = {{"IN", display::in}, {"OUT", display::out}, {"GR", display::gr}};
  paint_meter_legend(dl, G, "INPUT AFTER GAIN \xc2\xb7 OUTPUT \xc2\xb7 GAIN REDUCTION", "LEVEL", keys);
  paint_box_frame(dl, G);
  paint_gr_meter(dl, C, m ? m->value(0) : 0.0f, 18);

  const float b = std::min((I.GetHeight() - 18) * 0.25f, 64.f);
  const float tp = m ? m->value(1) : -120, mom = m ? m->value(2) : -120, st = m ? m->value(3) : -120;
  const float tpmax = m ? m->value(4) : -120;
  struct Readout {
    const char* caption;
    float value;
    const char* unit;
    bool peak;
  } rows[] = {{"TRUE PEAK", tp, "dBTP", true},
              {"TRUE PEAK MAX", tpmax, "dBTP", true},
              {"MOMENTARY", mom, "LUFS", false},
              {"SHORT-TERM", st, "LUFS", false}};
  for (int i = 0; i < 4; ++i) {
    const float top = I.Min.y + float(i) * (b + 6);
    const Color c = rows[i].peak && rows[i].value > ceiling + 0.3f ? kHot : theme::text;
    caption_box(dl, ImRect(I.Max.x - f, top, I.Max.x, top + b), rows[i].caption,
                readout_text(rows[i].value, rows[i].unit, view.playing), c);
  }

  const ImRect K = lay.controls;
  const ImRect row(K.Min.x, K.Min.y + 8, K.Min.x + 0.7f * K.GetWidth(), K.Min.y + 8 + lay.row);
  static constexpr std::array<KnobRowItem, 3> knobs{{{"gain_db", "GAIN"}, {"ceiling_db", "CEILING"}, {"release_ms", "RELEASE"}}};
  draw_knob_row(ctx, row, lay.knob, knobs, accent);
  const float ym = K.GetCenter().y;
  paint_text_at(dl, row.Max.x, ym - 8, Anchor{Align::min, Align::center}, "LOOK-AHEAD", theme::caption);
  paint_text_at(dl, row.Max.x, ym + 8, Anchor{Align::min, Align::center}, lookahead_text(view.sample_rate),
                theme::text_dim);
}

void draw_deesser_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : rgb(0xd9, 0x8a, 0xc0);
  const Color mark = theme::accent;
  const DeviceMeters* m = view.state.meters.get();
  const double freq = param_value(ctx.host, dev, "freq");
  const float thr = float(param_value(ctx.host, dev, "threshold_db"));
  const float amount = float(param_value(ctx.host, dev, "amount_db"));

  const PanelLayout lay = paint_knob_strip(dl, view.rect);
  const ImRect I = lay.view;
  const ImRect C(I.Max.x - 34, I.Min.y, I.Max.x, I.Max.y);
  const ImRect G(I.Min.x, I.Min.y, std::max(I.Max.x - 42, I.Min.x + 10), I.Max.y);
  dl->AddRectFilled(G.Min, G.Max, to_im_color(display::fill), 4);
  paint_freq_grid(dl, G, 200, 22000);
  const float xs = deesser_x(G.Min.x, G.GetWidth(), freq);
  dl->AddRectFilled(ImVec2(xs, I.Min.y), ImVec2(G.Max.x, I.Max.y), to_im_color(color_with_alpha(accent, 17 / 255.f)));

  if (m) {
    const FreqAxis axis{G.Min.x, G.Max.x, 200, 22000};
    const std::size_t n = std::size_t(std::clamp(int(G.GetWidth() / 2), 64, 560));
    const Color base[2] = {display::in, display::out};
    const float fill_alpha[2] = {40 / 255.f, 51 / 255.f}, line_alpha[2] = {127 / 255.f, 229 / 255.f};
    for (int i = 0; i < 2; ++i) {
      const std::size_t tap = std::size_t(2 + i);
      if (tap >= m->taps.size()) continue;
      SpectrumSlot& slot = view.state.spectra[i];
      update_spectrum_curve(slot, m->taps[tap], m->sample_rate.load(), axis, n, std::min(view.dt, 0.1), 4.5);
      if (std::none_of(slot.curve.begin(), slot.curve.end(), [](float v) { return v >= -120; })) continue;
      const std::vector<ImVec2> pts = response_curve_points(slot.curve, G, -84, -6);
      paint_curve_gradient_fill(dl, pts, I.Max.y, color_with_alpha(base[i], fill_alpha[i]),
                                color_with_alpha(base[i], 5 / 255.f));
      paint_polyline(dl, pts, color_with_alpha(base[i], line_alpha[i]), 1.2f);
    }
    const ImRect M(xs + 6, I.Min.y + 22, xs + 12, I.Max.y - 16);
    dl->AddRectFilled(M.Min, M.Max, to_im_color(color_with_alpha(rgb(0x2a, 0x2e, 0x33), 0.8f)), 2);
    if (view.playing) {
      const float det = m->value(1);
      const float t = std::clamp((det + 72) / 72, 0.f, 1.f);
      dl->AddRectFilled(ImVec2(M.Min.x, M.Max.y - t * M.GetHeight()), M.Max,
                        to_im_color(det > thr ? accent : color_with_alpha(accent, 114 / 255.f)), 2);
    }
    const float yt = M.Max.y - std::clamp((thr + 72) / 72, 0.f, 1.f) * M.GetHeight();
    dl->AddLine(ImVec2(M.Min.x - 3, yt), ImVec2(xs + 58, yt), to_im_color(mark), 1.5f);
    paint_text_at(dl, xs + 18, yt - 7, Anchor{Align::min, Align::center}, format_param_value(ParamUnit::Db, thr), mark);
  }

  const Response r = interact(ImRect(xs - 6, I.Min.y, xs + 6, I.Max.y), grab_id(dev, "freq"), Sense::click_and_drag);
  const float gw = G.GetWidth();
  auto map = [gw](double s, DragPoint p, DragPoint o, bool) { return split_drag_value(s, p.x - o.x, gw); };
  drag_device_param(ctx, r, "freq", map);
  const bool hot = r.hovered || r.dragged;
  if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  dl->AddLine(ImVec2(xs, I.Min.y), ImVec2(xs, I.Max.y), to_im_color(hot ? theme::white : accent), hot ? 2.f : 1.5f);
  std::string caption = "SIBILANCE ABOVE " + format_hz(freq);
  for (char& c : caption) c = char(std::toupper(static_cast<unsigned char>(c)));
  const float cw = paint_text_at(nullptr, 0, 0, Anchor{}, caption, accent).GetWidth();
  if (xs + 18 + cw < G.Max.x - 6)
    paint_text_at(dl, xs + 18, I.Min.y + 10, Anchor{Align::min, Align::center}, caption, accent);
  else
    paint_text_at(dl, xs - 8, I.Min.y + 10, Anchor{Align::max, Align::center}, caption, accent);

  paint_text_at(dl, G.Min.x + 8, I.Min.y + 10, Anchor{Align::min, Align::center}, "SPECTRUM", theme::caption);
  paint_box_frame(dl, G);
  paint_gr_meter(dl, C, m ? std::max(m->value(0), 0.0f) : 0.0f, std::max(amount, 6.0f));
  static constexpr std::array<KnobRowItem, 3> knobs{
      {{"freq", "FREQUENCY"}, {"threshold_db", "THRESHOLD"}, {"amount_db", "REDUCTION"}}};
  draw_knob_row(ctx, ImRect(lay.controls.Min.x, lay.controls.Min.y + 8, lay.controls.Max.x, lay.controls.Min.y + 8 + lay.row),
                lay.knob, knobs, accent);
}

}  // namespace vornell
