#pragma once
// The time grid behind the clips: bar lines thinned to one per 12 px, and
// beat and step lines inside bars wide enough for 6 px between them.
#include <cstdint>
#include <vector>

#include "app/arrangement/grid.h"
#include "app/arrangement/timeline.h"
#include "panels/theme.h"

namespace vornell {

class TempoMap;

struct GridLine {
  float x = 0;
  Color color;
};

namespace grid_color {
constexpr Color bar = rgb(0x30, 0x34, 0x39);
constexpr Color beat = rgb(0x24, 0x27, 0x2b);
constexpr Color step = rgb(0x1c, 0x1e, 0x21);
}  // namespace grid_color

// The lines of the view's time range (rect.x0 .. rect.x1), in drawing order
// (a bar's step lines before its own line). At most 20,000 bars are visited.
std::vector<GridLine> lane_grid_lines(const TempoMap& map, SnapSetting setting, const TimelineView& view);

// Paints them from y0 down to yb.
void paint_lane_grid(const TempoMap& map, SnapSetting setting, const TimelineView& view, float y0, float yb);

}  // namespace vornell
