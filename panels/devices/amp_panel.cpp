#include "panels/devices/amp_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/dsp/amp/amp_sim.h"
#include "panels/devices/collectors.h"
#include "panels/devices/knobs.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"

namespace vornell {

namespace {
constexpr Color kAmpAccent = rgb(0xe3, 0xa5, 0x45);
constexpr Color kStack = rgb(0x4f, 0xb3, 0xc8);
constexpr Color kDim = rgb(0x9a, 0xa0, 0xa9);

std::vector<FilterSpec> tone_specs(double bass, double mid, double treble, double presence, bool cabinet) {
  std::vector<FilterSpec> out;
  for (const CurveBand& b : amp_curve_bands(float(bass), float(mid), float(treble), float(presence), cabinet))
    out.push_back(FilterSpec{b.freq_hz, b.q, b.kind, b.gain_db});
  return out;
}

// Points of a stage's curve for x in lo..hi over a box centred at c.
std::vector<ImVec2> stage_points(int stage, ImVec2 c, float w2, float h2, float lo, float hi, int count) {
  std::vector<ImVec2> pts;
  pts.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const float x = lo + (hi - lo) * float(i) / float(std::max(count - 1, 1));
    const float y = std::clamp(amp_stage_shape(stage, x), -1.1f, 1.1f);
    pts.emplace_back(c.x + x / 3 * w2, c.y - y * h2);
  }
  return pts;
}

}  // namespace

int amp_stage_count(double model) {
  const double m = std::isfinite(model) ? std::clamp(std::round(model), 0.0, 2.0) : 0.0;
  return int(m) + 1;
}

float amp_stage_drive(int stage, int model, float smoothed) {
  static constexpr float kSecond[3] = {1.0f, 2.5f, 6.0f};
  float d = 2.5f;
  if (stage == 0) d = smoothed;
  else if (stage == 1) d = std::min(smoothed, 1.0f) * kSecond[std::clamp(model, 0, 2)];
  return std::min(d, 3.0f);
}

float amp_smooth_drive(float previous, float drive) {
  return drive > previous ? drive : previous + (drive - previous) * 0.08f;
}

float amp_tone_response_db(double bass, double mid, double treble, double presence, bool cabinet, float sample_rate,
                           float f) {
  const std::vector<FilterSpec> specs = tone_specs(bass, mid, treble, presence, cabinet);
  return filter_list_response_db(specs, sample_rate, f);
}

AmpLayout amp_layout(const ImRect& panel) {
  AmpLayout a;
  a.strip = knob_strip_layout(panel);
  const ImRect& D = a.strip.view;
  const float W = D.GetWidth(), H = D.GetHeight();
  const float s = std::isfinite(0.36f * W) ? std::min(H, 0.36f * W) : H;
  a.stages = ImRect(D.Min.x, D.Min.y, D.Min.x + s, D.Max.y);
  a.tone = ImRect(D.Min.x + s + 8, D.Min.y, std::max(D.Max.x, D.Min.x + s + 9), D.Max.y);
  return a;
}

