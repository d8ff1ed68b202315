#pragma once
// Pictures made from what a running device publishes: the smoothed live
// spectrum of a tap, a tap's recent levels as a trace, a tap's recent values
// as a band hanging from the top, and the small plot painters the device
// panels share (curve fills, grids, legends, the gain-reduction bar).
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/dsp/tap/device_meters.h"
#include "panels/devices/panel_state.h"
#include "panels/theme.h"
#include "panels/widgets.h"

namespace vornell {

// The horizontal extent of a curve and its logarithmic frequency range.
struct FreqAxis {
  float left = 0, right = 0;
  double fmin = 20, fmax = 20000;
};

// The dB floor every curve point starts at and drifts back to.
inline constexpr float kSpectrumFloorDb = -140.0f;

// Brings a slot's curve one frame forward: analyses the tap while it moves,
// then smooths each point toward the measured level (fast rise, at most
// 26 dB/s fall) with `tilt` dB per octave around 1 kHz. A tap still for
// 0.15 s or more lets the curve drift to the floor.
void update_spectrum_curve(SpectrumSlot& slot, const SignalTap& tap, double sample_rate, const FreqAxis& axis,
                           std::size_t count, double dt, double tilt_db_per_octave);

// The frequency of curve point i of count.
double spectrum_point_hz(const FreqAxis& axis, std::size_t i, std::size_t count);

// A plot of a meter state's taps: the newest `count` entries across `rect`,
// values between `floor` and `ceiling`.
struct TapTraceView {
  const DeviceMeters* meters = nullptr;
  ImRect rect;
  std::size_t count = 240;
  float floor = -84, ceiling = 0;
};

// Points of a level trace (dB of each sample) and of a hanging fill.
std::vector<ImVec2> tap_trace_points(const TapTraceView& view, std::span<const float> samples);
std::vector<ImVec2> tap_fill_points(const TapTraceView& view, std::span<const float> samples);

void paint_tap_trace(const TapTraceView& view, ImDrawList* dl, std::size_t tap, Color colour, float fill_opacity,
                     float line_opacity);
void paint_tap_fill(const TapTraceView& view, ImDrawList* dl, std::size_t tap, Color colour);

// The dynamics panels' level history over `rect` (lo..hi dB, a grid line every
// `step`): input (tap 0) filled, output (tap 1) with `out_fill`, gain
// reduction (tap 2) hanging from the top.
void paint_level_history(ImDrawList* dl, const DeviceMeters& meters, const ImRect& rect, float lo, float hi,
                         float step, float out_fill);

// The level in dB of the largest of a tap's newest `count` entries;
// -140 when the tap holds none.
float tap_peak_db(const SignalTap& tap, std::size_t count);

// A dashed line of `on` points with `off` gaps.
void paint_dashed_line(ImDrawList* dl, ImVec2 a, ImVec2 b, float on, float off, Color colour, float width);

void paint_polyline(ImDrawList* dl, std::span<const ImVec2> points, Color colour, float width);

// A dB list spread across `rect`, `lo` at the bottom and `hi` at the top.
std::vector<ImVec2> response_curve_points(std::span<const float> db, const ImRect& rect, float lo, float hi);

// Vertical lines at the decades' steps of a logarithmic frequency range.
void paint_freq_grid(ImDrawList* dl, const ImRect& rect, double fmin, double fmax);
// Horizontal lines from lo to hi every `step` (of a range lo at the bottom).
void paint_grid_lines(ImDrawList* dl, const ImRect& rect, float lo, float hi, float step);

// A vertical bar filled from the top by `reduction_db` of `full_scale_db`,
// with its value underneath.
void paint_gr_meter(ImDrawList* dl, const ImRect& rect, float reduction_db, float full_scale_db);

struct LegendKey {
  std::string_view text;
  Color colour;
};
// A header strip's title (the short title when the long one does not fit
// beside the keys) and its coloured keys, right-aligned.
void paint_meter_legend(ImDrawList* dl, const ImRect& box, std::string_view title, std::string_view short_title,
                        std::span<const LegendKey> keys);

// A display box's header: the title on the left, then its coloured tags,
// and `right` (may be empty) right-aligned; tags that would run into the
// title are left out.
void paint_panel_header_tags(ImDrawList* dl, const ImRect& box, std::string_view title,
                             std::span<const LegendKey> tags, std::string_view right, Color right_colour);

// The two outlines of a display box: inside, then one point outside.
void paint_box_frame(ImDrawList* dl, const ImRect& box);

}  // namespace vornell
