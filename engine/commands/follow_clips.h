#pragma once
// Keeps automation in step with an edit: carries lane points along with clips
// that moved (when the project asks for it).
#include <vector>

namespace vornell {

class Engine;
struct Project;
struct Point;

// Runs inside every changing edit, after the change test and before the
// routing check and the undo push.
void follow_clips_automation(Engine& engine, Project& live, const Project& before);

// Moves the points in [old_start, old_end] by shift, replacing the points
// under the new place; times clamp at 0.
void shift_lane_range(std::vector<Point>& points, double old_start, double old_end, double shift);

}  // namespace vornell
