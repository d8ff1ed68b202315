#include "app/arrangement/tempo_lane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vornell {

TempoScale tempo_scale(const std::vector<TempoPoint>& points) {
  if (points.empty()) return {};
  double least = points[0].bpm, greatest = points[0].bpm;
  for (const TempoPoint& p : points) {
    least = std::min(least, p.bpm);
    greatest = std::max(greatest, p.bpm);
  }
  const double pad = std::max((greatest - least) * 0.25, 12.0);
  TempoScale s;
  s.low = std::max(std::floor((least - pad) / 5) * 5, kTempoMinBpm);
  s.high = std::ceil((greatest + pad) / 5) * 5;
  if (!(s.high > s.low)) s.high = s.low + 5;
  return s;
}

TempoPlot tempo_plot(float lane_top, float lane_bottom) { return {lane_top + 13, lane_bottom - 6}; }

float bpm_to_y(const TempoScale& s, const TempoPlot& p, double bpm) {
  return float(p.bottom - (p.bottom - p.top) * (bpm - s.low) / (s.high - s.low));
}

double y_to_bpm(const TempoScale& s, const TempoPlot& p, float y) {
  const double h = p.bottom - p.top;
  if (!(h > 0)) return s.low;
  return s.low + (s.high - s.low) * (p.bottom - y) / h;
}

std::optional<double> bpm_from_pointer(const TempoScale& s, const TempoPlot& p, float y, bool fine) {
  const double raw = y_to_bpm(s, p, y);
  if (!std::isfinite(raw)) return std::nullopt;
  const double step = fine ? 0.1 : 0.5;
  const double bpm = std::round(std::clamp(raw, kTempoMinBpm, kTempoMaxBpm) / step) * step;
  // Rounding in tenths can land a hair off the decimal; keep the tenth exact.
  return std::round(bpm * 10) / 10;
}

std::vector<TempoPoint> displayed_tempo_points(const Project& project) {
  if (!project.tempo.points.empty()) return project.tempo.points;
  return {TempoPoint{0, project.bpm, false}};
}

TempoMap preview_tempo_map(const Project& project, const std::vector<TempoPoint>& displayed) {
  std::vector<TempoPointInput> pts;
  pts.reserve(displayed.size());
  for (const TempoPoint& p : displayed) pts.push_back({p.beat, p.bpm, p.ramp});
  std::vector<SigPointInput> sigs;
  for (const SigPoint& s : project.tempo.sigs) sigs.push_back({s.bar, s.sig.first, s.sig.second});
  const double first = displayed.empty() ? project.bpm : displayed[0].bpm;
  return TempoMap::from_inputs(first, project.time_sig[0], project.time_sig[1], pts, sigs);
}

double clamp_drag_beat(const std::vector<TempoPoint>& pts, uint64_t index, double beat) {
  if (index == 0 || index >= pts.size()) return index == 0 ? 0.0 : std::max(beat, 0.0);
  const double lo = pts[index - 1].beat + 0.25;
  if (index + 1 < pts.size()) {
    const double hi = pts[index + 1].beat - 0.25;
    if (hi < lo) return lo;
    return std::clamp(beat, lo, hi);
  }
  return std::max(beat, lo);
}

void update_tempo_drag(TempoPointDrag& drag, const std::vector<TempoPoint>& pts, double beat, double bpm) {
  if (!drag.active() || !std::isfinite(beat) || !std::isfinite(bpm)) return;
  const double b = clamp_drag_beat(pts, drag.index, beat);
  const double v = std::clamp(bpm, kTempoMinBpm, kTempoMaxBpm);
  if (std::abs(b - drag.beat) > 1e-9 || std::abs(v - drag.bpm) > 1e-9) drag.state = TempoPointDrag::changed;
  drag.beat = b;
  drag.bpm = v;
}

std::optional<nlohmann::json> finish_tempo_drag(TempoPointDrag& drag) {
  const bool changed = drag.state == TempoPointDrag::changed;
  drag.state = TempoPointDrag::idle;
  if (!changed || !std::isfinite(drag.bpm) || !std::isfinite(drag.beat)) return std::nullopt;
  nlohmann::json args{{"index", drag.index}, {"bpm", std::clamp(drag.bpm, kTempoMinBpm, kTempoMaxBpm)}};
  if (drag.index > 0) args["qn"] = std::round(std::max(drag.beat, 0.0) * 10000) / 10000;
  return args;
}

