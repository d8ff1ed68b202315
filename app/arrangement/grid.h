#pragma once
// The view grid every timeline editor snaps to: the grid choice, the step
// that suits the zoom, snapping a time to it through the tempo map, and the
// bar around a time.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace vornell {

class TempoMap;
struct Project;

// One word: low byte 0 automatic, 1 whole bars, anything else a note value
// whose denominator is the high 32 bits; bit 8 marks a triplet.
struct SnapSetting {
  uint64_t word = 0;

  static SnapSetting automatic() { return SnapSetting{0}; }
  static SnapSetting bars() { return SnapSetting{1}; }
  static SnapSetting note(uint32_t denominator, bool triplet = false) {
    return SnapSetting{(uint64_t(denominator) << 32) | (triplet ? 0x102u : 0x02u)};
  }
  uint8_t kind() const { return static_cast<uint8_t>(word & 0xff); }
  bool is_auto() const { return kind() == 0; }
  bool is_bars() const { return kind() == 1; }
  uint32_t denominator() const { return static_cast<uint32_t>(word >> 32); }
  bool triplet() const { return (word & 0x100) != 0; }
  bool operator==(const SnapSetting&) const = default;
};

// "Adaptive", "Bar", or "1/" and the denominator with "T" for triplets.
std::string snap_setting_label(SnapSetting s);

// The grid menu's eight choices, in menu order.
std::array<SnapSetting, 8> grid_menu_settings();

// Either a length in quarter notes or a whole number of bars.
struct GridStep {
  bool bar_step = false;
  double beats = 1;   // beat step, quarter notes
  uint32_t bars = 1;  // bar step: 1, 2, 4, 8, 16 or 32
  bool operator==(const GridStep&) const = default;
};

// The grid at time t for the setting and zoom; the automatic grid takes the
// first of 1/8, 1/4, 1/2, 1 meter beat, then 1..16 bars, at least 14 px wide.
GridStep grid_step(const TempoMap& map, SnapSetting setting, double pps, double t);

// t (clamped at 0) on the nearest grid point; a bar step ties to the earlier
// line, a beat step restarts in every bar and never carries over a bar line.
double snap_seconds_to_grid(const TempoMap& map, const GridStep& step, double t);

// The same through the project's own tempo map and the step of the zoom.
double snap_to_view_grid(double pps, SnapSetting setting, const Project& project, double t);
double snap_to_view_grid(double pps, SnapSetting setting, const TempoMap& map, double t);

// Start time of a bar (from 0), through the meter segment in force there.
double bar_start_seconds(const TempoMap& map, int64_t bar);

// The bar that holds max(t, 0): (start, length) in seconds.
std::pair<double, double> bar_span_at_seconds(const TempoMap& map, double t);

// What a dragged time becomes: snapped unless snapping is off or bypassed,
// else just kept at 0 or later.
double snapped_time(bool snap_active, double pps, SnapSetting setting, const TempoMap& map, double t);

}  // namespace vornell
