#include "panels/devices/halftime_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "panels/devices/classic_panel.h"
#include "panels/devices/knobs.h"
#include "panels/devices/layout.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"

namespace vornell {

namespace {
constexpr Color kHalfAccent = rgb(0xe3, 0xa5, 0x45);
constexpr Color kDim = rgb(0x9a, 0xa0, 0xa9);
constexpr Color kOff = rgb(0x4a, 0x4f, 0x57);

constexpr const char* kNames[4] = {"HALFTIME", "STUTTER", "REVERSE", "TAPE STOP"};
constexpr const char* kSentences[4] = {"HALFTIME \xc2\xb7 HALF SPEED, AN OCTAVE DOWN",
                                       "STUTTER \xc2\xb7 THE FIRST SLICE REPEATS",
                                       "REVERSE \xc2\xb7 EACH SLICE BACKWARDS", "TAPE STOP \xc2\xb7 SLOWS TO A HALT"};
constexpr NoteValue kWindows[] = {{0.25, "1/4 beat"}, {0.5, "1/2 beat"}, {1, "1 beat"}, {1.5, "1.5 beats"}, {2, "2 beats"},
                                  {3, "3 beats"},     {4, "1 bar"},      {6, "6 beats"}, {8, "2 bars"}};
constexpr NoteValue kSlices[] = {{0.0625, "1/16 beat"}, {0.125, "1/8 beat"}, {0.1875, "3/16 beat"}, {0.25, "1/4 beat"},
                                 {0.375, "3/8 beat"},   {0.5, "1/2 beat"},   {1, "1 beat"},         {2, "2 beats"}};

// A selectable card with its caption; returns its interaction.
Response choice_card(ImDrawList* dl, const ImRect& r, ImGuiID id, std::string_view caption, bool selected,
                     Color accent) {
  const Response resp = interact(r, id, Sense::click);
  const Color fill = selected ? mix_color(rgb(0x1a, 0x1c, 0x20), accent, 0.25f)
                              : resp.hovered ? rgb(0x26, 0x29, 0x2e) : rgb(0x1a, 0x1c, 0x20);
  dl->AddRectFilled(r.Min, r.Max, to_im_color(fill), 4);
  dl->AddRect(r.Min, r.Max, to_im_color(selected ? accent : rgb(0x0a, 0x0b, 0x0c)), 4, 0, selected ? 1.5f : 1.0f);
  paint_text_at(dl, r.Min.x + 10, r.GetCenter().y, Anchor{Align::min, Align::center}, caption,
                selected ? theme::white : theme::text_dim);
  return resp;
}
}  // namespace

double halftime_read(int mode, double t, double s) {
  switch (mode) {
    case 0:
      return t / 2;
    case 1:
      return t - s * std::floor(t / s);
    case 2:
      return 2 * s * std::floor(t / s) - t;
    default:
      return (1 - std::pow(std::max(1 - t, 0.0), 2.5)) / 2.5;
  }
}

double halftime_read_floor(int mode, double s) { return mode == 2 ? -std::min(s, 0.5) : 0.0; }

int halftime_grid_columns(int mode, double s) {
  if (mode != 1 && mode != 2) return 4;
  return int(std::clamp(std::round(1 / s), 1.0, 64.0));
}

double halftime_slice_fraction(double slice, double length) {
  const double s = slice / length;
  return std::isfinite(s) ? std::clamp(s, 0.005, 1.0) : 1.0;
}

std::string beats_label(double b) {
  char buf[32];
  if (b >= 4 && std::fabs(b / 4 - std::round(b / 4)) < 1e-9) {
    const int bars = int(std::round(b / 4));
    return std::to_string(bars) + (bars == 1 ? " bar" : " bars");
  }
  if (b < 1) {
    for (int den : {2, 4, 8, 16, 32, 64}) {
      const double num = b * den;
      if (std::fabs(num - std::round(num)) < 1e-9) {
        std::snprintf(buf, sizeof buf, "%d/%d beat", int(std::round(num)), den);
        return buf;
      }
    }
  }
  std::snprintf(buf, sizeof buf, "%g %s", b, b == 1 ? "beat" : "beats");
  return buf;
}

HalftimeLayout halftime_layout(const ImRect& R) {
  HalftimeLayout l;
  const bool wide = R.GetWidth() >= 780;
  const float e = wide ? 12 : 8, side = wide ? 170 : 0.72f * 170;
  l.knob = wide ? 40 : 30;
  l.controls = ImRect(R.Min.x + e, R.Max.y - e - (42 + l.knob), R.Max.x - e, R.Max.y - e);
  const float bottom = std::max(l.controls.Min.y - 8, R.Min.y + e + 1);
  l.side = ImRect(std::max(R.Max.x - e - side, R.Min.x + e), R.Min.y + e, R.Max.x - e, bottom);
  l.main = ImRect(R.Min.x + e, R.Min.y + e, std::max(l.side.Min.x - 8, R.Min.x + e + 1), bottom);
  l.display = ImRect(l.main.Min.x, l.main.Min.y, l.main.Max.x, std::max(l.main.Max.y - 38, l.main.Min.y + 1));
  l.plot = ImRect(l.display.Min.x + 34, l.display.Min.y + 29, std::max(l.display.Max.x - 10, l.display.Min.x + 35),
                  std::max(l.display.Max.y - 16, l.display.Min.y + 30));
  l.pattern = ImRect(l.main.Min.x, l.display.Max.y + 8, l.main.Max.x, l.main.Max.y);
  return l;
}

ImRect halftime_pattern_cell(const HalftimeLayout& l, int i) {
  const float w = std::max((l.display.GetWidth() - 64) / 8, 10.0f);
  const float x = l.display.Min.x + 64 + float(i) * w;
  return ImRect(x, l.pattern.Min.y, x + w - 4, std::max(l.pattern.Max.y, l.pattern.Min.y + 1));
}

ImRect halftime_mode_row(const HalftimeLayout& l, int i) {
  ImRect s = l.side;
  s.Expand(-8);
  const float h = std::clamp((s.GetHeight() - 16) / 4 - 6, 20.0f, 44.0f);
  const float top = s.Min.y + 14 + float(i) * (h + 6);
  return ImRect(s.Min.x, top, s.Max.x, top + h);
}

void draw_halftime_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kHalfAccent;
  const DeviceMeters* m = view.state.meters.get();
  const int mode = int(std::clamp(std::round(param_value(ctx.host, dev, "mode")), 0.0, 3.0));
  const double length = param_value(ctx.host, dev, "length_beats"), slice = param_value(ctx.host, dev, "slice_beats");
  const uint32_t pattern = uint32_t(std::clamp(std::round(param_value(ctx.host, dev, "pattern")), 0.0, 255.0));
  const double s = halftime_slice_fraction(slice, length);
  const float c0 = m ? m->value(0) : 0.0f, c1 = m ? m->value(1) : 0.0f, c3 = m ? m->value(3) : 0.0f;
  const int current = m ? int(m->value(2)) : 0;

