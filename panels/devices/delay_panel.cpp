#include "panels/devices/delay_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/dsp/echo/styled_delay.h"
#include "engine/tempo/tempo_map.h"
#include "panels/devices/layout.h"
#include "panels/devices/knobs.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"

namespace vornell {

namespace {
constexpr Color kDelayAccent = rgb(0x4f, 0xb3, 0xc8);
constexpr Color kDim = rgb(0x9a, 0xa0, 0xa9);

constexpr std::array<std::string_view, 14> kParams{"time_ms",  "sync",     "feedback",   "ping_pong", "low_cut",
                                                   "high_cut", "mix",      "style",      "feel",      "saturation",
                                                   "wobble",   "duck",     "width",      "heads"};
constexpr NoteValue kSyncRows[] = {{0, "Free"}, {0.25, "1/16"}, {0.5, "1/8"}, {1, "1/4"}, {2, "1/2"}, {4, "Bar"}};

struct EchoEntry {
  uint64_t stamp = 0;
  std::vector<EchoTap> taps;
};
std::unordered_map<uint64_t, EchoEntry>& echo_cache() {
  thread_local std::unordered_map<uint64_t, EchoEntry> cache;
  return cache;
}

}  // namespace

DelayNumbers delay_numbers(double time_ms, double sync, double feedback, double feel, int style, double bpm) {
  DelayNumbers d;
  const double tempo = std::max(std::isfinite(bpm) ? bpm : 120.0, 20.0);
  d.beat = 60 / tempo;
  d.time = sync > 0 ? 60 * sync / tempo : time_ms / 1000;
  const double r = feedback > 0.001 ? -20 * std::log10(feedback) : 120;
  d.repeats = int(std::clamp(std::ceil(60 / std::max(r, 1e-9)), 1.0, 48.0));
  d.to_minus60 = feedback > 0.001 ? d.time * std::log(0.001) / std::log(feedback) : d.time;
  const double f = style == 3 ? 3 : 1 + std::fabs(feel) / 100;
  const double need = std::max((d.repeats + 0.6) * d.time * f, 3 * d.time * f);
  d.bars = int(std::clamp(std::ceil(need / (4 * d.beat) - 1e-9), 1.0, 16.0));
  d.span = 4 * d.bars * d.beat;
  return d;
}

std::string note_length_label(double beats) {
  static constexpr struct {
    double beats;
    const char* name;
  } kNotes[] = {{16, "4 bars"}, {8, "2 bars"}, {4, "1 bar"}, {2, "1/2"},     {1, "1/4"},
                {0.5, "1/8"},   {0.25, "1/16"}, {0.125, "1/32"}, {0.0625, "1/64"}};
  for (const auto& n : kNotes) {
    if (std::fabs(beats - n.beats) <= 0.02 * n.beats) return n.name;
    if (std::fabs(beats - 1.5 * n.beats) <= 0.02 * n.beats) return std::string(n.name) + " dotted";
    if (std::fabs(beats - n.beats * 2 / 3) <= 0.02 * n.beats) return std::string(n.name) + " triplet";
  }
  return number_text("%.2f beats", beats);
}

std::string format_feedback_repeats(double feedback) {
  const double r = feedback > 0.001 ? -20 * std::log10(feedback) : 120;
  const int n = int(std::clamp(std::ceil(60 / std::max(r, 1e-9)), 1.0, 48.0));
  return number_text("%.0f %%", feedback * 100) + " \xc2\xb7 " + std::to_string(n) + (n == 1 ? " repeat" : " repeats");
}

std::size_t delay_style_segment(double style, bool ping_pong) {
  const int s = std::isfinite(style) ? int(std::clamp(std::round(style), 0.0, 4.0)) : 0;
  return s == 0 && ping_pong ? 4 : std::size_t(s);
}

void draw_delay_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kDelayAccent;
  const DeviceMeters* m = view.state.meters.get();
  std::array<double, kParams.size()> v{};
  for (std::size_t i = 0; i < kParams.size(); ++i) v[i] = param_value(ctx.host, dev, kParams[i]);
  const double bpm = std::max(TempoMap::of(ctx.host.project()).bpm_at_seconds(view.position), 20.0);
  const std::size_t seg = delay_style_segment(v[7], v[3] > 0.5);
  const int s = int(std::clamp(std::round(v[7]), 0.0, 4.0));
  const DelayNumbers n = delay_numbers(v[0], v[1], v[2], v[8], s, bpm);
  const bool live = view.playing && m != nullptr;
  const bool ducking = live && m->value(1) > 0.2f;

  const ClassicLayout cl = classic_panel_layout(dl, view.rect);
  const ImRect& V = cl.view;
  const bool tall = V.GetHeight() >= 170;
  dl->AddRectFilled(V.Min, V.Max, to_im_color(display::fill), 4);

