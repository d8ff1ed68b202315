#include "panels/devices/spectrum.h"

#include <algorithm>
#include <cmath>

#include "panels/devices/layout.h"
#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

PanelState PanelState::fresh() {
  PanelState s;
  for (SpectrumSlot& slot : s.spectra) slot.analyzer = std::make_unique<SpectrumAnalyzer>(kPanelAnalyzerSize);
  return s;
}

double spectrum_point_hz(const FreqAxis& axis, std::size_t i, std::size_t count) {
  const double fmin = std::max(axis.fmin, 1e-3);
  return fmin * std::pow(std::max(axis.fmax, fmin) / fmin, (double(i) + 0.5) / double(std::max<std::size_t>(count, 1)));
}

namespace {

// The target level of one curve point from the analyser's bins.
float point_target(std::span<const float> bins, double f, double n, double rate) {
  const std::size_t count = bins.size();
  if (count == 0) return kSpectrumFloorDb;
  const double lo = f * 0.944 * n / rate;
  const double hi = f * 1.059 * n / rate;
  if (hi - lo < 1.5) {
    const double k = std::clamp(f * n / rate, 0.0, double(count) - 1.001);
    const std::size_t k0 = std::size_t(k);
    const std::size_t k1 = std::min(k0 + 1, count - 1);
    const double t = k - double(k0);
    return float(bins[k0] + (bins[k1] - bins[k0]) * t);
  }
  const std::size_t a = std::min<std::size_t>(std::size_t(std::floor(lo)), count - 1);
  const std::size_t b = std::max(std::min<std::size_t>(std::size_t(std::ceil(hi)), count), a + 1);
  double power = 0;
  for (std::size_t k = a; k < b; ++k) power += std::pow(10.0, bins[k] / 10.0);
  return float(10.0 * std::log10(std::max(power / double(b - a), 1e-14)));
}

}  // namespace

void update_spectrum_curve(SpectrumSlot& slot, const SignalTap& tap, double sample_rate, const FreqAxis& axis,
                           std::size_t count, double dt, double tilt) {
  if (slot.curve.size() != count) slot.curve.assign(count, kSpectrumFloorDb);
  const uint64_t position = tap.position();
  if (position == slot.seen_position) slot.idle += float(dt);
  else slot.idle = 0;
  slot.seen_position = position;
  const float fall = float(26.0 * dt);
  const float rise = float(std::min(30.0 * dt, 1.0));
  const bool live = slot.idle < 0.15f && slot.analyzer;
  if (!live) {
    for (float& v : slot.curve) {
      if (v < kSpectrumFloorDb) v += (kSpectrumFloorDb - v) * rise;
      else v = std::max(kSpectrumFloorDb, v - fall);
    }
    return;
  }
  const std::vector<float>& bins = slot.analyzer->analyze(tap);
  const double n = double(slot.analyzer->size());
  const double rate = std::max(sample_rate, 1.0);
  for (std::size_t i = 0; i < count; ++i) {
    const double f = spectrum_point_hz(axis, i, count);
    float target = point_target(bins, f, n, rate);
    target += float(tilt * std::log2(std::max(f / 1000.0, 0.001)));
    float& v = slot.curve[i];
    if (target > v) v += (target - v) * rise;
    else v = std::max(target, v - fall);
  }
}

std::vector<ImVec2> tap_trace_points(const TapTraceView& view, std::span<const float> samples) {
  std::vector<ImVec2> pts;
  pts.reserve(samples.size());
  const float span = view.ceiling - view.floor;
  const float denom = float(std::max<std::size_t>(samples.size(), 2) - 1);
  for (std::size_t j = 0; j < samples.size(); ++j) {
    const float x = view.rect.Min.x + view.rect.GetWidth() * float(j) / denom;
    const float level = 20.0f * std::log10(std::max(samples[j], 1e-7f));
    const float d = std::clamp(span != 0 ? (level - view.floor) / span : 0.0f, 0.0f, 1.0f);
    pts.emplace_back(x, view.rect.Max.y - view.rect.GetHeight() * d);
  }
  return pts;
}

std::vector<ImVec2> tap_fill_points(const TapTraceView& view, std::span<const float> samples) {
  std::vector<ImVec2> pts;
  pts.reserve(samples.size());
  const float span = view.ceiling - view.floor;
  const float h = view.rect.GetHeight();
  const float denom = float(std::max<std::size_t>(samples.size(), 2) - 1);
  for (std::size_t j = 0; j < samples.size(); ++j) {
    const float x = view.rect.Min.x + view.rect.GetWidth() * float(j) / denom;
    const float drop = span > 0 ? std::max(samples[j], 0.0f) * h / span : h;
    pts.emplace_back(x, view.rect.Min.y + std::min(drop, h));
  }
  return pts;
}