  const HalftimeLayout L = halftime_layout(view.rect);
  const ImRect &D = L.display, &A = L.plot, &K = L.controls;
  dl->AddRectFilled(K.Min, K.Max, to_im_color(rgb(0x20, 0x23, 0x27)), 4);
  dl->AddRect(K.Min, K.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);

  // Read map.
  dl->AddRectFilled(D.Min, D.Max, to_im_color(display::fill), 4);
  dl->PushClipRect(ImVec2(D.Min.x + 1, D.Min.y + 1), ImVec2(D.Max.x - 1, D.Max.y - 1), true);
  dl->AddLine(ImVec2(D.Min.x, D.Min.y + 20.5f), ImVec2(D.Max.x, D.Min.y + 20.5f), to_im_color(display::zero_grid));
  const double lo = halftime_read_floor(mode, s);
  auto y = [&](double v) { return A.Max.y - A.GetHeight() * float((v - lo) / (1 - lo)); };
  auto x = [&](double t) { return A.Min.x + float(t) * A.GetWidth(); };
  const int cols = halftime_grid_columns(mode, s);
  for (int i = 0; i <= cols; ++i) {
    const float gx = std::round(x(double(i) / cols)) + 0.5f;
    dl->AddLine(ImVec2(gx, A.Min.y), ImVec2(gx, A.Max.y),
                to_im_color(i == 0 || i == cols ? display::zero_grid : display::minor_grid));
  }
  for (double v : {0.0, 0.5, 1.0}) {
    const float gy = std::round(y(v)) + 0.5f;
    dl->AddLine(ImVec2(A.Min.x, gy), ImVec2(A.Max.x, gy), to_im_color(display::minor_grid));
  }
  paint_text_at(dl, A.Min.x - 4, y(0), Anchor{Align::max, Align::center}, "start", theme::caption);
  paint_text_at(dl, A.Min.x - 4, y(1), Anchor{Align::max, Align::center}, "end", theme::caption);
  paint_text_at(dl, A.Min.x, A.Max.y + 9, Anchor{Align::min, Align::center}, "0", theme::caption);
  paint_text_at(dl, A.Max.x, A.Max.y + 9, Anchor{Align::max, Align::center}, beats_label(length), theme::caption);
  paint_dashed_line(dl, ImVec2(A.Min.x, y(0)), ImVec2(A.Max.x, y(1)), 4, 4, theme::caption, 1);
  std::vector<ImVec2> line;
  double prev = 0;
  for (int l = 0; l <= 240; ++l) {
    const double t = l / 240.0, r = halftime_read(mode, t, s);
    if (l > 0 && std::fabs(r - prev) > 0.08 && line.size() >= 2) {
      paint_polyline(dl, line, accent, 2.2f);
      line.clear();
    } else if (l > 0 && std::fabs(r - prev) > 0.08) {
      line.clear();
    }
    line.emplace_back(x(t), y(r));
    prev = r;
  }
  if (line.size() >= 2) paint_polyline(dl, line, accent, 2.2f);

