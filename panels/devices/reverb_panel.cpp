#include "panels/devices/reverb_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/dsp/reverb/algo_reverb.h"
#include "engine/tempo/tempo_map.h"
#include "panels/devices/classic_panel.h"
#include "panels/devices/layout.h"
#include "panels/devices/knobs.h"
#include "panels/devices/spectrum.h"
#include "panels/text.h"

namespace vornell {

namespace {
constexpr Color kVerbAccent = rgb(0x9a, 0x7b, 0xd8);
constexpr Color kHighs = rgb(0x4f, 0xb3, 0xc8);
constexpr Color kDim = rgb(0x9a, 0xa0, 0xa9);

constexpr std::array<std::string_view, 14> kParams{"size",     "damping",   "predelay_ms",   "low_cut", "width",
                                                   "mix",      "algo",      "decay_s",       "predelay_sync",
                                                   "high_cut", "mod_depth", "mod_rate",      "early",   "duck"};

constexpr NoteValue kPredelayRows[] = {{0, "Free"}, {0.0625, "1/64"}, {0.125, "1/32"}, {0.25, "1/16"}, {0.5, "1/8"}};

// The decay analysis of one device, kept until its stamp changes.
struct DecayEntry {
  uint64_t stamp = 0;
  double low = 1, high = 1, predelay = 0;
};
std::unordered_map<uint64_t, DecayEntry>& decay_cache() {
  thread_local std::unordered_map<uint64_t, DecayEntry> cache;
  return cache;
}


float time_x(const ImRect& d, double t, double span) {
  return d.Min.x + float(std::clamp(t / span, 0.0, 1.0)) * d.GetWidth();
}
float level_y(const ImRect& d, double db) { return d.Min.y + float(std::clamp(db / -60.0, 0.0, 1.0)) * d.GetHeight(); }

// A tail that starts after the pre-delay and falls 60 dB in `t60`.
std::array<ImVec2, 3> decay_line(const ImRect& d, double predelay, double t60, double span) {
  return {ImVec2(d.Min.x, level_y(d, 0)), ImVec2(time_x(d, predelay, span), level_y(d, 0)),
          ImVec2(time_x(d, predelay + t60, span), level_y(d, -60))};
}
}  // namespace

double reverb_view_span(double g) {
  static constexpr double kSpans[] = {0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 6, 8,
                                      10,  12,   15, 20,  25,  30, 40, 50, 60, 80, 100};
  for (double s : kSpans)
    if (s >= g) return s;
  return 120;
}

double reverb_label_step(double span) {
  if (span <= 1) return 0.1;
  if (span <= 2) return 0.25;
  if (span <= 4) return 0.5;
  if (span <= 10) return 1;
  if (span <= 30) return 5;
  if (span <= 60) return 10;
  return 20;
}

std::size_t reverb_algo_segment(double algo) {
  const int a = std::isfinite(algo) ? int(std::clamp(std::round(algo), 0.0, 5.0)) : 1;
  return a == 0 ? 5 : std::size_t(a - 1);
}

double reverb_segment_algo(std::size_t segment) { return segment >= 5 ? 0 : double(segment + 1); }

float reverb_knob_cell(const ImRect& B, float d, bool wide) {
  const float k = wide ? 0.34f : 0.4f;
  return std::max(std::min((B.GetWidth() - std::min(k * B.GetWidth(), 300.0f) - 20) / 3, d + 90), 0.0f);
}

void draw_reverb_panel(DevicePanelView& view) {
  DevicePanelCtx& ctx = view.ctx;
  const Plugin& dev = ctx.device;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color accent = dev.bypass ? theme::caption : kVerbAccent;
  const DeviceMeters* m = view.state.meters.get();
  const bool live = view.playing && m && m->taps.size() >= 2;
  std::array<double, kParams.size()> v{};
  for (std::size_t i = 0; i < kParams.size(); ++i) v[i] = param_value(ctx.host, dev, kParams[i]);
  const std::size_t seg = reverb_algo_segment(v[6]);
  const bool classic = seg == 5;

  const ClassicLayout cl = classic_panel_layout(dl, view.rect);
  const ImRect& V = cl.view;
  const bool tall = V.GetHeight() >= 170;
  dl->AddRectFilled(V.Min, V.Max, to_im_color(display::fill), 4);

  // Algorithm chooser.
  const float ct = tall ? V.Min.y + 26 : V.Min.y + 5;
  const ImRect chooser(V.Min.x + 8, ct, std::max(V.Max.x - 8, V.Min.x + 9), ct + 20);
  static const std::string kAlgos[6] = {"Plate", "Hall", "Room", "Chamber", "Space", "Classic"};
  if (std::optional<std::size_t> k = segment_row(chooser, "verb_algo", dev, kAlgos, seg, accent))
    send_fx_set(ctx.host, ctx.track_id, dev, {{"algo", reverb_segment_algo(*k)}});

  // Decay analysis, redone only when a value, the tempo, the box or the bypass changes.
  const double bpm = std::max(TempoMap::of(ctx.host.project()).bpm_at_seconds(view.position), 20.0);
  const uint64_t stamp = param_stamp({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                      v[13], bpm},
                                     V, dev.bypass);
  DecayEntry& entry = decay_cache()[std::hash<std::string>{}(dev.id)];
  if (entry.stamp != stamp) {
    ParamMap map;
    for (std::size_t i = 0; i < kParams.size(); ++i) map[std::string(kParams[i])] = v[i];
    const float rate = float(view.sample_rate > 0 ? view.sample_rate : 48000);
    entry = DecayEntry{stamp, reverb_decay_at(map, rate, 250), reverb_decay_at(map, rate, 6000),
                       reverb_predelay_seconds(map, bpm)};
  }
  const double low = entry.low, high = entry.high, predelay = entry.predelay;
  const double span = reverb_view_span(predelay + 1.15 * low);

  const float dt = tall ? chooser.Max.y + 10 : chooser.Max.y + 6;
  const ImRect D(V.Min.x + 10, dt, std::max(V.Max.x - 34, V.Min.x + 11), std::max(V.Max.y - 16, dt + 1));
  const ImRect M(V.Max.x - 26, D.Min.y, V.Max.x - 20, D.Max.y);
  dl->PushClipRect(ImVec2(V.Min.x + 1, V.Min.y + 1), ImVec2(V.Max.x - 1, V.Max.y - 1), true);
  for (double db : {-20.0, -40.0}) {
    const float y = std::round(level_y(D, db)) + 0.5f;
    dl->AddLine(ImVec2(D.Min.x, y), ImVec2(D.Max.x, y), to_im_color(display::minor_grid));
    if (tall) paint_text_at(dl, D.Max.x - 2, y - 6.5f, Anchor{Align::max, Align::center}, number_text("%.0f", db), theme::caption);
  }
  const auto lows = decay_line(D, predelay, low, span), highs = decay_line(D, predelay, high, span);
  paint_curve_gradient_fill(dl, lows, D.Max.y, color_with_alpha(accent, 0.16f), color_with_alpha(accent, 0.03f));
  paint_polyline(dl, lows, accent, 2);
  paint_polyline(dl, highs, kHighs, 1.5f);
  const double step = reverb_label_step(span);
  for (double t = 0; t < span - 0.001; t += step)
    paint_text_at(dl, time_x(D, t, span) + 3, V.Max.y - 8, Anchor{Align::min, Align::center},
                  number_text(step < 1 ? "%.1f s" : "%.0f s", t), theme::caption);

  // Live level: the wet tail's peak on the meter and as a dot on the low decay line.
  if (live) {
    const double level = tap_peak_db(m->taps[1], 4);
    dl->AddRectFilled(M.Min, M.Max, to_im_color(rgb(0x2a, 0x2e, 0x33)), 2);
    const float t = float(std::clamp(-std::min(std::max(level, -60.0), 0.0) / 60.0, 0.0, 1.0));
    if (t < 1) dl->AddRectFilled(ImVec2(M.Min.x, D.Min.y + t * D.GetHeight()), M.Max, to_im_color(accent), 2);
    if (level > -60) {
      const double at = predelay + low * std::clamp(-level / 60.0, 0.0, 1.0);
      dl->AddCircleFilled(ImVec2(time_x(D, at, span), level_y(D, level)), 4, to_im_color(theme::white));
    }
  }

  const bool ducking = live && m->value(0) > 0.3f;
  const std::string status = ducking ? number_text("ducking -%.0f dB", m->value(0)) : number_text("pre-delay %.0f ms", predelay * 1000);
  if (tall) {
    const ReadoutPart parts[] = {{"LOWS " + format_seconds(low), accent}, {"HIGHS " + format_seconds(high), kHighs}};
    paint_readout_strip(dl, V, "DECAY", parts, status, ducking ? display::gr : kDim);
  } else {
    const ImRect r = paint_text_at(dl, D.Max.x - 4, D.Min.y + 6, Anchor{Align::max, Align::center},
                                   "highs " + format_seconds(high), kHighs);
    paint_text_at(dl, r.Min.x - 10, D.Min.y + 6, Anchor{Align::max, Align::center}, "lows " + format_seconds(low), accent);
  }
  dl->PopClipRect();

  // Large knobs and the pre-delay sync.
  const ImRect& B = cl.large;
  const float d = cl.large_knob;
  const float w = reverb_knob_cell(B, d, cl.wide);
  const float ky = B.Min.y + d / 2 + 6;
  if (classic)
    small_param_knob(ctx, B.Min.x + 10 + w * 0.5f, ky, d, "size", "DECAY (SIZE)", accent, KnobScale::linear,
                     format_percent, true);
  else
    small_param_knob(ctx, B.Min.x + 10 + w * 0.5f, ky, d, "decay_s", "DECAY", accent, KnobScale::logarithmic,
                     format_seconds_knob, true);
  if (v[8] > 0)
    note_value_knob(ctx, B.Min.x + 10 + w * 1.5f, ky, d, "predelay_sync", "PRE-DELAY", accent, kPredelayRows);
  else
    small_param_knob(ctx, B.Min.x + 10 + w * 1.5f, ky, d, "predelay_ms", "PRE-DELAY", accent, KnobScale::square_root,
                     format_ms_adaptive, true);
  small_param_knob(ctx, B.Min.x + 10 + w * 2.5f, ky, d, "mix", "MIX", accent, KnobScale::linear, format_percent, true);
  const ImRect A(B.Min.x + 10 + 3 * w + 10, B.Min.y + 16, std::max(B.Max.x - 10, B.Min.x + 3 * w + 21), B.Max.y - 8);
  paint_text_at(dl, A.Min.x + 1, B.Min.y + 7, Anchor{Align::min, Align::center}, "PRE-DELAY SYNC", theme::caption);
  draw_sync_chooser(ctx, A, "predelay_sync", kPredelayRows, accent, "predelay_ms",
                    std::clamp(predelay * 1000, 0.0, 500.0));

  // Small knobs.
  const ImRect& S = cl.small;
  const float c = cl.small_knob;
  const float sw = std::min(S.GetWidth() / 9, c + 70);
  const bool short_labels = sw < 78;
  const struct {
    KnobDef def;
    std::string_view short_label;
    bool modulation;
  } knobs[] = {
      {{"size", "SIZE", KnobScale::linear, format_percent}, "SIZE", false},
      {{"damping", "DAMPING", KnobScale::linear, format_percent}, "DAMP", false},
      {{"low_cut", "LOW CUT", KnobScale::logarithmic, format_hz_knob}, "LO CUT", false},
      {{"high_cut", "HIGH CUT", KnobScale::logarithmic, format_hz_knob}, "HI CUT", false},
      {{"mod_depth", "MOVEMENT", KnobScale::linear, format_percent}, "MOVE", true},
      {{"mod_rate", "SPEED", KnobScale::logarithmic, format_hz_2dp}, "SPEED", true},
      {{"early", "EARLY", KnobScale::linear, format_early_tail}, "EARLY", true},
      {{"width", "WIDTH", KnobScale::linear, format_mono_percent}, "WIDTH", false},
      {{"duck", "DUCK", KnobScale::linear, format_percent}, "DUCK", false},
  };
  for (std::size_t i = 0; i < std::size(knobs); ++i) {
    const float x = S.GetCenter().x - 4.5f * sw + (float(i) + 0.5f) * sw;
    const Color colour = classic && knobs[i].modulation ? theme::caption : accent;
    small_param_knob(ctx, x, S.Min.y + c / 2 + 6, c, knobs[i].def.param,
                     short_labels ? knobs[i].short_label : knobs[i].def.label, colour, knobs[i].def.scale,
                     knobs[i].def.format, false);
  }
  paint_box_frame(dl, V);
}

}  // namespace vornell
