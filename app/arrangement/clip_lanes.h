#pragma once
// The lane area right of the track headers: row backgrounds, the time grid,
// every clip, and what the pointer does there turned into engine commands.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/arrangement/arrangement.h"
#include "app/arrangement/clip_drag.h"
#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

class App;

// A row's background; the selected track's row is lighter.
Color row_fill(TrackKind kind, bool selected);

// How close to a clip's edge a cut may go: max(2 px, 1 ms).
double cut_margin(double pps);
bool cut_is_valid(const Clip& clip, double t, double pps);

// An extend-click on a clip: removed when selected, else put first.
std::vector<std::string> toggle_clip_in_selection(std::vector<std::string> selected, const std::string& id);

// Where dropped audio files go: onto a track (`track` set) at `time`, or a
// new track at `time`.
struct DropTarget {
  std::optional<std::string> track;
  double time = 0;
};
// `pointer` is the drop point when known; `snap` whether snapping is on.
DropTarget drop_target(const Project& project, const RowLayout& rows, float track_h, const TimelineView& view,
                       std::optional<std::pair<float, float>> pointer, bool snap, SnapSetting setting);

// The horizontal scroll bar's extent in seconds: max(half a view past the
// last clip end, the scroll position plus a view, 1).
double scroll_extent(double latest_end, double scroll_x, double visible_seconds);

// A crossfade's length while its handle is dragged: twice the pointer's
// distance from the centre, never under a millisecond.
double crossfade_drag_length(float pointer_x, float centre_x, double pps);

// One entry of the frame's paint list.
struct LaneClip {
  Clip clip;
  size_t row = 0;
  bool moving = false;
};
// Every clip in track order, the ghost of a drag (or of a committed drag)
// last and in its target row; selected clips follow a moved ghost.
std::vector<LaneClip> lane_paint_list(const Project& project, const ClipDragState* ghost,
                                      std::span<const std::string> selected);

// The clip body's colours for a track colour.
struct ClipColors {
  Color base, body, header, outline, wave;
};
ClipColors clip_colors(const Track& track, const Clip& clip, bool selected);

void draw_clip_lanes(App& app, const ArrangeFrame& frame);

}  // namespace vornell
