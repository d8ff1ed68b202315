// The automation commands: points, ramps, offsets, clearing, lane switches,
// modes and the listing of automatable controls.
#include "engine/automation/commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"
#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/graph/automation_listing.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/time_args.h"

namespace vornell {

using nlohmann::json;
using Range = std::optional<std::pair<double, double>>;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lock, keep the old project, edit in place, then the shared tail: an error
// puts the old project back, an unchanged project makes no undo step.
CommandResult write_frame(Engine& engine, const std::function<CommandResult(EngineState&)>& edit) {
  EngineLock lock = lock_project(engine);
  Project snapshot = lock->project.clone();
  CommandResult value = edit(*lock);
  return finish_edit(engine, *lock, std::move(snapshot), std::move(value));
}

Result<AutomationTarget> target_with_volume(const EngineState& state, const json& args) {
  auto t = automation_target_of(state, args, true);
  if (!t.ok()) return fail(t.error());
  return std::move(**t);
}

Result<Point> read_point(const Project& project, const json& item, const ParamTarget& param) {
  if (!item.is_object() || !item.contains("time")) return fail("a point needs 'time'");
  Result<double> t = time_value(project, item["time"]);
  if (!t.ok()) return fail(t.error());
  Point p;
  p.t = *t;
  auto v = item.find("value");
  if (v != item.end() && v->is_number())
    p.v = v->get<double>();
  else if (v != item.end() && v->is_boolean())
    p.v = v->get<bool>() ? 1.0 : 0.0;
  else
    return fail("a point needs a number 'value'");
  p.curve = param.stepped ? PointCurve::hold : PointCurve::linear;
  auto c = item.find("curve");
  if (c != item.end() && c->is_string()) {
    const std::string& text = c->get_ref<const std::string&>();
    if (text == "hold" || text == "step")
      p.curve = PointCurve::hold;
    else if (text == "linear")
      p.curve = PointCurve::linear;
    else
      return fail("unknown curve '" + text + "' \u2014 use linear or hold");
  }
  p.v = param.clamp(p.v);
  auto b = item.find("bend");
  p.bend = b != item.end() && b->is_number() ? std::clamp(b->get<double>(), -1.0, 1.0) : 0.0;
  if (std::isnan(p.bend)) p.bend = 0.0;
  return p;
}

void take_index(Lane& lane, const ParamTarget& param) {
  if (!lane.index) lane.index = param.index;
}

CommandResult automation_set(Engine& engine, const json& args) {
  return write_frame(engine, [&](EngineState& state) -> CommandResult {
    Project& project = state.project;
    auto at = target_with_volume(state, args);
    if (!at.ok()) return fail(at.error());
    const ParamTarget& param = at->param;
    if (!args.contains("points") || !args["points"].is_array()) return fail("missing 'points' (a list of { time, value })");
    const json& items = args["points"];
    std::vector<Point> fresh;
    for (const json& item : items) {
      Result<Point> p = read_point(project, item, param);
      if (!p.ok()) return fail(p.error());
      fresh.push_back(*p);
    }
    std::stable_sort(fresh.begin(), fresh.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
    Automation* automation = automation_of(project, at->target);
    const Lane* existing = automation ? find_lane(*automation, param.key) : nullptr;
    if ((!existing || existing->points.empty()) && param.stepped && !fresh.empty() && fresh.front().t > 1e-6 &&
        std::fabs(fresh.front().v - param.value) > 1e-9)
      fresh.insert(fresh.begin(), Point{0.0, param.value, PointCurve::hold, 0.0});
    Result<Range> range = time_range_args(project, args);
    if (!range.ok()) return fail(range.error());
    std::string mode = arg_str_opt(args, "mode").value_or("replace");
    if (!automation) return fail("no such target");
    Lane& lane = lane_for_param(*automation, param.key);
    if (mode == "replace") {
      if (*range)
        clear_lane_range(lane.points, (*range)->first, (*range)->second, fresh);
      else if (!fresh.empty())
        clear_lane_range(lane.points, fresh.front().t, fresh.back().t, fresh);
    } else if (mode == "merge") {
      for (const Point& p : fresh)
        lane.points.erase(std::remove_if(lane.points.begin(), lane.points.end(),
                                         [&](const Point& q) { return std::fabs(q.t - p.t) <= 1e-6; }),
                          lane.points.end());
      lane.points.insert(lane.points.end(), fresh.begin(), fresh.end());
      normalize_points(lane.points);
    } else if (mode == "all") {
      lane.points = fresh;
      normalize_points(lane.points);
    } else {
      return fail("unknown mode '" + mode + "' \u2014 use replace, merge or all");
    }
    take_index(lane, param);
    if (auto read = arg_bool(args, "read")) lane.read = *read;
    Range shown;
    if (!fresh.empty()) shown = std::make_pair(std::max(fresh.front().t - 1.0, 0.0), fresh.back().t + 1.0);
    json out = lane_summary(project, at->target, at->name, lane, &param, shown, items.size() <= 64);
    drop_empty_lanes(*automation);
    return out;
  });
}

json listing(const Project& project, const std::vector<std::pair<std::string, std::string>>& targets, Range range) {
  json list = json::array();
  for (const auto& [id, name] : targets) {
    const Automation* automation = automation_of(project, id);
    if (!automation) continue;
    bool any = std::any_of(automation->lanes.begin(), automation->lanes.end(),
                           [](const Lane& l) { return !l.points.empty(); });
    if (!any && automation->mode == AutomationMode::read && targets.size() > 1) continue;
    bool points = targets.size() == 1 && automation->lanes.size() < 7;
    json lanes = json::array();
    for (const Lane& lane : automation->lanes) {
      if (lane.points.empty()) continue;
      auto param = resolve_param_target(project, id, lane.param);
      lanes.push_back(lane_summary(project, id, name, lane, param ? &*param : nullptr, range, points));
    }
    list.push_back({{"target", id}, {"target_name", name}, {"mode", mode_name(automation->mode)}, {"lanes", lanes}});
  }
  return {{"automation", list},
          {"follow_clips", project.automation_follows_clips},
          {"markers", project.markers.size()}};
}

CommandResult automation_get(Engine& engine, const json& args) {
  EngineLock lock = lock_project(engine);
  const EngineState& state = *lock;
  const Project& project = state.project;
  std::vector<std::pair<std::string, std::string>> targets;
  const bool everything = !args.is_object() || !args.contains("target") || !args["target"].is_string() ||
                          lower(args["target"].get<std::string>()) == "all";
  if (everything) {
    targets.emplace_back("master", "Master");
    for (const Track& t : project.tracks) targets.emplace_back(t.id, t.name);
  } else {
    auto one = resolve_track_or_master(project, args["target"].get<std::string>());
    if (!one.ok()) return fail(one.error());
    targets.push_back(*one);
  }
  Result<Range> range = time_range_args(project, args);
  if (!range.ok()) return fail(range.error());
  if (!args.is_object() || !args.contains("target") ||
      (args["target"].is_string() && lower(args["target"].get<std::string>()) == "all"))
    return listing(project, targets, *range);
  auto at = automation_target_of(state, args, false);
  if (!at.ok()) return fail(at.error());
  if (!*at) return listing(project, targets, *range);
  const AutomationTarget& target = **at;
  const Automation* automation = automation_of(project, target.target);
  Lane placeholder;
  placeholder.param = target.param.key;
  const Lane* found = automation ? find_lane(*automation, target.param.key) : nullptr;
  const Lane& lane = found ? *found : placeholder;
  json out = lane_summary(project, target.target, target.name, lane, &target.param, *range, true);
  out["mode"] = automation ? mode_name(automation->mode) : "read";
  if (lane.points.empty())
    out["note"] = "no automation: the parameter stays at " + format_automation_value(target.param, target.param.value);
  Result<std::optional<double>> when = arg_time_opt(project, args, "at");
  if (!when.ok()) return fail(when.error());
  if (*when) {
    double v = lane.read && !lane.points.empty() ? *lane_value_at(lane.points, **when) : target.param.value;
    out["value_at"] = {{"time", rounded(**when, 3)},
                       {"value", rounded(v, 3)},
                       {"text", format_automation_value(target.param, v)}};
  }
  return out;
}

// Clears one lane with points; returns the points it lost.
std::size_t clear_one(Lane& lane, Range range) {
  std::size_t before = lane.points.size();
  if (range) {
    auto [s, e] = *range;
    double vs = *lane_value_at(lane.points, s), ve = *lane_value_at(lane.points, e);
    bool outside = std::any_of(lane.points.begin(), lane.points.end(),
                               [&](const Point& p) { return p.t < s - 1e-6 || p.t > e + 1e-6; });
    if (outside)
      clear_lane_range(lane.points, s, e, {Point{s, vs, PointCurve::linear, 0.0}, Point{e, ve, PointCurve::linear, 0.0}});
    else
      clear_lane_range(lane.points, s, e);
  } else {
    lane.points.clear();
  }
  return lane.points.size() < before ? before - lane.points.size() : 0;
}

CommandResult automation_clear(Engine& engine, const json& args) {
  return write_frame(engine, [&](EngineState& state) -> CommandResult {
    Project& project = state.project;
    if (!args.is_object() || !args.contains("target") || !args["target"].is_string()) return fail("missing 'target'");
    Result<Range> range = time_range_args(project, args);
    if (!range.ok()) return fail(range.error());
    const std::string text = args["target"].get<std::string>();
    std::vector<std::string> targets;
    if (lower(text) == "all") {
      targets.push_back("master");
      for (const Track& t : project.tracks) targets.push_back(t.id);
    } else if (arg_bool(args, "all").value_or(false)) {
      auto one = resolve_track_or_master(project, text);
      if (!one.ok()) return fail(one.error());
      targets.push_back(one->first);
    } else {
      auto at = target_with_volume(state, args);
      if (!at.ok()) return fail(at.error());
      Automation* automation = automation_of(project, at->target);
      if (!automation) return fail("no such target");
      Lane* lane = find_lane(*automation, at->param.key);
      if (!lane || lane->points.empty()) return fail(at->param.label + " on " + at->name + " has no automation");
      std::size_t removed = clear_one(*lane, *range);
      drop_empty_lanes(*automation);
      return json{{"lanes", 1}, {"points_removed", removed}};
    }
    std::size_t lanes = 0, removed = 0;
    for (const std::string& id : targets) {
      Automation* automation = automation_of(project, id);
      if (!automation) continue;
      for (Lane& lane : automation->lanes.edit()) {
        if (lane.points.empty()) continue;
        ++lanes;
        removed += clear_one(lane, *range);
      }
      drop_empty_lanes(*automation);
    }
    return json{{"lanes", lanes}, {"points_removed", removed}};
  });
}

CommandResult automation_ramp(Engine& engine, const json& args) {
  return write_frame(engine, [&](EngineState& state) -> CommandResult {
    Project& project = state.project;
    auto at = target_with_volume(state, args);
    if (!at.ok()) return fail(at.error());
    const ParamTarget& param = at->param;
    Result<Range> range = time_range_args(project, args);
    if (!range.ok()) return fail(range.error());
    if (!*range) return fail("when? Give start and end, or a section");
    auto [start, end] = **range;
    if (end - start < 0.0001) return fail("the ramp needs an end after its start");
    std::optional<double> to = args.contains("to") && args["to"].is_number() ? std::optional(args["to"].get<double>())
                                                                             : std::nullopt;
    if (!to) return fail("missing number 'to'");
    double to_v = param.clamp(*to);
    std::optional<double> from;
    if (args.contains("from") && args["from"].is_number()) from = param.clamp(args["from"].get<double>());
    Automation* automation = automation_of(project, at->target);
    double bend = 0.0;
    bool hold = false;
    if (auto curve = arg_str_opt(args, "curve")) {
      if (*curve == "linear")
        bend = 0.0;
      else if (*curve == "exp")
        bend = 0.5;
      else if (*curve == "log")
        bend = -0.5;
      else if (*curve == "hold")
        hold = true;
      else
        return fail("unknown curve '" + *curve + "' \u2014 use linear, exp, log or hold");
    } else if (param.unit == "dB" && param.min <= -60.0) {
      double f = param.value;
      if (from) {
        f = *from;
      } else if (automation) {
        if (const Lane* lane = find_lane(*automation, param.key))
          if (!lane->points.empty()) f = *lane_value_at(lane->points, start);
      }
      if (to_v <= param.min + 1e-6 && f > param.min + 6.0)
        bend = 0.5;
      else if (f <= param.min + 1e-6 && to_v > param.min + 6.0)
        bend = -0.5;
    }
    if (args.contains("bend") && args["bend"].is_number() && !std::isnan(args["bend"].get<double>()))
      bend = std::clamp(args["bend"].get<double>(), -1.0, 1.0);
    if (!automation) return fail("no such target");
    Lane& lane = lane_for_param(*automation, param.key);
    write_ramp(lane.points, start, end, from, to_v, hold || param.stepped, bend, param.value);
    take_index(lane, param);
    lane.read = true;
    return lane_summary(project, at->target, at->name, lane, &param,
                        std::make_pair(std::max(start - 1.0, 0.0), end + 1.0), true);
  });
}

CommandResult automation_offset(Engine& engine, const json& args) {
  return write_frame(engine, [&](EngineState& state) -> CommandResult {
    Project& project = state.project;
    auto at = target_with_volume(state, args);
    if (!at.ok()) return fail(at.error());
    const ParamTarget& param = at->param;
    if (param.stepped) return fail(param.label + " is a switch \u2014 set it with automation_set (points with value 0 or 1)");
    Result<Range> range = time_range_args(project, args);
    if (!range.ok()) return fail(range.error());
    if (!*range) return fail("where? Give start and end, or a section");
    auto [start, end] = **range;
    if (end - start < 0.0001) return fail("the range needs an end after its start");
    if (!args.contains("delta") || !args["delta"].is_number()) return fail("missing number 'delta'");
    double delta = args["delta"].get<double>();
    double ramp = 0.08;
    auto r = args.find("ramp");
    if (r != args.end() && !r->is_null()) {
      if (r->is_number()) {
        ramp = std::max(r->get<double>(), 0.0);
      } else if (r->is_string()) {
        Result<double> len = parse_length(project, r->get<std::string>(), 0.0);
        if (!len.ok()) return fail(len.error());
        ramp = std::fabs(*len);
      } else {
        return fail("'ramp' is a length: seconds, or \"1 beat\"");
      }
    }
    Automation* automation = automation_of(project, at->target);
    if (!automation) return fail("no such target");
    Lane& lane = lane_for_param(*automation, param.key);
    write_offset(lane.points, start, end, delta, ramp, param.value, param.min, param.max);
    take_index(lane, param);
    lane.read = true;
    json out = lane_summary(project, at->target, at->name, lane, &param,
                            std::make_pair(std::max(start - ramp - 1.0, 0.0), end + ramp + 1.0), true);
    bool edge = std::any_of(lane.points.begin(), lane.points.end(), [&](const Point& p) {
      return p.t >= start && p.t <= end && (p.v <= param.min + 1e-9 || p.v >= param.max - 1e-9);
    });
    if (edge)
      out["warning"] = "part of the range reached the end of the parameter's range (" +
                       format_automation_value(param, param.min) + " \u2026 " +
                       format_automation_value(param, param.max) + ")";
    return out;
  });
}

CommandResult automation_lane(Engine& engine, const json& args) {
  return write_frame(engine, [&](EngineState& state) -> CommandResult {
    Project& project = state.project;
    if (!args.is_object() || !args.contains("target") || !args["target"].is_string()) return fail("missing 'target'");
    if (arg_bool(args, "show_automated").value_or(false)) {
      auto one = resolve_track_or_master(project, args["target"].get<std::string>());
      if (!one.ok()) return fail(one.error());
      Automation* automation = automation_of(project, one->first);
      if (!automation) return fail("no such target");
      std::size_t shown = 0;
      for (Lane& lane : automation->lanes.edit())
        if (!lane.points.empty()) {
          lane.shown = true;
          ++shown;
        }
      return json{{"shown", shown}};
    }
    auto at = target_with_volume(state, args);
    if (!at.ok()) return fail(at.error());
    Automation* automation = automation_of(project, at->target);
    if (!automation) return fail("no such target");
    Lane& lane = lane_for_param(*automation, at->param.key);
    take_index(lane, at->param);
    if (auto read = arg_bool(args, "read")) lane.read = *read;
    if (auto shown = arg_bool(args, "shown")) lane.shown = *shown;
    json out = {{"lane", lane.param}, {"read", lane.read}, {"shown", lane.shown}, {"points", lane.points.size()}};
    drop_empty_lanes(*automation);
    return out;
  });
}

std::optional<AutomationMode> parse_automation_mode(std::string_view text) {
  std::string l = lower(text);
  if (l == "read") return AutomationMode::read;
  if (l == "touch") return AutomationMode::touch;
  if (l == "latch") return AutomationMode::latch;
  if (l == "write") return AutomationMode::write;
  return std::nullopt;
}

CommandResult automation_mode(Engine& engine, const json& args) {
  return write_frame(engine, [&](EngineState& state) -> CommandResult {
    Project& project = state.project;
    if (args.is_object()) {
      if (auto follow = arg_bool(args, "follow_clips")) project.automation_follows_clips = *follow;
      if (auto text = arg_str_opt(args, "mode")) {
        auto mode = parse_automation_mode(*text);
        if (!mode) return fail("unknown mode '" + *text + "' \u2014 use read, touch, latch or write");
        std::vector<std::string> ids;
        auto target = arg_str_opt(args, "target");
        if (!target || lower(*target) == "all") {
          ids.push_back("master");
          for (const Track& t : project.tracks) ids.push_back(t.id);
        } else {
          auto one = resolve_track_or_master(project, *target);
          if (!one.ok()) return fail(one.error());
          ids.push_back(one->first);
        }
        for (const std::string& id : ids)
          if (Automation* a = automation_of(project, id)) a->mode = *mode;
      }
    }
    json modes = json::array();
    modes.push_back(track_mode_row("master", "Master", mode_name(project.master.automation.mode)));
    for (const Track& t : project.tracks) modes.push_back(track_mode_row(t.id, t.name, mode_name(t.automation.mode)));
    return json{{"modes", modes}, {"follow_clips", project.automation_follows_clips}};
  });
}

CommandResult automation_targets(Engine& engine, const json& args) {
  if (!args.is_object() || !args.contains("target") || !args["target"].is_string()) return fail("missing 'target'");
  bool all = args.contains("all") && args["all"].is_boolean() && args["all"].get<bool>();
  std::vector<ParamTarget> list;
  {
    EngineLock lock = lock_project(engine);
    auto listed = list_automation_targets(*lock, args["target"].get<std::string>(), all);
    if (!listed.ok()) return fail(listed.error());
    list = std::move(*listed);
  }
  json out = json::array();
  for (const ParamTarget& t : list) {
    AutomationTargetInfo info{t.key, t.group, t.label, t.unit, t.min, t.max, t.value, format_automation_value(t, t.value)};
    out.push_back(automation_target_row(info));
  }
  return out;
}

}  // namespace

json lane_summary(const Project& project, const std::string& target, const std::string& target_name, const Lane& lane,
                  const ParamTarget* param, Range range, bool include_points) {
  json out = {{"target", target},          {"target_name", target_name}, {"lane", lane.param},
              {"read", lane.read},         {"shown", lane.shown},        {"points_total", lane.points.size()}};
  if (param) {
    out["parameter"] = param->label;
    out["device"] = param->group;
    out["unit"] = param->unit;
    out["min"] = rounded(param->min, 3);
    out["max"] = rounded(param->max, 3);
    out["control_value"] = rounded(param->value, 3);
  }
  if (!lane.points.empty()) {
    out["from_time"] = rounded(lane.points.front().t, 3);
    out["to_time"] = rounded(lane.points.back().t, 3);
    double lo = lane.points.front().v, hi = lo;
    for (const Point& p : lane.points) {
      lo = std::min(lo, p.v);
      hi = std::max(hi, p.v);
    }
    out["lowest"] = rounded(lo, 3);
    out["highest"] = rounded(hi, 3);
  }
  if (include_points && param) {
    json points = json::array();
    std::size_t matched = 0;
    for (const Point& p : lane.points) {
      if (range && (p.t < range->first - 1e-6 || p.t > range->second + 1e-6)) continue;
      if (++matched <= 400) points.push_back(automation_point_json(project, *param, p));
    }
    out["points"] = points;
    if (matched > 400) out["note"] = "more than 400 points: narrow it with start/end";
    if (range) {
      auto value = [&](double t) { return lane.points.empty() ? param->value : *lane_value_at(lane.points, t); };
      out["value_at_start"] = rounded(value(range->first), 3);
      out["value_at_end"] = rounded(value(range->second), 3);
    }
  }
  return out;
}

void write_ramp(std::vector<Point>& points, double start, double end, std::optional<double> from, double to, bool hold,
                double bend, double current) {
  const std::vector<Point> old = points;
  auto old_at = [&](double x) { return old.empty() ? current : *lane_value_at(old, x); };
  double s = std::max(std::min(start, end), 0.0), e = std::max(std::max(start, end), 0.0);
  double before = old_at(s);
  double b = from.value_or(before);
  bool later = std::any_of(old.begin(), old.end(), [&](const Point& p) { return p.t > e + 1e-6; });
  double after = old_at(e);
  std::vector<Point> fresh;
  if (std::fabs(b - before) > 1e-9) fresh.push_back({s, before, PointCurve::linear, 0.0});
  fresh.push_back({s, b, hold ? PointCurve::hold : PointCurve::linear, hold ? 0.0 : bend});
  fresh.push_back({e, to, PointCurve::linear, 0.0});
  if (later && std::fabs(after - to) > 1e-9) fresh.push_back({e, after, PointCurve::linear, 0.0});
  clear_lane_range(points, s, e, fresh);
}

void write_offset(std::vector<Point>& points, double start, double end, double delta, double ramp, double current,
                  double min, double max) {
  const std::vector<Point> old = points;
  auto old_at = [&](double x) { return old.empty() ? current : *lane_value_at(old, x); };
  auto clamp = [&](double x) { return std::min(max, std::max(min, x)); };
  double s = std::max(std::min(start, end), 0.0), e = std::max(std::max(start, end), 0.0);
  double R = std::min(std::max(ramp, 0.0), std::max((e - s) * 0.5, 0.001));
  double E = std::max(s - R, 0.0);
  std::vector<Point> fresh;
  fresh.push_back({E, old_at(E), PointCurve::linear, 0.0});
  if (E < s - 1e-6)
    fresh.push_back({s, clamp(old_at(s) + delta), PointCurve::linear, 0.0});
  else
    fresh.front().v = clamp(old_at(E) + delta);
  for (const Point& p : old)
    if (p.t > s + 1e-6 && p.t < e - 1e-6) fresh.push_back({p.t, clamp(p.v + delta), p.curve, p.bend});
  fresh.push_back({e, clamp(old_at(e) + delta), PointCurve::linear, 0.0});
  fresh.push_back({e + R, old_at(e + R), PointCurve::linear, 0.0});
  const Point* last_before = nullptr;
  for (const Point& p : old)
    if (p.t <= s) last_before = &p;
  if (last_before)
    for (Point& p : fresh)
      if (std::fabs(p.t - s) <= 1e-6) {
        p.curve = last_before->curve;
        break;
      }
  clear_lane_range(points, E, e + R, fresh);
}

std::optional<CommandResult> run_automation_command(Engine& engine, const std::string& name, json& args) {
  if (name == "automation_set") return automation_set(engine, args);
  if (name == "automation_get") return automation_get(engine, args);
  if (name == "automation_clear") return automation_clear(engine, args);
  if (name == "automation_ramp") return automation_ramp(engine, args);
  if (name == "automation_offset") return automation_offset(engine, args);
  if (name == "automation_lane") return automation_lane(engine, args);
  if (name == "automation_mode") return automation_mode(engine, args);
  if (name == "automation_targets") return automation_targets(engine, args);
  if (name == "marker_add" || name == "marker_set" || name == "marker_remove" || name == "marker_list")
    return marker_command(engine, name, args);
  if (name == "sections_suggest") return sections_suggest(engine, args);
  return CommandResult(fail("unknown command '" + name + "'"));
}

}  // namespace vornell