  // Style chooser and the style's own control on the right.
  const float ht = tall ? V.Min.y + 26 : V.Min.y + 5;
  const float reserve = s == 1 || s == 2 ? 84 : s == 3 ? std::min(0.34f * (V.GetWidth() - 16), 230.0f) : 0;
  const float end = reserve > 0 ? V.Max.x - 8 - reserve - 8 : V.Max.x - 8;
  const ImRect chooser(V.Min.x + 8, ht, std::max(end, V.Min.x + 9), ht + 20);
  static const std::string kLong[5] = {"Digital", "Tape", "Analog", "Space echo", "Ping-pong"};
  static const std::string kShort[5] = {"Digital", "Tape", "Analog", "Space", "Ping-pong"};
  if (std::optional<std::size_t> k =
          segment_row(chooser, "echo_style", dev, chooser.GetWidth() < 380 ? kShort : kLong, seg, accent))
    send_fx_set(ctx.host, ctx.track_id, dev, {{"style", double(*k)}, {"ping_pong", 0.0}});
  if (reserve > 0) {
    const ImRect side(chooser.Max.x + 8, ht, V.Max.x - 8, ht + 20);
    if (s == 3) {
      static const std::string kHeads[7] = {"1", "2", "3", "1+2", "2+3", "1+3", "1+2+3"};
      const std::size_t h = std::size_t(std::clamp(std::round(v[13]), 0.0, 6.0));
      if (std::optional<std::size_t> k = segment_row(side, "echo_heads", dev, kHeads, h, accent))
        send_fx_set(ctx.host, ctx.track_id, dev, {{"heads", double(*k)}});
    } else {
      device_param_toggle(ctx, side, "ping_pong", "Bounce L/R", accent);
    }
  }

  // The echo timeline: the left lane above the middle, the right below.
  const float et = ht + 20 + (tall ? 8 : 5);
  const ImRect E(V.Min.x + 26, et, std::max(V.Max.x - 30, V.Min.x + 27), std::max(V.Max.y - 16, et + 2));
  const float ym = E.GetCenter().y, h2 = E.GetHeight() / 2;
  dl->PushClipRect(ImVec2(V.Min.x + 1, V.Min.y + 1), ImVec2(V.Max.x - 1, V.Max.y - 1), true);
  paint_text_at(dl, V.Min.x + 8, ym - h2 + 6, Anchor{Align::min, Align::center}, "L", kDim);
  paint_text_at(dl, V.Min.x + 8, ym + h2 - 6, Anchor{Align::min, Align::center}, "R", kDim);
  dl->AddLine(ImVec2(E.Min.x, ym), ImVec2(E.Max.x, ym), to_im_color(display::zero_grid));
  for (int k = 0; k <= 4 * n.bars; ++k) {
    const float x = std::round(E.Min.x + E.GetWidth() * float(k * n.beat / n.span)) + 0.5f;
    dl->AddLine(ImVec2(x, E.Min.y), ImVec2(x, E.Max.y), to_im_color(k % 4 == 0 ? display::zero_grid : display::minor_grid));
  }
  const uint64_t stamp = param_stamp({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                      v[13], bpm},
                                     V, dev.bypass);
  EchoEntry& entry = echo_cache()[std::hash<std::string>{}(dev.id)];
  if (entry.stamp != stamp) {
    ParamMap map;
    for (std::size_t i = 0; i < kParams.size(); ++i) map[std::string(kParams[i])] = v[i];
    entry = EchoEntry{stamp, delay_echo_pattern(map, bpm, n.span)};
  }
  const float duck_db = ducking ? m->value(1) : 0.0f;
  auto bar = [&](double t, float level_db, bool upper, Color c) {
    const float x = E.Min.x + E.GetWidth() * float(t / n.span);
    const float hgt = std::clamp((level_db + 60) / 60, 0.0f, 1.0f) * (h2 - 2);
    if (upper) dl->AddRectFilled(ImVec2(x - 1.5f, ym - hgt), ImVec2(x + 1.5f, ym), to_im_color(c), 1);
    else dl->AddRectFilled(ImVec2(x - 1.5f, ym), ImVec2(x + 1.5f, ym + hgt), to_im_color(c), 1);
    // What the ducking takes off the repeats right now.
    if (duck_db > 0 && t > 0) {
      const float cut = std::clamp((level_db + 60) / 60, 0.0f, 1.0f) * (h2 - 2) -
                        std::clamp((level_db - duck_db + 60) / 60, 0.0f, 1.0f) * (h2 - 2);
      const Color dim = color_with_alpha(display::fill, 0.7f);
      if (upper) dl->AddRectFilled(ImVec2(x - 1.5f, ym - hgt), ImVec2(x + 1.5f, ym - hgt + cut), to_im_color(dim));
      else dl->AddRectFilled(ImVec2(x - 1.5f, ym + hgt - cut), ImVec2(x + 1.5f, ym + hgt), to_im_color(dim));
    }
  };
  bar(0, 0, true, theme::text_dim);
  bar(0, 0, false, theme::text_dim);
  for (const EchoTap& tap : entry.taps) {
    if (tap.left) bar(tap.time_s, tap.level_db, true, accent);
    if (tap.right) bar(tap.time_s, tap.level_db, false, accent);
  }

