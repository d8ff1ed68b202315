#include "app/arrangement/grid.h"

#include <algorithm>
#include <cmath>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

std::string snap_setting_label(SnapSetting s) {
  if (s.is_auto()) return "Adaptive";
  if (s.is_bars()) return "Bar";
  std::string out = "1/" + std::to_string(s.denominator());
  if (s.triplet()) out += "T";
  return out;
}

std::array<SnapSetting, 8> grid_menu_settings() {
  return {SnapSetting::automatic(), SnapSetting::bars(),    SnapSetting::note(2),       SnapSetting::note(4),
          SnapSetting::note(8),     SnapSetting::note(16),  SnapSetting::note(8, true), SnapSetting::note(32)};
}

GridStep grid_step(const TempoMap& map, SnapSetting setting, double pps, double t) {
  GridStep g;
  if (setting.is_bars()) {
    g.bar_step = true;
    g.bars = 1;
    return g;
  }
  if (!setting.is_auto()) {
    const double den = setting.denominator();
    // A denominator of 0 would make an infinite step; it snaps nothing.
    g.beats = den > 0 ? 4.0 / den : 0.0;
    if (setting.triplet()) g.beats *= 2.0 / 3.0;
    return g;
  }
  const double at = std::max(t, 0.0);
  const double bpm = std::max(map.bpm_at_seconds(at), 1e-9);
  const auto [num, den] = map.meter_at_beat(map.seconds_to_beat(at));
  const double q = 60.0 / bpm;
  const double u = 4.0 / den;
  for (double step : {u / 8, u / 4, u / 2, u}) {
    if (q * step * pps >= 14.0) {
      g.beats = step;
      return g;
    }
  }
  g.bar_step = true;
  for (uint32_t n : {1u, 2u, 4u, 8u, 16u}) {
    if (q * u * num * n * pps >= 14.0) {
      g.bars = n;
      return g;
    }
  }
  g.bars = 32;
  return g;
}

double bar_start_seconds(const TempoMap& map, int64_t bar) { return map.bar_to_seconds(bar); }

double snap_seconds_to_grid(const TempoMap& map, const GridStep& step, double t) {
  const double r = t > 0 ? t : 0.0;  // also maps not-a-number to 0
  if (!step.bar_step) {
    if (!(step.beats > 0)) return r;
    return map.snap_seconds(r, step.beats);
  }
  const int64_t n = std::max<int64_t>(step.bars, 1);
  const int64_t bar = map.position_at_seconds(r).bar;
  const int64_t rem = ((bar % n) + n) % n;
  const int64_t b0 = bar - rem;
  const double t0 = bar_start_seconds(map, b0);
  const double t1 = bar_start_seconds(map, b0 + n);
  return (t1 - r < r - t0) ? t1 : t0;
}

double snap_to_view_grid(double pps, SnapSetting setting, const TempoMap& map, double t) {
  return snap_seconds_to_grid(map, grid_step(map, setting, pps, t), t);
}

double snap_to_view_grid(double pps, SnapSetting setting, const Project& project, double t) {
  return snap_to_view_grid(pps, setting, TempoMap::of(project), t);
}

std::pair<double, double> bar_span_at_seconds(const TempoMap& map, double t) {
  const int64_t bar = map.position_at_seconds(t > 0 ? t : 0.0).bar;
  const double start = bar_start_seconds(map, bar);
  return {start, bar_start_seconds(map, bar + 1) - start};
}

double snapped_time(bool snap_active, double pps, SnapSetting setting, const TempoMap& map, double t) {
  if (!snap_active) return t > 0 ? t : 0.0;
  return snap_to_view_grid(pps, setting, map, t);
}

}  // namespace vornell
