#include "panels/devices/synth_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "panels/devices/collectors.h"
#include "panels/devices/knobs.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"
#include "panels/units.h"

namespace vornell {

namespace {
constexpr Color kSynthAccent = rgb(0xd4, 0x6a, 0x6a);
constexpr Color kFilter = rgb(0x4f, 0xb3, 0xc8);
constexpr Color kLabel = rgb(0x9a, 0xa0, 0xa9);
constexpr double kLo = 30, kHi = 20000;

float freq_x(const ImRect& f, double hz) {
  return f.Min.x + float(std::log(std::max(hz, 1.0) / kLo) / std::log(kHi / kLo)) * f.GetWidth();
}
}  // namespace

float synth_wave_shape(int wave, float p) {
  switch (wave) {
    case 0:
      return 2 * p - 1;
    case 1:
      return p < 0.5f ? 1.0f : -1.0f;
    case 2:
      return std::sin(6.2831853f * p);
    default:
      return 4 * std::fabs(p - 0.5f) - 1;
  }
}

int synth_wave_index(double stored) {
  return std::isfinite(stored) ? int(std::clamp(std::round(stored), 0.0, 3.0)) : 0;
}

EnvelopeShape synth_envelope_shape(double a, double d, double s, double r) {
  EnvelopeShape e;
  e.hold = std::max(a + d + r, 200.0) / 4;
  e.total = a + d + e.hold + r;
  e.points.reserve(52);
  e.points.emplace_back(0, 0);
  e.points.emplace_back(a, 1);
  for (int i = 1; i <= 24; ++i) e.points.emplace_back(a + d * i / 24.0, s + (1 - s) * std::exp(-4.0 * i / 24.0));
  e.points.emplace_back(a + d + e.hold, s);
  for (int i = 1; i <= 24; ++i) e.points.emplace_back(a + d + e.hold + r * i / 24.0, s * std::exp(-6.9 * i / 24.0));
  return e;
}

std::size_t scope_trigger(std::span<const float> x) {
  for (std::size_t j = 1; j < 1024 && j < x.size(); ++j)
    if (x[j - 1] <= 0 && x[j] > 0) return j;
  return 0;
}

float synth_filter_response_db(double cutoff, double resonance, float rate, float f) {
  const FilterSpec spec{float(cutoff), float(resonance), 0, 0};
  return filter_list_response_db(std::span<const FilterSpec>(&spec, 1), rate, f);
}

double synth_cutoff_drag_value(double start, double dx, double width) {
  const double span = std::log(kHi / kLo);
  const double pos = std::log(std::max(start, 1.0) / kLo) / span + dx / std::max(width, 1.0);
  return std::clamp(snap_param_value(kLo * std::exp(pos * span), ParamUnit::Hz), 60.0, 18000.0);
}

double synth_resonance_drag_value(double start, double dy) {
  return std::clamp(std::round(start * std::exp(-0.012 * dy) * 100) / 100, 0.3, 8.0);
}

SynthColumns synth_columns(const ImRect& panel) {
  SynthColumns c;
  c.strip = knob_strip_layout(panel);
  const ImRect& v = c.strip.view;
  const float cw = std::max((v.GetWidth() - 16) / 3, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const float x = v.Min.x + float(k) * (cw + 8);
    c.column[k] = ImRect(x, v.Min.y, x + cw, std::max(v.Max.y, v.Min.y + 1));
  }
  return c;
}

void draw_synth_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kSynthAccent;
  const DeviceMeters* m = view.state.meters.get();
  const int wave = synth_wave_index(param_value(ctx.host, dev, "wave"));
  const double attack = param_value(ctx.host, dev, "attack_ms"), decay = param_value(ctx.host, dev, "decay_ms");
  const double sustain = param_value(ctx.host, dev, "sustain"), release = param_value(ctx.host, dev, "release_ms");
  const double cutoff = param_value(ctx.host, dev, "cutoff"), resonance = param_value(ctx.host, dev, "resonance");

  const SynthColumns sc = synth_columns(view.rect);
  paint_knob_strip(dl, view.rect);
  const bool live = m && m->value(0) > 0.5f && view.playing;
  for (int k = 0; k < 3; ++k) {
    const ImRect& c = sc.column[k];
    dl->AddRectFilled(c.Min, c.Max, to_im_color(display::fill), 4);
  }