  if (view.playing && m) {
    const double rate = m->sample_rate.load();
    const double played = rate * std::max(double(m->value(4)), 0.05) * c0;
    const std::size_t n = std::size_t(std::clamp(std::trunc(played), 1.0, 1023.0));
    if (!m->taps.empty()) {
      const std::vector<float> hist = read_tap_latest(m->taps[0], n);
      const float w = std::clamp(c0 * A.GetWidth() / float(n) - 1, 1.0f, 6.0f);
      for (std::size_t j = 0; j < hist.size(); ++j) {
        const float hx = A.Min.x + float(double(j) / std::max(played, 1.0)) * c0 * A.GetWidth();
        const float h = std::clamp((20 * std::log10(std::max(hist[j], 1e-7f)) + 60) / 60, 0.0f, 1.0f) * 0.22f * A.GetHeight();
        dl->AddLine(ImVec2(hx, A.Max.y), ImVec2(hx, A.Max.y - h),
                    to_im_color(color_with_alpha(rgb(0x70, 0x79, 0x86), 114 / 255.f)), w);
      }
    }
    const float xp = x(c0);
    dl->AddLine(ImVec2(xp, A.Min.y), ImVec2(xp, A.Max.y), to_im_color(color_with_alpha(theme::white, 0.6f)));
    if (c3 > 0.02f) {
      const ImVec2 c(xp, y(std::clamp(double(c1), lo, 1.0)));
      dl->AddCircleFilled(c, 5, to_im_color(theme::white));
      dl->AddCircle(c, 5, to_im_color(accent), 0, 2);
    } else {
      dl->AddCircleFilled(ImVec2(xp, y(c0)), 3.5f, to_im_color(kDim));
    }
  }
  const LegendKey keys[] = {{"READS FROM", accent}};
  paint_meter_legend(dl, D, kSentences[mode], kNames[mode], keys);
  if (m && m->value(5) > 0.5f)
    paint_text_at(dl, D.Max.x - 8, D.Max.y - 10, Anchor{Align::max, Align::center}, "WINDOW CAPPED AT 10 S",
                  rgb(0xe0, 0x6a, 0x5e));
  dl->PopClipRect();
  paint_box_frame(dl, D);

  // Pattern strip.
  paint_text_at(dl, D.Min.x + 2, (D.Max.y + 8 + L.main.Max.y) / 2, Anchor{Align::min, Align::center}, "PATTERN",
                theme::caption);
  for (int i = 0; i < 8; ++i) {
    const ImRect cell = halftime_pattern_cell(L, i);
    const bool on = (pattern >> i) & 1u, now = view.playing && i == current;
    const Response r = interact(cell, salt_id(salt_id(salt_id("pat"), dev.id), std::to_string(i)), Sense::click);
    const Color fill = on ? mix_color(rgb(0x2a, 0x2e, 0x33), accent, now ? 0.75f : 0.38f)
                          : r.hovered ? rgb(0x36, 0x3b, 0x42) : rgb(0x2a, 0x2e, 0x33);
    dl->AddRectFilled(cell.Min, cell.Max, to_im_color(fill), 2);
    dl->AddRect(cell.Min, cell.Max, to_im_color(now ? theme::white : rgb(0x0a, 0x0b, 0x0c)), 2, 0, now ? 1.5f : 1.0f);
    paint_text_at(dl, cell.GetCenter().x, cell.GetCenter().y, Anchor{Align::center, Align::center},
                  std::to_string(i + 1), on ? theme::white : theme::caption);
    if (r.hovered)
      ImGui::SetTooltip("Window %d of every 8 (%s each): click to switch the effect on or off there", i + 1,
                        beats_label(length).c_str());
    if (r.clicked) send_fx_set(ctx.host, ctx.track_id, dev, {{"pattern", double(pattern ^ (1u << i))}});
  }