void draw_amp_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kAmpAccent;
  const DeviceMeters* m = view.state.meters.get();
  const int model = amp_stage_count(param_value(ctx.host, dev, "model")) - 1;
  const double gain_db = param_value(ctx.host, dev, "gain_db");
  const double bass = param_value(ctx.host, dev, "bass"), mid = param_value(ctx.host, dev, "mid");
  const double treble = param_value(ctx.host, dev, "treble"), presence = param_value(ctx.host, dev, "presence");
  const bool cab = param_value(ctx.host, dev, "cab") > 0.5;

  const AmpLayout al = amp_layout(view.rect);
  paint_knob_strip(dl, view.rect);
  const PanelLayout& lay = al.strip;
  const ImRect& D = lay.view;
  const ImRect S = al.stages, T = al.tone;
  const float x0 = D.Min.x, y0 = D.Min.y, H = D.GetHeight();

  const float in_db = 20 * std::log10(std::max(m ? m->value(0) : 0.0f, 1e-7f));
  const float out_db = 20 * std::log10(std::max(m ? m->value(2) : 0.0f, 1e-7f));
  const float drive = m && view.playing ? m->value(1) : 0.0f;
  view.state.smoothed = amp_smooth_drive(view.state.smoothed, drive);
  const float smoothed = view.state.smoothed;

  // Gain stages.
  dl->AddRectFilled(S.Min, S.Max, to_im_color(display::fill), 4);
  const int n = model + 1;
  static constexpr const char* kLabels[3] = {"V1", "V2", "CLIP"};
  const float h = (H - 34 - 6 * float(n - 1)) / float(n);
  const Color used = mix_color(accent, theme::white, 0.3f);
  for (int i = 0; i < n && h > 4; ++i) {
    const float top = y0 + 24 + float(i) * (h + 6);
    const ImRect box(x0 + 8, top, std::max(S.Max.x - 8, x0 + 9), top + h);
    dl->AddRectFilled(box.Min, box.Max, to_im_color(Color{0x13, 0x15, 0x17, 0x72}), 3);
    const ImVec2 c = box.GetCenter();
    const float w2 = box.GetWidth() / 2 - 6, h2 = box.GetHeight() / 2 - 5;
    dl->AddLine(ImVec2(c.x - w2, c.y), ImVec2(c.x + w2, c.y), to_im_color(display::zero_grid));
    dl->AddLine(ImVec2(c.x, c.y - 1.1f * h2), ImVec2(c.x, c.y + 1.1f * h2), to_im_color(display::zero_grid));
    paint_polyline(dl, stage_points(i, c, w2, h2, -3, 3, 121), color_with_alpha(accent, 153 / 255.f), 1.5f);
    const float d = amp_stage_drive(i, model, smoothed);
    if (view.playing && d > 0.01f) paint_polyline(dl, stage_points(i, c, w2, h2, -d, d, 61), used, 2.5f);
    paint_text_at(dl, x0 + 14, top + 8, Anchor{Align::min, Align::center}, kLabels[i], kDim);
  }
  const ImRect title =
      paint_text_at(dl, x0 + 8, y0 + 10, Anchor{Align::min, Align::center}, "GAIN STAGES", theme::caption);
  const std::string factor = number_text("x%.0f into V1", std::pow(10.0, gain_db / 20));
  if (S.Max.x - 8 >= title.Max.x + 14 + paint_text_at(nullptr, 0, 0, Anchor{}, factor, kDim).GetWidth())
    paint_text_at(dl, S.Max.x - 8, y0 + 10, Anchor{Align::max, Align::center}, factor, kDim);
  paint_box_frame(dl, S);

  // Tone.
  dl->AddRectFilled(T.Min, T.Max, to_im_color(display::fill), 4);
  dl->PushClipRect(ImVec2(T.Min.x + 1, T.Min.y + 1), ImVec2(T.Max.x - 1, T.Max.y - 1), true);
  constexpr double kLo = 30, kHi = 16000;
  paint_freq_grid(dl, T, kLo, kHi);
  if (m && !m->taps.empty()) {
    const FreqAxis axis{T.Min.x, T.Max.x, kLo, kHi};
    const std::size_t count = std::size_t(std::clamp(int(std::floor(T.GetWidth() / 2)), 64, 480));
    SpectrumSlot& slot = view.state.spectra[0];
    update_spectrum_curve(slot, m->taps[0], m->sample_rate.load(), axis, count, std::min(view.dt, 0.1), 3);
    if (std::any_of(slot.curve.begin(), slot.curve.end(), [](float v) { return v >= -120; })) {
      const std::vector<ImVec2> pts = response_curve_points(slot.curve, T, -84, -6);
      paint_curve_gradient_fill(dl, pts, T.Max.y, Color{0x11, 0x13, 0x15, 0x28}, Color{0x02, 0x02, 0x03, 0x05});
      paint_polyline(dl, pts, Color{0x37, 0x3c, 0x43, 0x7f}, 1);
    }
  }
  const float yz = y0 + 0.42f * H;
  auto ydb = [&](float v) { return yz - 0.4f * H * (std::clamp(v, -60.0f, 30.0f) / 24); };
  dl->AddLine(ImVec2(T.Min.x, yz), ImVec2(T.Max.x, yz), to_im_color(display::unity));
  for (float g : {-24.f, -12.f, 12.f}) {
    dl->AddLine(ImVec2(T.Min.x, ydb(g)), ImVec2(T.Max.x, ydb(g)), to_im_color(display::minor_grid));
    paint_text_at(dl, T.Max.x - 5, ydb(g) - 6.5f, Anchor{Align::max, Align::center}, number_text("%+.0f", g),
                  theme::caption);
  }
  const float rate = float(view.sample_rate > 0 ? view.sample_rate : 48000);
  const int np = int(std::floor(T.GetWidth() / 2)) + 1;
  auto response = [&](bool through_cab) {
    const std::vector<FilterSpec> specs = tone_specs(bass, mid, treble, presence, through_cab);
    const std::vector<BiquadFilter> filters = collect_band_coefficients(specs, rate);
    std::vector<ImVec2> pts;
    pts.reserve(std::size_t(std::max(np, 0)));
    for (int i = 0; i < np; ++i) {
      const float t = float(i) / float(std::max(np - 1, 1));
      const float f = float(kLo * std::pow(kHi / kLo, double(t)));
      pts.emplace_back(T.Min.x + t * T.GetWidth(), ydb(biquad_list_response_db(filters, rate, f)));
    }
    return pts;
  };
  const std::vector<ImVec2> stack = response(false);
  if (cab) {
    const std::vector<ImVec2> through = response(true);
    paint_curve_gradient_fill(dl, through, T.Max.y, color_with_alpha(accent, 0.14f), color_with_alpha(accent, 0.02f));
    paint_polyline(dl, through, accent, 2);
    paint_polyline(dl, stack, color_with_alpha(kStack, 0.9f), 1.2f);
  } else {
    paint_polyline(dl, stack, accent, 2);
  }
  const LegendKey with_cab[] = {{"TONE STACK", kStack}, {"THROUGH THE CABINET", accent}};
  const LegendKey without_cab[] = {{"TONE STACK", accent}};
  const std::string levels = view.playing ? number_text("in %.0f dB", in_db) + number_text("   out %.0f dB", out_db) : std::string();
  if (cab) paint_panel_header_tags(dl, T, "TONE", with_cab, levels, kDim);
  else paint_panel_header_tags(dl, T, "TONE", without_cab, levels, kDim);
  dl->PopClipRect();
  paint_box_frame(dl, T);

  // Controls.
  const ImRect& C = lay.controls;
  const float r = C.Min.y + 8;
  ImRect row(C.Min.x, r, C.Max.x, r + lay.row);
  if (lay.wide) {
    const float ys = r + lay.knob / 2 - 9;
    static const std::string kModels[3] = {"Clean", "Crunch", "High Gain"};
    device_param_segments(ctx, ImRect(C.Min.x + 12, ys, C.Min.x + 242, ys + 22), "model", kModels, accent);
    device_param_toggle(ctx, ImRect(C.Min.x + 12, ys + 27, C.Min.x + 98, ys + 45), "cab", "Cabinet", accent);
    paint_text_at(dl, C.Min.x + 108, ys + 36, Anchor{Align::min, Align::center}, "MODEL", kDim);
    row.Min.x = C.Min.x + 254;
  } else if (T.GetWidth() > 230) {
    static const std::string kModels[3] = {"Clean", "Crunch", "High"};
    device_param_segments(ctx, ImRect(T.Min.x + 8, D.Max.y - 40, T.Min.x + 178, D.Max.y - 22), "model", kModels,
                          accent);
    device_param_toggle(ctx, ImRect(T.Min.x + 184, D.Max.y - 40, T.Min.x + 224, D.Max.y - 22), "cab", "Cab", accent);
  }
  static constexpr std::array<KnobRowItem, 6> kKnobs{{{"gain_db", "GAIN"},
                                                      {"bass", "BASS"},
                                                      {"mid", "MID"},
                                                      {"treble", "TREBLE"},
                                                      {"presence", "PRESENCE"},
                                                      {"level_db", "LEVEL"}}};
  draw_knob_row(ctx, row, lay.knob, kKnobs, accent);
}

}  // namespace vornell
