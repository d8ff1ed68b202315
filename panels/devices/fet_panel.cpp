#include "panels/devices/fet_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/dsp/builtin/dynamics.h"
#include "panels/devices/knobs.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"

namespace vornell {

namespace {
constexpr Color kFetAccent = rgb(0xe3, 0xa5, 0x45);
constexpr Color kDim = rgb(0x9a, 0xa0, 0xa9);

// The gain-reduction box: its title, the reduction as a number and as a bar
// of `full_scale` dB, and an optional tag.
void paint_gr_box(ImDrawList* dl, const ImRect& box, std::string_view title, float reduction, float full_scale,
                  bool show, std::string_view tag, Color tag_colour) {
  dl->AddRectFilled(box.Min, box.Max, to_im_color(display::fill), 4);
  const float v = show ? std::max(reduction, 0.0f) : 0.0f;
  paint_text_at(dl, box.Min.x + 8, box.Min.y + 10, Anchor{Align::min, Align::center}, title, theme::caption);
  if (!tag.empty()) paint_text_at(dl, box.Max.x - 8, box.Min.y + 10, Anchor{Align::max, Align::center}, tag, tag_colour);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", v > 0.05f ? -double(v) : 0.0);
  paint_text_at(dl, box.GetCenter().x, box.Min.y + 32, Anchor{Align::center, Align::center}, text, theme::text);
  const ImRect bar(box.Min.x + 10, box.Max.y - 14, box.Max.x - 10, box.Max.y - 8);
  dl->AddRectFilled(bar.Min, bar.Max, to_im_color(rgb(0x12, 0x13, 0x15)), 2);
  const float t = std::clamp(v / std::max(full_scale, 1.0f), 0.0f, 1.0f);
  if (t > 0) dl->AddRectFilled(ImVec2(bar.Max.x - t * bar.GetWidth(), bar.Min.y), bar.Max, to_im_color(display::gr), 2);
  paint_box_frame(dl, box);
}
}  // namespace

std::size_t fet_ratio_segment(double ratio, bool all) {
  if (all) return 4;
  const float r = fet_snapped_ratio(ratio);
  return r == 4.0f ? 0 : r == 8.0f ? 1 : r == 12.0f ? 2 : 3;
}

std::string_view fet_colour_word(float amount, bool show) {
  if (!show) return "rises with GR";
  const float a = std::min(std::max(amount, 0.0f), 1.0f);
  if (a < 0.15f) return "clean";
  if (a < 0.45f) return "warm";
  if (a < 0.75f) return "gritty";
  return "crushed";
}

Color fet_colour_bar(float a) {
  a = std::clamp(a, 0.0f, 1.0f);
  auto ch = [](float v) { return uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); };
  return rgb(ch(227 - 3 * a), ch(165 - 59 * a), ch(69 + 5 * a));
}

DynamicsColumns dynamics_panel_columns(const ImRect& d) {
  DynamicsColumns c;
  const float side = std::clamp(0.2f * d.GetWidth(), 70.0f, 170.0f);
  c.left = ImRect(d.Min.x, d.Min.y, d.Min.x + side, d.Max.y);
  c.right = ImRect(d.Max.x - side, d.Min.y, d.Max.x, d.Max.y);
  c.middle = ImRect(c.left.Max.x + 8, d.Min.y, std::max(c.right.Min.x - 8, c.left.Max.x + 9), d.Max.y);
  c.big = std::max(std::min(side - 24, d.GetHeight() - 70), 20.0f);
  return c;
}