std::optional<nlohmann::json> tempo_add_args(double beat, double bpm) {
  if (!std::isfinite(beat) || !std::isfinite(bpm)) return std::nullopt;
  return nlohmann::json{{"qn", std::round(std::max(beat, 0.0) * 10000) / 10000},
                        {"bpm", std::clamp(bpm, kTempoMinBpm, kTempoMaxBpm)}};
}

std::vector<TempoPoint> points_during_drag(std::vector<TempoPoint> displayed, const TempoPointDrag& drag) {
  if (drag.active() && drag.index < displayed.size()) {
    displayed[drag.index].beat = drag.beat;
    displayed[drag.index].bpm = drag.bpm;
  }
  return displayed;
}

std::string tempo_summary(size_t points, size_t meter_changes) {
  if (points == 1 && meter_changes == 0) return "one tempo  \u00b7  double-click the lane to add a point";
  return std::to_string(points) + " point" + (points == 1 ? "" : "s") + "  \u00b7  " + std::to_string(meter_changes) +
         " meter change" + (meter_changes == 1 ? "" : "s");
}

std::string format_trimmed_number(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string tempo_point_label(double bpm, bool ramps_and_not_last) {
  return format_trimmed_number(std::round(bpm * 10) / 10) + (ramps_and_not_last ? " \u2197" : "");
}

std::string tempo_drag_readout(const TempoMap& preview, double beat, double bpm) {
  const std::vector<MeterSegment>& segs = preview.meter_segments();
  const MeterSegment& seg = segs[preview.meter_index_at_beat(beat + 1e-9)];
  const double bar_len = 4.0 * seg.num / seg.den;
  const int64_t bar = seg.bar + int64_t(std::floor((beat - seg.beat) / bar_len + 1e-9)) + 1;
  const double bar_start = seg.beat + double(bar - 1 - seg.bar) * bar_len;
  const int64_t beat_in_bar = int64_t(std::floor((beat - bar_start) * seg.den / 4.0)) + 1;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.1f bpm  \u00b7  %lld.%lld", bpm, (long long)bar, (long long)beat_in_bar);
  return buf;
}

std::optional<size_t> tempo_point_hit(const std::vector<TempoMarker>& markers, float px, float py) {
  for (size_t k = markers.size(); k-- > 0;) {
    const float dx = markers[k].x - px, dy = markers[k].y - py;
    if (std::sqrt(dx * dx + dy * dy) <= 8.0f) return k;
  }
  return std::nullopt;
}

std::vector<TempoMarker> tempo_curve(const std::vector<TempoPoint>& points, const std::vector<TempoMarker>& markers,
                                     float x_of_zero, float lane_left, float lane_right) {
  std::vector<TempoMarker> v;
  if (markers.empty()) return v;
  v.reserve(markers.size() * 2 + 2);
  v.push_back({std::min(x_of_zero, lane_left), markers[0].y});
  for (size_t k = 0; k < markers.size(); ++k) {
    v.push_back(markers[k]);
    if (k + 1 < markers.size() && !points[k].ramp) v.push_back({markers[k + 1].x, markers[k].y});
  }
  v.push_back({std::max(markers.back().x, lane_right) + 2, markers.back().y});
  return v;
}

int64_t meter_flag_target(const TempoMap& preview, double seconds) {
  const BarPosition pos = preview.position_at_seconds(std::max(seconds, 0.0));
  int64_t target = pos.beat_in_bar > pos.num * 0.5 ? pos.bar + 1 : pos.bar;
  return std::max<int64_t>(target, 1);
}

std::optional<nlohmann::json> meter_flag_drop(int64_t source_bar, int64_t target_bar) {
  if (target_bar == source_bar) return std::nullopt;
  return nlohmann::json{{"bar", target_bar + 1}, {"from", source_bar + 1}};
}

std::string meter_flag_hover(uint32_t num, uint32_t den, int64_t bar) {
  return std::to_string(num) + "/" + std::to_string(den) + " from bar " + std::to_string(bar + 1) +
         ": click to change or remove it, drag it to another bar";
}

}  // namespace vornell
