#include "panels/devices/modulation_panels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/modfx/modfx.h"
#include "engine/tempo/tempo_map.h"
#include "panels/devices/delay_panel.h"
#include "panels/devices/layout.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"

namespace vornell {

namespace {
constexpr Color kPhaserAccent = rgb(0x57, 0xb8, 0x94);
constexpr Color kRight = rgb(0x4f, 0xb3, 0xc8);
constexpr Color kDim = rgb(0x9a, 0xa0, 0xa9);
constexpr NoteValue kRateRows[] = {{0, "Free"}, {1, "1/4"}, {2, "1/2"}, {4, "1 bar"}, {8, "2 bars"}, {16, "4 bars"}};

void knob_from_def(DevicePanelCtx& ctx, float x, float y, float size, const KnobDef& k, Color colour, bool large) {
  small_param_knob(ctx, x, y, size, k.param, k.label, colour, k.scale, k.format, large);
}
}  // namespace

double effective_rate_hz(double sync, double rate_hz, double bpm) {
  return sync > 0 ? std::max(bpm, 1e-6) / 60 / sync : rate_hz;
}

ImRect rate_sync_control(DevicePanelCtx& ctx, const ClassicLayout& l, double bpm, Color colour,
                         std::span<const NoteValue> rows, std::span<const KnobDef> large,
                         std::span<const KnobDef> small, float small_start) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImRect& B = l.large;
  const ImRect& S = l.small;
  const double sync = param_value(ctx.host, ctx.device, "sync");
  const double rate = effective_rate_hz(sync, param_value(ctx.host, ctx.device, "rate_hz"), bpm);
  const float wa = std::min(B.GetWidth() * (l.wide ? 0.36f : 0.44f), 330.0f);
  const ImRect A(B.Min.x + 10, B.Min.y + 16, B.Min.x + 10 + wa, std::max(B.Max.y - 8, B.Min.y + 17));
  paint_text_at(dl, B.Min.x + 11, B.Min.y + 7, Anchor{Align::min, Align::center}, "TEMPO SYNC", theme::caption);
  const ParamSpec* rate_row = device_param_spec(ctx.device, "rate_hz");
  draw_sync_chooser(ctx, A, "sync", rows, colour, "rate_hz", std::clamp(rate, 0.02, rate_row ? rate_row->max : 10.0));

  const float d = l.large_knob, x0 = A.Max.x + 10, W = std::max(B.Max.x - x0, 0.0f);
  const float K = float(large.size() + 1), w = std::min(W / K, 90 + d);
  const float start = x0 + (W - w * K) / 2, y = B.Min.y + d / 2 + 6;
  if (sync > 0) note_value_knob(ctx, start + 0.5f * w, y, d, "sync", "RATE", colour, rows);
  else small_param_knob(ctx, start + 0.5f * w, y, d, "rate_hz", "RATE", colour, KnobScale::logarithmic, format_rate_hz, true);
  for (std::size_t i = 0; i < large.size(); ++i) knob_from_def(ctx, start + (float(i) + 1.5f) * w, y, d, large[i], colour, true);

  const float c = l.small_knob, v = S.Min.x + small_start * S.GetWidth();
  const float m = float(std::max<std::size_t>(small.size(), 1)), w2 = std::min((S.Max.x - v) / m, 70 + c);
  const float s0 = v + (S.Max.x - v - w2 * m) / 2;
  for (std::size_t i = 0; i < small.size(); ++i)
    knob_from_def(ctx, s0 + (float(i) + 0.5f) * w2, S.Min.y + c / 2 + 6, c, small[i], colour, false);
  return ImRect(S.Min.x + 10, S.Min.y + 6, std::max(v - 6, S.Min.x + 10), S.Max.y - 6);
}

double sweep_position(const SweepRange& r, double v) {
  const double t = r.logarithmic ? std::log(std::max(v, 1e-6) / r.min) / std::log(r.max / r.min)
                                 : (v - r.min) / (r.max - r.min);
  return std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
}