  // Mode column.
  ImRect S = L.side;
  S.Expand(-8);
  paint_text_at(dl, S.GetCenter().x, S.Min.y + 4, Anchor{Align::center, Align::center}, "EFFECT", theme::caption);
  for (int i = 0; i < 4; ++i) {
    const Response r = choice_card(dl, halftime_mode_row(L, i), salt_id(salt_id(salt_id("htmode"), dev.id), std::to_string(i)),
                                   kNames[i], i == mode, accent);
    if (r.clicked && i != mode) send_fx_set(ctx.host, ctx.track_id, dev, {{"mode", double(i)}});
  }
  const float rows_end = halftime_mode_row(L, 3).Max.y;
  if (S.Max.y - (rows_end + 10) > 70) {
    const struct {
      const char* caption;
      std::string value;
    } summary[2] = {{"WINDOW", beats_label(length)},
                    {mode == 1 || mode == 2 ? "SLICE" : "SPEED",
                     mode == 1 || mode == 2 ? beats_label(slice) : mode == 0 ? "HALF" : "TO A STOP"}};
    for (int i = 0; i < 2; ++i) {
      const float ry = rows_end + 24 + 40 * float(i);
      paint_text_at(dl, S.Min.x + 4, ry, Anchor{Align::min, Align::center}, summary[i].caption, theme::caption);
      paint_text_at(dl, S.Min.x + 4, ry + 18, Anchor{Align::min, Align::center}, summary[i].value, theme::text);
    }
    const bool affecting = view.playing && c3 > 0.02f;
    paint_text_at(dl, S.Min.x + 4, S.Max.y - 8, Anchor{Align::min, Align::center},
                  !view.playing ? "STOPPED" : affecting ? "AFFECTING NOW" : "PASSING THROUGH",
                  affecting ? accent : theme::caption);
  }

  // Controls.
  const float d = L.knob, yc = K.Min.y + 8 + d / 2;
  const float sw = view.rect.GetWidth() >= 780 ? 80 : 64;
  device_param_toggle(ctx, ImRect(K.Min.x + 10, yc - 10, K.Min.x + 10 + sw, yc + 12), "active", "ON", accent);
  const float f = std::clamp((K.Min.x + 10 + sw + 8 - K.Min.x) / std::max(K.GetWidth(), 1.0f), 0.26f, 0.4f);
  const float z = K.Min.x + f * K.GetWidth(), cell = K.GetWidth() * (1 - f) / 4;
  note_value_knob(ctx, z + 0.5f * cell, yc + 2, d, "length_beats", "WINDOW", accent, kWindows);
  if (mode == 1 || mode == 2) {
    note_value_knob(ctx, z + 1.5f * cell, yc + 2, d, "slice_beats", "SLICE", accent, kSlices);
  } else {
    paint_knob(dl, z + 1.5f * cell, yc + 2, d, 0, 0, kOff, false);
    paint_text_at(dl, z + 1.5f * cell, yc + 2 + d / 2 + 9, Anchor{Align::center, Align::center}, "SLICE", kOff);
    paint_text_at(dl, z + 1.5f * cell, yc + 2 + d / 2 + 22, Anchor{Align::center, Align::center}, "\xe2\x80\x94", kOff);
  }
  device_param_knob(ctx, z + 2.5f * cell, yc + 2, d, "mix", "MIX", accent);
  device_param_knob(ctx, z + 3.5f * cell, yc + 2, d, "smooth_ms", "SMOOTH", accent);
  paint_text_at(dl, K.Min.x + 10, K.Max.y - 10, Anchor{Align::min, Align::center}, "ON THE BEAT \xc2\xb7 NO LATENCY",
                theme::caption);
}

}  // namespace vornell