void draw_fet_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kFetAccent;
  const DeviceMeters* m = view.state.meters.get();
  const bool show = !dev.bypass && view.playing;
  const bool all = param_value(ctx.host, dev, "all") > 0.5;
  const double ratio = param_value(ctx.host, dev, "ratio");

  const PanelLayout lay = paint_knob_strip(dl, view.rect);
  const DynamicsColumns cols = dynamics_panel_columns(lay.view);
  for (const ImRect* side : {&cols.left, &cols.right}) {
    dl->AddRectFilled(side->Min, side->Max, to_im_color(display::fill), 4);
    paint_box_frame(dl, *side);
  }

  // Middle: the reduction box over the level history.
  const ImRect& M = cols.middle;
  const float gr_h = std::min(64.0f, M.GetHeight() * 0.4f);
  paint_gr_box(dl, ImRect(M.Min.x, M.Min.y, M.Max.x, M.Min.y + gr_h), "GAIN REDUCTION", m ? m->value(0) : 0.0f, 24,
               show, all ? "ALL RATIOS IN" : "", accent);
  const ImRect H(M.Min.x, M.Min.y + gr_h + 8, M.Max.x, M.Max.y);
  if (H.GetHeight() > 30) {
    dl->AddRectFilled(H.Min, H.Max, to_im_color(display::fill), 4);
    dl->PushClipRect(ImVec2(H.Min.x + 1, H.Min.y + 1), ImVec2(H.Max.x - 1, H.Max.y - 1), true);
    if (m) paint_level_history(dl, *m, ImRect(H.Min.x, H.Min.y + 21, H.Max.x, H.Max.y), -48, 0, 12, 0);
    const LegendKey keys[] = {{"IN", display::in}, {"OUT", display::out}, {"GR", display::gr}};
    paint_meter_legend(dl, H, "LEVEL \xc2\xb7 GAIN REDUCTION", "LEVEL", keys);
    dl->PopClipRect();
    paint_box_frame(dl, H);
  }

  // The big knobs.
  const struct {
    const ImRect* col;
    const char* param;
    const char* label;
    const char* caption;
  } big[] = {{&cols.left, "input_db", "INPUT", "DRIVE IN"}, {&cols.right, "output_db", "OUTPUT", "LEVEL OUT"}};
  for (const auto& b : big) {
    const ImVec2 c = b.col->GetCenter();
    device_param_knob(ctx, c.x, c.y - 14, cols.big, b.param, b.label, accent);
    paint_text_at(dl, c.x, b.col->Min.y + 12, Anchor{Align::center, Align::center}, b.caption, theme::caption);
  }

  // Ratio chooser.
  const ImRect& C = lay.controls;
  const float wr = lay.wide ? 230 : 168;
  const float yr = C.Min.y + 8 + lay.knob / 2 - 9;
  const ImRect chooser(C.Min.x + 10, yr, C.Min.x + 10 + wr, yr + 22);
  static const std::string kRatios[5] = {"4", "8", "12", "20", "ALL"};
  if (std::optional<std::size_t> k = segment_row(chooser, "fet_ratio", dev, kRatios, fet_ratio_segment(ratio, all), accent)) {
    static constexpr double kValues[4] = {4, 8, 12, 20};
    if (*k == 4) send_fx_set(ctx.host, ctx.track_id, dev, {{"all", 1.0}});
    else send_fx_set(ctx.host, ctx.track_id, dev, {{"all", 0.0}, {"ratio", kValues[*k]}});
  }
  paint_text_at(dl, chooser.GetCenter().x, chooser.Max.y + 12, Anchor{Align::center, Align::center}, "RATIO", kDim);

  // Knobs.
  const float wc = lay.wide ? 120 : 74;
  const float xk = chooser.Max.x + 12, wk = std::max(C.Max.x - wc - 8 - xk, 0.0f);
  static constexpr std::array<KnobDef, 3> kKnobs{{{"attack_us", "ATTACK", KnobScale::linear, format_microseconds},
                                                  {"release_ms", "RELEASE", KnobScale::linear, nullptr},
                                                  {"mix", "MIX", KnobScale::linear, nullptr}}};
  for (std::size_t i = 0; i < kKnobs.size(); ++i) {
    const float x = xk + wk * (float(i) + 0.5f) / 3;
    const float y = C.Min.y + 8 + lay.knob / 2 + 2;
    if (kKnobs[i].format)
      small_param_knob(ctx, x, y, lay.knob, kKnobs[i].param, kKnobs[i].label, accent, kKnobs[i].scale,
                       kKnobs[i].format, false);
    else
      device_param_knob(ctx, x, y, lay.knob, kKnobs[i].param, kKnobs[i].label, accent);
  }

  // Colour meter.
  const float xc = C.Max.x - wc - 4, ym = C.GetCenter().y;
  paint_text_at(dl, xc, C.Min.y + 18, Anchor{Align::min, Align::center}, "COLOUR", theme::caption);
  const ImRect track(xc, ym - 4, C.Max.x - 10, ym + 4);
  dl->AddRectFilled(track.Min, track.Max, to_im_color(rgb(0x12, 0x13, 0x15)), 2);
  const float amount = m ? m->value(1) : 0.0f;
  if (show) {
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (a > 0.01f)
      dl->AddRectFilled(track.Min, ImVec2(track.Min.x + a * track.GetWidth(), track.Max.y),
                        to_im_color(fet_colour_bar(a)), 2);
  }
  dl->AddRect(track.Min, track.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 2);
  paint_text_at(dl, xc, C.Max.y - 18, Anchor{Align::min, Align::center}, fet_colour_word(amount, show), kDim);
}

}  // namespace vornell
