#include "panels/devices/multiband_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "panels/devices/knobs.h"
#include "panels/devices/dynamics_panels.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

namespace {
constexpr double kLo = 16, kHi = 24000;
constexpr Color kBandColours[3] = {rgb(0xd4, 0x6a, 0x6a), rgb(0xe3, 0xa5, 0x45), rgb(0x4f, 0xb3, 0xc8)};
constexpr const char* kBandNames[3] = {"LOW", "MID", "HIGH"};
constexpr const char* kThresholds[3] = {"low_threshold_db", "mid_threshold_db", "high_threshold_db"};
constexpr KnobRowItem kBandKnobs[3][3] = {
    {{"low_threshold_db", "THRESH"}, {"low_ratio", "RATIO"}, {"low_gain_db", "GAIN"}},
    {{"mid_threshold_db", "THRESH"}, {"mid_ratio", "RATIO"}, {"mid_gain_db", "GAIN"}},
    {{"high_threshold_db", "THRESH"}, {"high_ratio", "RATIO"}, {"high_gain_db", "GAIN"}}};
}  // namespace

MultibandLayout multiband_layout(const ImRect& panel) {
  MultibandLayout m;
  m.strip = knob_strip_layout(panel);
  if (!m.strip.wide) {
    // A second knob row: the strip grows upward by one row.
    m.strip.controls.Min.y -= m.strip.row;
    m.strip.view.Max.y = std::max(m.strip.controls.Min.y - 8, m.strip.view.Min.y + 1);
  }
  m.display = m.strip.view;
  return m;
}

float multiband_level_y(const ImRect& d, double db) {
  return (d.Max.y - 16) - float(std::clamp((db + 60) / 60, 0.0, 1.0)) * (d.GetHeight() - 46);
}

float multiband_freq_x(const ImRect& d, double hz) {
  return d.Min.x + float(std::log(std::max(hz, 1.0) / kLo) / std::log(kHi / kLo)) * d.GetWidth();
}

double multiband_crossover_drag_value(const ImRect& d, double start, double dx, double lo, double hi) {
  const double span = std::log(kHi / kLo);
  const double pos = std::log(std::max(start, 1.0) / kLo) / span + dx / std::max(double(d.GetWidth()), 1.0);
  return std::clamp(snap_param_value(kLo * std::exp(pos * span), ParamUnit::Hz), lo, hi);
}

double multiband_high_edge(double low_freq, double high_freq) { return std::max(high_freq, 1.5 * low_freq); }

float multiband_gr_height(const ImRect& d, float reduction) {
  return std::min(std::max(reduction, 0.0f) / 24, 1.0f) * d.GetHeight() / 2;
}

void draw_band_knob_row(DevicePanelCtx& ctx, int band, const ImRect& rect, float knob, Color colour) {
  draw_knob_row(ctx, rect, knob, kBandKnobs[std::clamp(band, 0, 2)], colour);
}