void paint_polyline(ImDrawList* dl, std::span<const ImVec2> points, Color colour, float width) {
  if (points.size() < 2 || colour.a == 0) return;
  dl->AddPolyline(points.data(), int(points.size()), to_im_color(colour), ImDrawFlags_None, width);
}

void paint_tap_trace(const TapTraceView& view, ImDrawList* dl, std::size_t tap, Color colour, float fill_opacity,
                     float line_opacity) {
  if (!view.meters || tap >= view.meters->taps.size()) return;
  const std::vector<float> samples = read_tap_latest(view.meters->taps[tap], view.count);
  const std::vector<ImVec2> pts = tap_trace_points(view, samples);
  if (fill_opacity > 0)
    paint_curve_gradient_fill(dl, pts, view.rect.Max.y, color_with_alpha(colour, fill_opacity),
                              color_with_alpha(colour, fill_opacity / 4));
  if (line_opacity > 0) paint_polyline(dl, pts, color_with_alpha(colour, line_opacity), 1.2f);
}

void paint_tap_fill(const TapTraceView& view, ImDrawList* dl, std::size_t tap, Color colour) {
  if (!view.meters || tap >= view.meters->taps.size()) return;
  const std::vector<float> samples = read_tap_latest(view.meters->taps[tap], view.count);
  const std::vector<ImVec2> pts = tap_fill_points(view, samples);
  paint_curve_gradient_fill(dl, pts, view.rect.Min.y, color_with_alpha(colour, 0.42f),
                            color_with_alpha(colour, 0.20f));
  if (colour != Color{}) paint_polyline(dl, pts, colour, 1.3f);
}

void paint_level_history(ImDrawList* dl, const DeviceMeters& meters, const ImRect& rect, float lo, float hi,
                         float step, float out_fill) {
  paint_grid_lines(dl, rect, lo, hi, step);
  const TapTraceView tv{&meters, rect, 240, lo, hi};
  paint_tap_trace(tv, dl, 0, display::in, 0.3f, 0.7f);
  paint_tap_trace(tv, dl, 1, display::out, out_fill, 0.95f);
  paint_tap_fill(tv, dl, 2, display::gr);
}

std::vector<ImVec2> response_curve_points(std::span<const float> db, const ImRect& rect, float lo, float hi) {
  std::vector<ImVec2> pts;
  pts.reserve(db.size());
  const float denom = float(std::max<std::size_t>(db.size(), 2) - 1);
  for (std::size_t i = 0; i < db.size(); ++i) {
    const float t = std::clamp((db[i] - lo) / (hi - lo), 0.0f, 1.0f);
    pts.emplace_back(rect.Min.x + rect.GetWidth() * float(i) / denom, rect.Max.y - rect.GetHeight() * t);
  }
  return pts;
}

void paint_freq_grid(ImDrawList* dl, const ImRect& rect, double fmin, double fmax) {
  const double span = std::log(fmax / fmin);
  if (!(span > 0)) return;
  for (double decade = 10; decade <= fmax; decade *= 10) {
    for (int m = 1; m <= 9; ++m) {
      const double f = decade * m;
      if (f < fmin || f > fmax) continue;
      const float x = std::round(rect.Min.x + float(std::log(f / fmin) / span) * rect.GetWidth()) + 0.5f;
      dl->AddLine(ImVec2(x, rect.Min.y), ImVec2(x, rect.Max.y),
                  to_im_color(m == 1 ? rgb(0x25, 0x28, 0x2d) : rgb(0x1a, 0x1c, 0x20)));
    }
  }
}

void paint_grid_lines(ImDrawList* dl, const ImRect& rect, float lo, float hi, float step) {
  if (!(hi > lo) || !(step > 0)) return;
  for (float v = lo; v <= hi + 1e-3f; v += step) {
    const float y = std::round(rect.Max.y - (v - lo) / (hi - lo) * rect.GetHeight()) + 0.5f;
    dl->AddLine(ImVec2(rect.Min.x, y), ImVec2(rect.Max.x, y),
                to_im_color(std::fabs(v) < 1e-3f ? rgb(0x25, 0x28, 0x2d) : rgb(0x1a, 0x1c, 0x20)));
  }
}

