// Compiling the project's automation lanes into frame-positioned points.
#include <algorithm>
#include <cmath>

#include "engine/graph/automation_lanes.h"
#include "engine/model/project.h"

namespace vornell {

CompiledLane compile_points(const Lane& lane, double sample_rate, double min, double max) {
  auto points = std::make_shared<std::vector<CompiledPoint>>();
  const auto& pts = lane.points;
  points->reserve(pts.size());
  for (const Point& p : pts) {
    CompiledPoint c;
    c.frame = std::round(std::max(p.t, 0.0) * sample_rate);
    c.value = static_cast<float>(std::clamp(p.v, min, max));
    double bend = std::isnan(p.bend) ? 0.0 : p.bend;
    double k = std::abs(bend) < 0.001 ? 0.0 : std::clamp(bend, -1.0, 1.0) * 6.0;
    c.curve = static_cast<float>(k);
    c.curve_norm = k != 0.0 ? static_cast<float>(1.0 / (std::exp(k) - 1.0)) : 0.0f;
    c.step = p.curve == PointCurve::hold;
    points->push_back(c);
  }
  for (std::size_t i = 0; i < points->size(); ++i) {
    CompiledPoint& c = (*points)[i];
    if (i + 1 < points->size() && (*points)[i + 1].frame > c.frame) {
      c.inv_span = 1.0 / ((*points)[i + 1].frame - c.frame);
    } else {
      c.inv_span = 0.0;
      c.step = true;
    }
  }
  CompiledLane out;
  out.points.list = std::move(points);
  return out;
}

std::optional<CompiledLane> compile_lane(const Automation& automation, const std::string& param,
                                         double sample_rate, double min, double max) {
  for (const Lane& lane : automation.lanes) {
    if (lane.param != param) continue;
    if (!lane.read || lane.points.empty()) return std::nullopt;
    return compile_points(lane, sample_rate, min, max);
  }
  return std::nullopt;
}

}  // namespace vornell