void draw_multiband_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const DeviceMeters* m = view.state.meters.get();
  const double low = param_value(ctx.host, dev, "low_freq"), high = param_value(ctx.host, dev, "high_freq");

  const MultibandLayout ml = multiband_layout(view.rect);
  const PanelLayout& lay = ml.strip;
  dl->AddRectFilled(lay.controls.Min, lay.controls.Max, to_im_color(rgb(0x20, 0x23, 0x27)), 4);
  dl->AddRect(lay.controls.Min, lay.controls.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);
  const ImRect& D = ml.display;
  dl->AddRectFilled(D.Min, D.Max, to_im_color(display::fill), 4);
  dl->PushClipRect(ImVec2(D.Min.x + 1, D.Min.y + 1), ImVec2(D.Max.x - 1, D.Max.y - 1), true);
  paint_freq_grid(dl, D, kLo, kHi);
  const float edges[4] = {D.Min.x, std::clamp(multiband_freq_x(D, low), D.Min.x, D.Max.x),
                          std::clamp(multiband_freq_x(D, multiband_high_edge(low, high)), D.Min.x, D.Max.x), D.Max.x};
  for (int b = 0; b < 3; ++b)
    dl->AddRectFilled(ImVec2(edges[b], D.Min.y), ImVec2(edges[b + 1], D.Max.y),
                      to_im_color(color_with_alpha(kBandColours[b], (dev.bypass ? 5 : 15) / 255.f)));

  if (m && m->taps.size() >= 8) {
    const FreqAxis axis{D.Min.x, D.Max.x, kLo, kHi};
    const std::size_t n = std::size_t(std::clamp(int(D.GetWidth() / 2), 64, 640));
    const Color base[2] = {display::in, rgb(0xe8, 0xe6, 0xe0)};
    const float fill[2] = {35 / 255.f, 25 / 255.f}, line[2] = {127 / 255.f, 216 / 255.f};
    for (int i = 0; i < 2; ++i) {
      SpectrumSlot& slot = view.state.spectra[i];
      update_spectrum_curve(slot, m->taps[std::size_t(6 + i)], m->sample_rate.load(), axis, n, std::min(view.dt, 0.1), 4.5);
      if (std::none_of(slot.curve.begin(), slot.curve.end(), [](float v) { return v >= -120; })) continue;
      const std::vector<ImVec2> pts = response_curve_points(slot.curve, D, -84, -6);
      paint_curve_gradient_fill(dl, pts, D.Max.y, color_with_alpha(base[i], fill[i]), color_with_alpha(base[i], 2 / 255.f));
      paint_polyline(dl, pts, color_with_alpha(base[i], line[i]), 1.2f);
    }
  }

  const float per_db = (D.GetHeight() - 46) / 60;
  for (int b = 0; b < 3; ++b) {
    const Color colour = dev.bypass ? theme::caption : kBandColours[b];
    const float L = edges[b], R = edges[b + 1];
    const float reduction = m ? std::max(m->value(std::size_t(b)), 0.0f) : 0.0f;
    const float gh = multiband_gr_height(D, reduction);
    if (gh > 0.5f)
      dl->AddRectFilled(ImVec2(L + 3, D.Min.y + 20), ImVec2(R - 3, D.Min.y + 20 + gh),
                        to_im_color(color_with_alpha(display::gr, 140 / 255.f)), 2);
    paint_text_at(dl, L + 8, D.Min.y + 10, Anchor{Align::min, Align::center}, kBandNames[b], colour);
    char text[32];
    std::snprintf(text, sizeof text, "-%.1f dB", double(reduction));
    paint_text_at(dl, R - 8, D.Min.y + 10, Anchor{Align::max, Align::center}, reduction < 0.05f ? "0.0 dB" : text,
                  reduction < 0.05f ? theme::caption : display::gr);
    const double thr = param_value(ctx.host, dev, kThresholds[b]);
    const float y = multiband_level_y(D, thr);
    const Response r = interact(ImRect(L + 8, y - 6, std::max(R - 8, L + 9), y + 6),
                                salt_id(salt_id(salt_id("grab"), dev.id), kThresholds[b]), Sense::click_and_drag);
    auto map = [per_db](double s, DragPoint p, DragPoint o, bool fine) {
      return vertical_db_drag_value(s, p.y - o.y, per_db * 60, 60, -60, 0, fine);
    };
    drag_device_param(ctx, r, kThresholds[b], map);
    const bool hot = r.hovered || r.dragged;
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    dl->AddLine(ImVec2(L + 4, y), ImVec2(R - 4, y), to_im_color(hot ? theme::white : colour), hot ? 2.f : 1.5f);
    paint_text_at(dl, (L + R) / 2, y - 8, Anchor{Align::center, Align::center}, format_param_value(ParamUnit::Db, thr),
                  colour);
    const float level = m ? m->value(std::size_t(3 + b)) : -120.0f;
    if (view.playing && level > -60) {
      const Color bar = color_with_alpha(colour, (level > thr ? 242 : 102) / 255.f);
      dl->AddRectFilled(ImVec2(R - 9, multiband_level_y(D, level)), ImVec2(R - 5, D.Max.y - 16), to_im_color(bar), 1);
    }
  }

  const struct {
    const char* name;
    double value, x;
  } crossovers[2] = {{"low_freq", low, edges[1]}, {"high_freq", high, edges[2]}};
  for (const auto& c : crossovers) {
    const Response r = interact(ImRect(c.x - 6, D.Min.y, c.x + 6, D.Max.y), salt_id(salt_id(salt_id("grab"), dev.id), c.name),
                                Sense::click_and_drag);
    const ParamSpec* row = device_param_spec(dev, c.name);
    const double lo = row ? row->min : 16, hi = row ? row->max : 24000;
    auto map = [D, lo, hi](double s, DragPoint p, DragPoint o, bool) {
      return multiband_crossover_drag_value(D, s, p.x - o.x, lo, hi);
    };
    drag_device_param(ctx, r, c.name, map);
    const bool hot = r.hovered || r.dragged;
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    dl->AddLine(ImVec2(c.x, D.Min.y), ImVec2(c.x, D.Max.y), to_im_color(hot ? theme::white : rgb(0x9a, 0xa0, 0xa9)),
                hot ? 2.f : 1.f);
    const ImRect tag(c.x - 27, D.Max.y - 26 - 7.5f, c.x + 27, D.Max.y - 26 + 7.5f);
    dl->AddRectFilled(tag.Min, tag.Max, to_im_color(rgb(0x2a, 0x2e, 0x33)), 3);
    dl->AddRect(tag.Min, tag.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 3);
    paint_text_at(dl, c.x, tag.GetCenter().y, Anchor{Align::center, Align::center}, format_hz(c.value), theme::text);
  }
  dl->PopClipRect();
  paint_box_frame(dl, D);

  const ImRect& K = lay.controls;
  const float W = K.GetWidth(), h = lay.row;
  auto band_colour = [&](int b) { return dev.bypass ? theme::caption : kBandColours[b]; };
  static constexpr std::array<KnobRowItem, 2> kShared{{{"attack_ms", "ATTACK"}, {"release_ms", "RELEASE"}}};
  if (lay.wide) {
    for (int b = 0; b < 3; ++b)
      draw_band_knob_row(ctx, b, ImRect(K.Min.x + 0.27f * float(b) * W, K.Min.y + 8, K.Min.x + 0.27f * float(b + 1) * W, K.Min.y + 8 + h),
                         lay.knob, band_colour(b));
    draw_knob_row(ctx, ImRect(K.Min.x + 0.82f * W, K.Min.y + 11, K.Max.x, K.Min.y + 8 + h), lay.knob, kShared,
                  rgb(0x9a, 0xa0, 0xa9));
  } else {
    draw_band_knob_row(ctx, 0, ImRect(K.Min.x, K.Min.y + 8, K.Min.x + W / 2, K.Min.y + 8 + h), lay.knob, band_colour(0));
    draw_band_knob_row(ctx, 1, ImRect(K.Min.x + W / 2, K.Min.y + 8, K.Max.x, K.Min.y + 8 + h), lay.knob, band_colour(1));
    draw_band_knob_row(ctx, 2, ImRect(K.Min.x, K.Min.y + 8 + h, K.Min.x + W / 2, K.Min.y + 8 + 2 * h), lay.knob,
                       band_colour(2));
    draw_knob_row(ctx, ImRect(K.Min.x + 0.55f * W, K.Min.y + 8 + h + 3, K.Min.x + 0.95f * W, K.Min.y + 8 + 2 * h), lay.knob,
                  kShared, rgb(0x9a, 0xa0, 0xa9));
  }
}

}  // namespace vornell
