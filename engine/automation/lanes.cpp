#include "engine/automation/lanes.h"

#include <algorithm>
#include <cmath>

#include "engine/automation/scales.h"
#include "engine/automation/targets.h"
#include "engine/graph/automation_listing.h"
#include "engine/tempo/time_args.h"

namespace vornell {

std::optional<double> lane_value_at(const std::vector<Point>& points, double x) {
  if (points.empty()) return std::nullopt;
  if (x <= points.front().t) return points.front().v;
  auto it = std::upper_bound(points.begin(), points.end(), x, [](double t, const Point& p) { return t < p.t; });
  std::size_t i = static_cast<std::size_t>(it - points.begin());
  const Point& prev = points[i - 1];
  if (i >= points.size() || prev.curve == PointCurve::hold) return prev.v;
  const Point& next = points[i];
  if (next.t <= prev.t) return prev.v;
  double u = (x - prev.t) / (next.t - prev.t);
  if (std::fabs(prev.bend) < 0.001) return prev.v + (next.v - prev.v) * u;
  double k = 6.0 * std::clamp(prev.bend, -1.0, 1.0);
  return prev.v + (next.v - prev.v) * (std::exp(k * u) - 1.0) / (std::exp(k) - 1.0);
}

void normalize_points(std::vector<Point>& points) {
  points.erase(std::remove_if(points.begin(), points.end(),
                              [](const Point& p) { return !std::isfinite(p.t) || !std::isfinite(p.v); }),
               points.end());
  for (Point& p : points) {
    p.t = std::max(p.t, 0.0);
    p.bend = std::isnan(p.bend) ? 0.0 : std::clamp(p.bend, -1.0, 1.0);
  }
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) {
    std::size_t n = out.size();
    if (n >= 2 && std::fabs(p.t - out[n - 1].t) <= 1e-6 && std::fabs(p.t - out[n - 2].t) <= 1e-6) {
      out[n - 1] = p;
    } else if (n >= 1 && std::fabs(p.t - out[n - 1].t) <= 1e-6 && std::fabs(p.v - out[n - 1].v) < 1e-9) {
      out[n - 1] = p;
    } else {
      out.push_back(p);
    }
  }
  points = std::move(out);
}

void clear_lane_range(std::vector<Point>& points, double from, double to, const std::vector<Point>& fresh) {
  points.erase(std::remove_if(points.begin(), points.end(),
                              [&](const Point& p) { return p.t >= from - 1e-6 && p.t <= to + 1e-6; }),
               points.end());
  points.insert(points.end(), fresh.begin(), fresh.end());
  normalize_points(points);
}

const Lane* find_lane(const Automation& automation, std::string_view key) {
  for (const Lane& lane : automation.lanes)
    if (lane.param == key) return &lane;
  return nullptr;
}

Lane* find_lane(Automation& automation, std::string_view key) {
  const PieceList<Lane>& lanes = automation.lanes;
  for (std::size_t i = 0; i < lanes.size(); ++i)
    if (lanes[i].param == key) return &automation.lanes[i];
  return nullptr;
}

Lane& lane_for_param(Automation& automation, std::string_view key) {
  if (Lane* lane = find_lane(automation, key)) return *lane;
  Lane lane;
  lane.param = std::string(key);
  automation.lanes.push_back(std::move(lane));
  return automation.lanes.back();
}

void drop_empty_lanes(Automation& automation) {
  erase_if(automation.lanes, [](const Lane& l) { return l.points.empty() && !l.shown; });
}

const Automation* automation_of(const Project& project, std::string_view target) {
  if (target == "master") return &project.master.automation;
  const Track* track = project.find_track(target);
  return track ? &track->automation : nullptr;
}

Automation* automation_of(Project& project, std::string_view target) {
  if (target == "master") return &project.master.automation;
  Track* track = project.find_track(target);
  return track ? &track->automation : nullptr;
}

void set_lane_points(Project& project, std::string_view target, std::string_view key, std::vector<Point> points) {
  Automation* automation = automation_of(project, target);
  if (!automation) return;
  Lane& lane = lane_for_param(*automation, key);
  lane.points = std::move(points);
  lane.shown = true;
}

std::optional<double> automated_value_at(const Project& project, std::string_view target, std::string_view key,
                                         double time) {
  const Automation* automation = automation_of(project, target);
  if (!automation) return std::nullopt;
  const Lane* lane = find_lane(*automation, key);
  if (!lane || !lane->read || lane->points.empty()) return std::nullopt;
  return lane_value_at(lane->points, time);
}

std::string bar_position_text(const Project& project, double seconds) {
  auto [bar, beat] = bar_beat_at(project, std::max(seconds, 0.0));
  if (std::fabs(beat - 1.0) <= 0.005) return "bar " + std::to_string(bar);
  char buf[64];
  std::snprintf(buf, sizeof buf, "bar %u beat %.2f", static_cast<unsigned>(bar), beat);
  return buf;
}

nlohmann::json automation_point_json(const Project& project, const ParamTarget& target, const Point& point) {
  nlohmann::json out = nlohmann::json::object();
  out["time"] = rounded(point.t, 3);
  out["at"] = bar_position_text(project, std::isfinite(point.t) ? point.t : 0.0);
  out["value"] = rounded(point.v, 3);
  out["text"] = format_automation_value(target, point.v);
  if (point.curve == PointCurve::hold) out["curve"] = "hold";
  if (point.bend != 0.0) out["bend"] = rounded(point.bend, 3);
  return out;
}

}  // namespace vornell