  // Oscillator.
  {
    const ImRect& C = sc.column[0];
    dl->PushClipRect(ImVec2(C.Min.x + 1, C.Min.y + 1), ImVec2(C.Max.x - 1, C.Max.y - 1), true);
    const ImRect O(C.Min.x + 10, C.Min.y + 26, std::max(C.Max.x - 10, C.Min.x + 11), std::max(C.Max.y - 34, C.Min.y + 27));
    const float mid = O.GetCenter().y;
    dl->AddLine(ImVec2(C.Min.x, mid), ImVec2(C.Max.x, mid), to_im_color(display::zero_grid));
    const int n = std::max(int(O.GetWidth() / 1.5f), 2);
    std::vector<ImVec2> shape;
    shape.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
      const float t = float(i) / float(n), p = 2 * t - std::floor(2 * t);
      shape.emplace_back(O.Min.x + t * O.GetWidth(), mid - 0.42f * O.GetHeight() * synth_wave_shape(wave, p));
    }
    bool scoped = false;
    if (live && !m->taps.empty()) {
      const std::vector<float> tail = read_tap_latest(m->taps[0], 2048);
      std::vector<float> x(2048 - std::min<std::size_t>(tail.size(), 2048), 0.0f);
      x.insert(x.end(), tail.begin(), tail.end());
      float peak = 0;
      for (float v : x) peak = std::max(peak, std::fabs(v));
      if (peak > 1e-4f) {
        const std::size_t j = scope_trigger(x);
        std::vector<ImVec2> scope;
        scope.reserve(960);
        for (std::size_t i = 0; i < 960 && j + i < x.size(); ++i)
          scope.emplace_back(O.Min.x + float(i) / 959 * O.GetWidth(), mid - 0.42f * O.GetHeight() * x[j + i] / peak);
        paint_polyline(dl, shape, color_with_alpha(accent, 76 / 255.f), 1);
        paint_polyline(dl, scope, mix_color(accent, theme::white, 0.2f), 1.5f);
        scoped = true;
      }
    }
    if (!scoped) {
      for (std::size_t i = 1; i < shape.size(); ++i) {
        const ImVec2 a = shape[i - 1], b = shape[i];
        dl->AddQuadFilled(ImVec2(a.x, mid), a, b, ImVec2(b.x, mid), to_im_color(color_with_alpha(accent, 35 / 255.f)));
      }
      paint_polyline(dl, shape, accent, 2);
    }
    const ImRect title = paint_text_at(dl, C.Min.x + 8, C.Min.y + 10, Anchor{Align::min, Align::center},
                                       live ? "OSC \xc2\xb7 LIVE" : "OSCILLATOR", theme::caption);
    const float voices = m ? m->value(0) : 0.0f;
    const std::string count = std::to_string(int(std::round(voices))) + " / 16 voices";
    if (C.Max.x - 8 >= title.Max.x + 14 + paint_text_at(nullptr, 0, 0, Anchor{}, count, theme::text).GetWidth())
      paint_text_at(dl, C.Max.x - 8, C.Min.y + 10, Anchor{Align::max, Align::center}, count,
                    voices > 0.5f ? theme::text : theme::caption);
    dl->PopClipRect();
    static const std::string kLong[4] = {"Saw", "Square", "Sine", "Triangle"};
    static const std::string kShort[4] = {"Saw", "Sq", "Sin", "Tri"};
    device_param_segments(ctx, ImRect(C.Min.x + 8, C.Max.y - 28, C.Max.x - 8, C.Max.y - 8), "wave",
                          C.GetWidth() > 230 ? kLong : kShort, accent);
  }

  // Envelope.
  {
    const ImRect& C = sc.column[1];
    dl->PushClipRect(ImVec2(C.Min.x + 1, C.Min.y + 1), ImVec2(C.Max.x - 1, C.Max.y - 1), true);
    paint_text_at(dl, C.Min.x + 8, C.Min.y + 10, Anchor{Align::min, Align::center}, "ENVELOPE", theme::caption);
    const ImRect E(C.Min.x + 12, C.Min.y + 28, std::max(C.Max.x - 12, C.Min.x + 13), std::max(C.Max.y - 20, C.Min.y + 29));
    const EnvelopeShape env = synth_envelope_shape(attack, decay, sustain, release);
    auto ex = [&](double t) { return E.Min.x + float(t / env.total) * E.GetWidth(); };
    auto ey = [&](double v) { return E.Max.y - float(v) * E.GetHeight(); };
    for (double t : {attack, attack + decay, attack + decay + env.hold})
      dl->AddLine(ImVec2(ex(t), E.Min.y), ImVec2(ex(t), E.Max.y), to_im_color(display::zero_grid));
    std::vector<ImVec2> pts;
    for (const auto& [t, v] : env.points) pts.emplace_back(ex(t), ey(v));
    paint_curve_gradient_fill(dl, pts, E.Max.y, color_with_alpha(accent, 56 / 255.f), color_with_alpha(accent, 7 / 255.f));
    paint_polyline(dl, pts, accent, 2);
    const double mids[4] = {attack / 2, attack + decay / 2, attack + decay + env.hold / 2,
                            attack + decay + env.hold + release / 2};
    static constexpr const char* kLetters[4] = {"A", "D", "S", "R"};
    for (int i = 0; i < 4; ++i)
      paint_text_at(dl, ex(mids[i]), C.Max.y - 9, Anchor{Align::center, Align::center}, kLetters[i], kLabel);
    if (view.playing) {
      const ImRect meter(C.Max.x - 9, E.Min.y, C.Max.x - 5, E.Max.y);
      dl->AddRectFilled(meter.Min, meter.Max, to_im_color(rgb(0x2a, 0x2e, 0x33)), 1);
      const float level = m ? std::clamp(m->value(1), 0.0f, 1.0f) : 0.0f;
      if (level > 0) dl->AddRectFilled(ImVec2(meter.Min.x, ey(level)), meter.Max, to_im_color(accent), 1);
    }
    dl->PopClipRect();
  }

  // Filter.
  {
    const ImRect& F = sc.column[2];
    dl->PushClipRect(ImVec2(F.Min.x + 1, F.Min.y + 1), ImVec2(F.Max.x - 1, F.Max.y - 1), true);
    paint_freq_grid(dl, F, kLo, kHi);
    const float zero = F.Min.y + 0.4f * F.GetHeight();
    auto fy = [&](double v) { return zero - float(std::clamp(v, -60.0, 30.0) / 24) * 0.3f * F.GetHeight(); };
    dl->AddLine(ImVec2(F.Min.x, zero), ImVec2(F.Max.x, zero), to_im_color(display::unity));
    const float rate = float(view.sample_rate > 0 ? view.sample_rate : 48000);
    const int n = std::max(int(F.GetWidth() / 2), 2);
    const FilterSpec spec{float(cutoff), float(resonance), 0, 0};
    const std::vector<BiquadFilter> filters = collect_band_coefficients(std::span<const FilterSpec>(&spec, 1), rate);
    std::vector<ImVec2> curve;
    curve.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
      const float t = float(i) / float(n);
      const double f = kLo * std::pow(kHi / kLo, double(t));
      curve.emplace_back(F.Min.x + t * F.GetWidth(), fy(biquad_list_response_db(filters, rate, float(f))));
    }
    paint_curve_gradient_fill(dl, curve, F.Max.y, color_with_alpha(kFilter, 45 / 255.f), color_with_alpha(kFilter, 5 / 255.f));
    paint_polyline(dl, curve, kFilter, 2);
    const ImVec2 dot(freq_x(F, cutoff), fy(20 * std::log10(std::max(resonance, 1e-6))));
    const ImRect grab(dot.x - 9, dot.y - 9, dot.x + 9, dot.y + 9);
    // One square carries both: horizontal travel moves the cutoff, vertical the resonance.
    const Response r = interact(grab, salt_id(salt_id(salt_id("grab"), dev.id), "cut"), Sense::click_and_drag);
    const float fw = F.GetWidth();
    drag_device_param(ctx, r, "cutoff",
                      [fw](double s, DragPoint p, DragPoint o, bool) { return synth_cutoff_drag_value(s, p.x - o.x, fw); });
    // The resonance keeps its own drag state (and gesture) under its own id.
    Response rr = r;
    rr.id = salt_id(salt_id(salt_id("grab"), dev.id), "res");
    drag_device_param(ctx, rr, "resonance",
                      [](double s, DragPoint p, DragPoint o, bool) { return synth_resonance_drag_value(s, p.y - o.y); });
    const bool hot = r.hovered || r.dragged;
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    paint_text_at(dl, F.Min.x + 8, F.Min.y + 10, Anchor{Align::min, Align::center}, "FILTER", theme::caption);
    dl->AddCircleFilled(dot, hot ? 6.f : 5.f, to_im_color(display::fill));
    dl->AddCircle(dot, hot ? 6.f : 5.f, to_im_color(hot ? theme::white : kFilter), 0, 2);
    dl->PopClipRect();
  }
  for (const ImRect& c : sc.column) paint_box_frame(dl, c);

  static constexpr std::array<KnobRowItem, 7> kKnobs{{{"attack_ms", "ATTACK"},
                                                      {"decay_ms", "DECAY"},
                                                      {"sustain", "SUSTAIN"},
                                                      {"release_ms", "RELEASE"},
                                                      {"cutoff", "CUTOFF"},
                                                      {"resonance", "RESONANCE"},
                                                      {"gain_db", "LEVEL"}}};
  const PanelLayout& lay = sc.strip;
  draw_knob_row(ctx, ImRect(lay.controls.Min.x, lay.controls.Min.y + 8, lay.controls.Max.x, lay.controls.Min.y + 8 + lay.row),
                lay.knob, kKnobs, accent);
}

}  // namespace vornell
