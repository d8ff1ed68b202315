#include "app/arrangement/automation_lane.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "app/arrangement/track_rows.h"
#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"

namespace vornell {

float LaneBand::height() const { return std::max(bottom - top, 1.0f); }

LaneBand lane_band(float lane_top, float lane_bottom) {
  LaneBand b{lane_top + 8, lane_bottom - 8};
  if (b.bottom < b.top) b.bottom = b.top;
  return b;
}

bool mappable_target(const ParamTarget& t) { return std::isfinite(t.min) && std::isfinite(t.max) && t.min <= t.max; }

float lane_value_to_y(const ParamTarget& target, const LaneBand& band, double value) {
  const double u = std::isfinite(value) ? automation_value_to_unit(target, value) : 0.0;
  return band.bottom - float(u) * band.height();
}

double lane_y_to_value(const ParamTarget& target, const LaneBand& band, float y) {
  const float cy = std::clamp(y, band.top, band.bottom);
  const double u = std::clamp(double(band.bottom - cy) / band.height(), 0.0, 1.0);
  return automation_unit_to_value(target, u);
}

Color lane_color(Color track, bool read, bool master) {
  if (!read) return rgb(0x6e, 0x75, 0x7f);
  if (master) return rgb(0x9a, 0xa0, 0xa9);
  return mix_color(track, theme::white, 0.28f);
}

nlohmann::json lane_target_args(std::string_view target, std::string_view key) {
  nlohmann::json args{{"target", target}};
  if (auto fx = parse_fx_param_target(key)) {
    args["plugin"] = fx->first;
    args["param"] = fx->second;
  } else if (key.starts_with("send:")) {
    args["send"] = key.substr(5);
  } else {
    args["param"] = key;
  }
  return args;
}

nlohmann::json lane_points_args(std::string_view target, std::string_view key, const std::vector<Point>& points) {
  nlohmann::json args = lane_target_args(target, key);
  args["mode"] = "all";
  args["points"] = points_to_json(points);
  return args;
}

std::optional<size_t> lane_point_hit(const std::vector<LanePointPos>& pos, float px, float py) {
  std::optional<size_t> best;
  float best_d = 7.0f;
  for (size_t i = 0; i < pos.size(); ++i) {
    const float dx = pos[i].x - px, dy = pos[i].y - py;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d <= 7.0f && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

double LaneDrag::a_time() const { return std::bit_cast<double>(a); }
void LaneDrag::set_a_time(double t) { a = std::bit_cast<uint64_t>(t); }

bool lane_draw_sample(LaneDrag& drag, double t, double v, bool integer, double pps) {
  if (!std::isfinite(t) || !std::isfinite(v)) return false;
  double pt = t, pv = v;
  if (drag.kind == LaneDragKind::draw) {
    pt = drag.a_time();
    pv = drag.b;
    if (std::abs(t - pt) * pps < 3.0) return false;
  } else if (drag.kind != LaneDragKind::draw_start) {
    return false;
  }
  const PointCurve curve = integer ? PointCurve::hold : PointCurve::linear;
  clear_lane_range(drag.edit_points, std::min(pt, t), std::max(pt, t),
                   {Point{pt, pv, curve, 0}, Point{t, v, curve, 0}});
  drag.kind = LaneDragKind::draw;
  drag.set_a_time(t);
  drag.b = v;
  return true;
}

void lane_move_point(LaneDrag& drag, double t, double v, bool keep_time) {
  const size_t i = size_t(drag.a);
  if (i >= drag.press_points.size() || !std::isfinite(t) || !std::isfinite(v)) return;
  drag.edit_points = drag.press_points;
  double time = keep_time ? drag.press_points[i].t : t;
  const double lo = i == 0 ? 0.0 : drag.press_points[i - 1].t;
  time = std::max(time, lo);
  if (i + 1 < drag.press_points.size()) time = std::min(time, drag.press_points[i + 1].t);
  drag.edit_points[i].t = time;
  drag.edit_points[i].v = v;
}

std::vector<Point> lane_click_add(std::vector<Point> points, double t, double v, bool integer) {
  if (!std::isfinite(t) || !std::isfinite(v)) return points;
  std::erase_if(points, [&](const Point& p) { return std::abs(p.t - t) <= 0.000001; });
  points.push_back(Point{t, v, integer ? PointCurve::hold : PointCurve::linear, 0});
  normalize_points(points);
  return points;
}

std::optional<std::vector<Point>> lane_remove_point(std::vector<Point> points, std::optional<size_t> index) {
  if (!index || *index >= points.size()) return std::nullopt;
  points.erase(points.begin() + std::ptrdiff_t(*index));
  return points;
}

std::optional<std::vector<Point>> lane_drag_result(const LaneDrag& drag) {
  if (drag.kind == LaneDragKind::select || drag.edit_points == drag.press_points) return std::nullopt;
  return drag.edit_points;
}

ModeLook automation_mode_look(AutomationMode mode) {
  switch (mode) {
    case AutomationMode::touch: return {"T", "touch", rgb(0x4f, 0xb3, 0xc8)};
    case AutomationMode::latch: return {"L", "latch", rgb(0xd9, 0xb8, 0x3c)};
    case AutomationMode::write: return {"W", "write", rgb(0xdc, 0x4a, 0x41)};
    default: return {"A", "read", rgb(0xe3, 0xa5, 0x45)};
  }
}

bool automation_button_lit(const Automation& a) {
  return a.mode != AutomationMode::read ||
         std::any_of(a.lanes.begin(), a.lanes.end(), [](const Lane& l) { return l.shown; });
}

namespace {
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}
}  // namespace

std::string axis_value_label(const ParamTarget& target, double value) {
  std::string s = format_automation_value(target, value);
  replace_all(s, ".0 dB", "");
  replace_all(s, " dB", "");
  replace_all(s, ".00 kHz", " kHz");
  return s;
}

std::string lane_owner_text(const ParamTarget& target) {
  if (target.group == "Track" || target.group == "Master" || target.group == "Sends") return "Mixer";
  return target.group;
}

std::string lane_display_name(const ParamTarget& target) { return target.label.empty() ? target.key : target.label; }

HeaderValue lane_header_value(const Lane& lane, const ParamTarget& target, double position) {
  if (lane.read && !lane.points.empty())
    if (std::optional<double> v = lane_value_at(lane.points, position)) return {*v, true};
  return {target.value, false};
}

ReadoutBox readout_box(float ax, float ay, float tw, float th, float lane_top, float visible_right) {
  ReadoutBox b{ax + 10, 0, tw + 12, th + 6};
  b.top = ay - b.height - 6;
  if (b.top < lane_top + 1) b.top = lane_top + 1;
  if (b.left + b.width > visible_right - 2) b.left = ax - 10 - b.width;
  return b;
}

}  // namespace vornell

namespace vornell {

LaneClipboard copy_lane_range(const std::vector<Point>& points, double s, double e) {
  LaneClipboard c;
  if (e < s) std::swap(s, e);
  c.length = e - s;
  if (std::optional<double> v = lane_value_at(points, s)) c.points.push_back(Point{0, *v, PointCurve::linear, 0});
  for (const Point& p : points)
    if (p.t > s + 1e-6 && p.t < e - 1e-6) c.points.push_back(Point{p.t - s, p.v, p.curve, p.bend});
  if (std::optional<double> v = lane_value_at(points, e)) c.points.push_back(Point{e - s, *v, PointCurve::linear, 0});
  return c;
}

std::vector<Point> paste_lane_clipboard(std::vector<Point> points, const LaneClipboard& clip,
                                        const ParamTarget& target, double time) {
  std::vector<Point> fresh;
  fresh.reserve(clip.points.size());
  for (const Point& p : clip.points) {
    double v = std::clamp(p.v, std::min(target.min, target.max), std::max(target.min, target.max));
    if (target.stepped) v = std::round(v);
    fresh.push_back(Point{time + p.t, v, p.curve, p.bend});
  }
  clear_lane_range(points, time, time + clip.length, fresh);
  return points;
}

std::string copied_points_notice(size_t count) { return "Copied " + std::to_string(count) + " automation points"; }

}  // namespace vornell

namespace vornell {

void lane_shift_range(LaneDrag& drag, const ParamTarget& target, double t0, double t1, float dy, float h,
                      double pps) {
  if (t1 < t0) std::swap(t0, t1);
  if (!(h > 0) || !std::isfinite(dy)) return;
  const double o = -double(dy) / h;
  const double r = std::min((t1 - t0) * 0.25, pps > 0 ? 4.0 / pps : 0.0);
  auto w = [&](double t) { return lane_value_at(drag.press_points, t).value_or(target.value); };
  auto shifted = [&](double v) {
    return automation_unit_to_value(target, std::clamp(automation_value_to_unit(target, v) + o, 0.0, 1.0));
  };
  const double ta = std::max(t0 - r, 0.0);
  std::vector<Point> fresh{Point{ta, w(ta), PointCurve::linear, 0}, Point{t0, shifted(w(t0)), PointCurve::linear, 0}};
  shift_points_in_range(fresh, drag.press_points, t0, t1, target, o);
  fresh.push_back(Point{t1, shifted(w(t1)), PointCurve::linear, 0});
  fresh.push_back(Point{t1 + r, w(t1 + r), PointCurve::linear, 0});
  drag.edit_points = drag.press_points;
  clear_lane_range(drag.edit_points, ta, t1 + r, fresh);
}

void lane_scale_range(LaneDrag& drag, const ParamTarget& target, double t0, double t1, float dy, float h) {
  if (t1 < t0) std::swap(t0, t1);
  if (!(h > 0) || !std::isfinite(dy)) return;
  const std::vector<double> units = unit_values_in_range(drag.press_points, t0, t1, target);
  if (units.empty()) return;
  double m = 0;
  for (double u : units) m += u;
  m /= double(units.size());
  const double f = std::max(1.0 - 2.0 * dy / h, 0.0);
  drag.edit_points = drag.press_points;
  for (Point& p : drag.edit_points)
    if (t0 - 0.000001 <= p.t && p.t <= t1 + 0.000001)
      p.v = automation_unit_to_value(target,
                                     std::clamp((automation_value_to_unit(target, p.v) - m) * f + m, 0.0, 1.0));
}

void lane_bend(LaneDrag& drag, float dy, float h) {
  const size_t a = size_t(drag.a);
  if (a + 1 >= drag.press_points.size() || !(h > 0) || !std::isfinite(dy)) return;
  const double s = drag.press_points[a].v < drag.press_points[a + 1].v ? -1.0 : 1.0;
  drag.edit_points = drag.press_points;
  drag.edit_points[a].bend = std::clamp(drag.b - s * dy / h * 2.5, -1.0, 1.0);
}

std::string lane_bend_text(double bend) {
  char buf[32];
  // Rounded first, so that no "-0" is shown.
  std::snprintf(buf, sizeof buf, "curve %+.0f %%", std::round(-100.0 * bend) + 0.0);
  return buf;
}

std::optional<size_t> lane_bendable_segment(const std::vector<Point>& points, double t, float curve_y, float py,
                                            float width) {
  std::optional<size_t> i;
  for (size_t k = 0; k < points.size() && points[k].t <= t; ++k) i = k;
  if (!i || *i + 1 >= points.size()) return std::nullopt;
  const Point &p = points[*i], &q = points[*i + 1];
  if (p.curve != PointCurve::linear || std::abs(q.v - p.v) <= 1e-9) return std::nullopt;
  if (std::abs(curve_y - py) > 5 || width <= 16) return std::nullopt;
  return i;
}

}  // namespace vornell
