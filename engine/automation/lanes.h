#pragma once
// Automation lanes: the value of a lane at a time, the hygiene every edited
// point list goes through, replacing a time range, finding or making a lane,
// and the point record the commands answer with.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/project.h"

namespace vornell {

struct ParamTarget;

// The value of a point list at a time (seconds); nothing for an empty list.
std::optional<double> lane_value_at(const std::vector<Point>& points, double time);

// Drops points that are not finite, keeps times at 0 or later and bends in
// -1..1, sorts by time (stable) and folds repeated points and triple jumps.
void normalize_points(std::vector<Point>& points);

// Removes the points in [from - 1e-6, to + 1e-6], adds `fresh` and normalizes.
void clear_lane_range(std::vector<Point>& points, double from, double to, const std::vector<Point>& fresh = {});

// The first lane with that key, appended (read on, hidden, empty) when missing.
Lane& lane_for_param(Automation& automation, std::string_view key);
// The first lane with that key, or null.
const Lane* find_lane(const Automation& automation, std::string_view key);
Lane* find_lane(Automation& automation, std::string_view key);

// Removes every lane that has no points and is not shown.
void drop_empty_lanes(Automation& automation);

// The Automation of "master" or of the track with that id; null otherwise.
const Automation* automation_of(const Project& project, std::string_view target);
Automation* automation_of(Project& project, std::string_view target);

// Replaces a target's lane points (already normalized) and shows the lane;
// a target that does not exist is left alone.
void set_lane_points(Project& project, std::string_view target, std::string_view key, std::vector<Point> points);

// What a target's playing lane dictates at a time; nothing when the lane is
// missing, switched off or empty.
std::optional<double> automated_value_at(const Project& project, std::string_view target, std::string_view key,
                                         double time);

// "bar 17" or "bar 17 beat 3.50" for a time on the project's tempo map.
std::string bar_position_text(const Project& project, double seconds);

// {time, at, value, text, curve?, bend?} of one point.
nlohmann::json automation_point_json(const Project& project, const ParamTarget& target, const Point& point);

inline const char* mode_name(AutomationMode mode) {
  switch (mode) {
    case AutomationMode::touch: return "touch";
    case AutomationMode::latch: return "latch";
    case AutomationMode::write: return "write";
    default: return "read";
  }
}

}  // namespace vornell