ImRect modulation_sweep_view(ImDrawList* dl, const ImRect& R, bool show_position, const DeviceMeters* meters,
                             Color colour, const SweepRange& range, const SweepShape& shape,
                             std::string (*label)(double), std::span<const double> grid) {
  dl->AddRectFilled(R.Min, R.Max, to_im_color(display::fill), 4);
  const ImRect P(R.Min.x + 48, R.Min.y + 32, std::max(R.Max.x - 12, R.Min.x + 49), std::max(R.Max.y - 12, R.Min.y + 33));
  dl->PushClipRect(ImVec2(R.Min.x + 1, R.Min.y + 1), ImVec2(R.Max.x - 1, R.Max.y - 1), true);
  auto y_of = [&](double v) { return P.Max.y - float(sweep_position(range, v)) * P.GetHeight(); };
  float last_label = 1e9f;
  for (double g : grid) {
    const float y = std::round(y_of(g)) + 0.5f;
    dl->AddLine(ImVec2(P.Min.x, y), ImVec2(P.Max.x, y), to_im_color(display::minor_grid));
    if (std::fabs(y - last_label) >= 13) {
      paint_text_at(dl, R.Min.x + 6, y - 6.5f, Anchor{Align::min, Align::center}, label(g), theme::caption);
      last_label = y;
    }
  }
  // Two cycles across the plot, the right channel first so the left sits on top.
  const int n = std::clamp(int(P.GetWidth() / 2), 16, 400);
  for (int ch : {1, 0}) {
    std::vector<ImVec2> pts;
    pts.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
      const double phase = 2.0 * double(i) / double(n);
      pts.emplace_back(P.Min.x + P.GetWidth() * float(i) / float(n), y_of(shape(phase, ch)));
    }
    paint_polyline(dl, pts, ch == 0 ? colour : color_with_alpha(kRight, 0.8f), ch == 0 ? 2.0f : 1.5f);
  }
  if (show_position && meters) {
    double phase = meters->value(0);
    phase -= std::floor(phase);
    const float x = P.Min.x + P.GetWidth() * float(phase * 0.5);
    dl->AddLine(ImVec2(x, P.Min.y - 6), ImVec2(x, P.Max.y), to_im_color(color_with_alpha(theme::white, 30 / 255.f)));
    for (int ch : {1, 0}) {
      const ImVec2 c(x, y_of(shape(phase, ch)));
      dl->AddCircleFilled(c, 5, to_im_color(display::fill));
      dl->AddCircle(c, 5, to_im_color(ch == 0 ? colour : kRight), 0, 2);
    }
  }
  dl->PopClipRect();
  return P;
}

int phaser_notches(double stages) {
  const int n = int(std::round(std::isfinite(stages) ? stages : 6));
  const int notches = n / 2;
  return notches < 2 ? 1 : notches;
}

std::string phaser_status_text(double stages, double sync, double rate_hz) {
  char rate[48];
  std::snprintf(rate, sizeof rate, "%.2f Hz", rate_hz);
  const std::string rate_text = sync > 0 ? note_length_label(sync) + " per sweep" : std::string(rate);
  const int n = int(std::round(std::isfinite(stages) ? stages : 6));
  return rate_text + " \xc2\xb7 " + std::to_string(phaser_notches(stages)) + (n < 4 ? " notch" : " notches");
}

void draw_phaser_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kPhaserAccent;
  const double stages = param_value(ctx.host, dev, "stages"), rate_hz = param_value(ctx.host, dev, "rate_hz");
  const double sync = param_value(ctx.host, dev, "sync"), depth = param_value(ctx.host, dev, "depth");
  const double center = param_value(ctx.host, dev, "center_hz"), spread = param_value(ctx.host, dev, "spread");
  const double bpm = std::max(TempoMap::of(ctx.host.project()).bpm_at_seconds(view.position), 20.0);

  const ClassicLayout cl = classic_panel_layout(dl, view.rect);
  const ImRect& V = cl.view;
  const SweepShape shape = [center, depth, spread](double phase, int ch) {
    return double(phaser_sweep_hz(float(center), float(depth), float(spread / 360), float(phase), ch));
  };
  static constexpr double kGrid[] = {100, 1000, 10000};
  modulation_sweep_view(dl, V, view.playing, view.state.meters.get(), accent, SweepRange{50, 16000, true}, shape,
                        format_hz_knob, kGrid);
  dl->PushClipRect(ImVec2(V.Min.x + 1, V.Min.y + 1), ImVec2(V.Max.x - 1, V.Max.y - 1), true);
  const ReadoutPart parts[] = {{"LEFT", accent}, {"RIGHT", kRight}};
  paint_readout_strip(dl, V, "SWEEP", parts, phaser_status_text(stages, sync, rate_hz), kDim);
  dl->PopClipRect();
  paint_box_frame(dl, V);

  static constexpr KnobDef kLarge[] = {{"depth", "DEPTH", KnobScale::linear, format_percent},
                                       {"mix", "MIX", KnobScale::linear, format_percent}};
  static constexpr KnobDef kSmall[] = {{"stages", "STAGES", KnobScale::linear, format_integer},
                                       {"feedback", "RESONANCE", KnobScale::linear, format_signed_percent},
                                       {"center_hz", "CENTER", KnobScale::logarithmic, format_hz_knob},
                                       {"spread", "STEREO", KnobScale::linear, format_degrees}};
  rate_sync_control(ctx, cl, bpm, accent, kRateRows, kLarge, kSmall, 0);
}

}  // namespace vornell