  if (live) {
    for (std::size_t i = 0; i < 2 && i < m->taps.size(); ++i) {
      const ImRect b(V.Max.x - 24 + 9 * float(i), E.Min.y, V.Max.x - 18 + 9 * float(i), E.Max.y);
      dl->AddRectFilled(b.Min, b.Max, to_im_color(rgb(0x2a, 0x2e, 0x33)), 2);
      const float t = std::clamp(tap_peak_db(m->taps[i], 4) / 60 + 1, 0.0f, 1.0f);
      if (t > 0)
        dl->AddRectFilled(ImVec2(b.Min.x, b.Max.y - t * b.GetHeight()), b.Max, to_im_color(i == 0 ? display::in : accent), 2);
    }
  }

  for (int k = 0; k < 4 * n.bars; ++k) {
    if (n.bars > 4 && k % 4 != 0) continue;
    const std::string text = k % 4 == 0 ? "bar " + std::to_string(k / 4 + 1) : std::to_string(k % 4 + 1);
    paint_text_at(dl, E.Min.x + E.GetWidth() * float(k * n.beat / n.span) + 3, V.Max.y - 8,
                  Anchor{Align::min, Align::center}, text, theme::caption);
  }

  const std::string time_text = v[1] > 0 ? note_length_label(v[1]) + " \xc2\xb7 " + number_text("%.0f ms", n.time * 1000)
                                         : number_text("%.0f ms", n.time * 1000) + " \xc2\xb7 \xe2\x89\x88 " +
                                               note_length_label(n.time / n.beat);
  const std::string status = ducking ? number_text("ducking -%.0f dB", duck_db)
                                     : number_text("%.0f BPM", bpm) + number_text(" \xc2\xb7 -60 dB after %.1f s", n.to_minus60);
  if (tall) {
    const ReadoutPart parts[] = {{time_text, accent}};
    paint_readout_strip(dl, V, "REPEATS", parts, status, ducking ? display::gr : kDim);
  } else if (ducking) {
    paint_text_at(dl, E.Max.x - 4, E.Min.y + 6, Anchor{Align::max, Align::center}, status, display::gr);
  }
  dl->PopClipRect();
  paint_box_frame(dl, V);

  // Sync area and large knobs.
  const ImRect& B = cl.large;
  const float ws = std::min(B.GetWidth() * (cl.wide ? 0.36f : 0.44f), 330.0f);
  const ImRect A(B.Min.x + 10, B.Min.y + 16, B.Min.x + 10 + ws, std::max(B.Max.y - 8, B.Min.y + 17));
  paint_text_at(dl, B.Min.x + 11, B.Min.y + 7, Anchor{Align::min, Align::center}, "TEMPO SYNC", theme::caption);
  draw_sync_chooser(ctx, A, "sync", kSyncRows, accent, "time_ms", std::clamp(n.time * 1000, 1.0, 2000.0));
  const float d = cl.large_knob;
  const float ax = A.Max.x + 10, aw = std::max(B.Max.x - ax, 0.0f);
  const float w = std::min(aw / 3, d + 90);
  const float x0 = ax + (aw - 3 * w) / 2, ky = B.Min.y + d / 2 + 6;
  if (v[1] > 0) note_value_knob(ctx, x0 + 0.5f * w, ky, d, "sync", "TIME", accent, kSyncRows);
  else
    small_param_knob(ctx, x0 + 0.5f * w, ky, d, "time_ms", "TIME", accent, KnobScale::logarithmic, format_ms_adaptive,
                     true);
  small_param_knob(ctx, x0 + 1.5f * w, ky, d, "feedback", "FEEDBACK", accent, KnobScale::linear,
                   format_feedback_repeats, true);
  small_param_knob(ctx, x0 + 2.5f * w, ky, d, "mix", "MIX", accent, KnobScale::linear, format_percent, true);

  // Small knobs.
  const ImRect& S = cl.small;
  const float c = cl.small_knob;
  const float sw = std::min(S.GetWidth() / 7, c + 70);
  static constexpr std::array<KnobDef, 7> kSmall{{{"low_cut", "LOW CUT", KnobScale::logarithmic, format_hz_knob},
                                                  {"high_cut", "HIGH CUT", KnobScale::logarithmic, format_hz_knob},
                                                  {"feel", "FEEL", KnobScale::linear, format_feel},
                                                  {"saturation", "DRIVE", KnobScale::linear, format_percent},
                                                  {"wobble", "WOBBLE", KnobScale::linear, format_percent},
                                                  {"duck", "DUCK", KnobScale::linear, format_percent},
                                                  {"width", "WIDTH", KnobScale::linear, format_width}}};
  for (std::size_t i = 0; i < kSmall.size(); ++i)
    small_param_knob(ctx, S.GetCenter().x - 3.5f * sw + (float(i) + 0.5f) * sw, S.Min.y + c / 2 + 6, c,
                     kSmall[i].param, kSmall[i].label, accent, kSmall[i].scale, kSmall[i].format, false);
}

}  // namespace vornell