void paint_gr_meter(ImDrawList* dl, const ImRect& rect, float reduction_db, float full_scale_db) {
  const ImRect bar(rect.Min, ImVec2(rect.Max.x, rect.Max.y - 16));
  dl->AddRectFilled(bar.Min, bar.Max, to_im_color(rgb(0x0d, 0x0e, 0x10)), 3);
  const float t = std::clamp(full_scale_db > 0 ? std::max(reduction_db, 0.0f) / full_scale_db : 0.0f, 0.0f, 1.0f);
  if (t > 0)
    dl->AddRectFilled(ImVec2(bar.Min.x + 3, bar.Min.y + 3),
                      ImVec2(bar.Max.x - 3, bar.Min.y + 3 + (bar.GetHeight() - 6) * t),
                      to_im_color(rgb(0xe0, 0x6a, 0x4a)), 2);
  dl->AddRect(bar.Min, bar.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 3);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(std::max(reduction_db, 0.0f) + 0.0f));  // never "-0.0"
  paint_text_at(dl, rect.GetCenter().x, rect.Max.y - 7, Anchor{Align::center, Align::center}, text,
                theme::text_dim);
}

void paint_meter_legend(ImDrawList* dl, const ImRect& box, std::string_view title, std::string_view short_title,
                        std::span<const LegendKey> keys) {
  float x = box.Max.x - 8;
  const float y = box.Min.y + 10;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const ImRect r = paint_text_at(dl, x, y, Anchor{Align::max, Align::center}, it->text, it->colour);
    dl->AddRectFilled(ImVec2(r.Min.x - 10, y - 3), ImVec2(r.Min.x - 4, y + 3), to_im_color(it->colour), 1);
    x = r.Min.x - 18;
  }
  const ImRect probe = paint_text_at(nullptr, 0, 0, Anchor{}, title, theme::caption);
  const std::string_view shown = box.Min.x + 8 + probe.GetWidth() + 8 <= x ? title : short_title;
  paint_text_at(dl, box.Min.x + 8, y, Anchor{Align::min, Align::center}, shown, theme::caption);
}

void paint_panel_header_tags(ImDrawList* dl, const ImRect& box, std::string_view title,
                             std::span<const LegendKey> tags, std::string_view right, Color right_colour) {
  const float y = box.Min.y + 10;
  const ImRect t = paint_text_at(dl, box.Min.x + 8, y, Anchor{Align::min, Align::center}, title, theme::caption);
  float x = box.Max.x - 8;
  if (!right.empty()) {
    const ImRect r = paint_text_at(nullptr, 0, 0, Anchor{}, right, right_colour);
    if (x - r.GetWidth() >= t.Max.x + 14) {
      paint_text_at(dl, x, y, Anchor{Align::max, Align::center}, right, right_colour);
      x -= r.GetWidth() + 14;
    }
  }
  float left = t.Max.x + 14;
  for (const LegendKey& k : tags) {
    const ImRect r = paint_text_at(nullptr, 0, 0, Anchor{}, k.text, k.colour);
    if (left + 10 + r.GetWidth() > x) break;
    dl->AddRectFilled(ImVec2(left, y - 3), ImVec2(left + 6, y + 3), to_im_color(k.colour), 1);
    paint_text_at(dl, left + 10, y, Anchor{Align::min, Align::center}, k.text, k.colour);
    left += 10 + r.GetWidth() + 12;
  }
}

float tap_peak_db(const SignalTap& tap, std::size_t count) {
  const std::vector<float> last = read_tap_latest(tap, count);
  if (last.empty()) return kSpectrumFloorDb;
  float peak = 0;
  for (float v : last) peak = std::max(peak, v);
  return 20.0f * std::log10(std::max(peak, 1e-7f));
}

void paint_dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, float on, float off, Color c, float width) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  if (len <= 0) return;
  const ImVec2 d((b.x - a.x) / len, (b.y - a.y) / len);
  for (float t = 0; t < len; t += on + off) {
    const float e = std::min(t + on, len);
    dl->AddLine(ImVec2(a.x + d.x * t, a.y + d.y * t), ImVec2(a.x + d.x * e, a.y + d.y * e), to_im_color(c), width);
  }
}

void paint_box_frame(ImDrawList* dl, const ImRect& box) {
  dl->AddRect(box.Min, box.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);
  dl->AddRect(ImVec2(box.Min.x - 1, box.Min.y - 1), ImVec2(box.Max.x + 1, box.Max.y + 1),
              to_im_color(rgb(0x26, 0x29, 0x2e)), 5);
}

}  // namespace vornell
