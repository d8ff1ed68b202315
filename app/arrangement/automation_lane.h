#pragma once
// Automation lanes under the tracks as plain functions: the vertical mapping
// of a lane, its colours, hit tests, the point edits of each gesture, the
// arguments of the one command that writes a lane, and the lane headers'
// texts. The painter in the arrangement draws what these return.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/automation/targets.h"
#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

constexpr float kAutomationLaneHeight = 60;

// The usable band of a lane: top + 8 .. bottom − 8.
struct LaneBand {
  float top = 0, bottom = 0;
  float height() const;
};
LaneBand lane_band(float lane_top, float lane_bottom);
float lane_value_to_y(const ParamTarget& target, const LaneBand& band, double value);
double lane_y_to_value(const ParamTarget& target, const LaneBand& band, float y);

// A target whose range is reversed or not a number cannot be mapped.
bool mappable_target(const ParamTarget& target);

Color lane_color(Color track, bool read, bool master);

// `target` always, then the parameter's own keys: plugin and param for a
// device parameter, send for a send level, else param.
nlohmann::json lane_target_args(std::string_view target, std::string_view key);
// The `automation_set` arguments that replace a whole lane.
nlohmann::json lane_points_args(std::string_view target, std::string_view key, const std::vector<Point>& points);

// Hit tests over the displayed points' screen positions.
struct LanePointPos {
  float x, y;
};
std::optional<size_t> lane_point_hit(const std::vector<LanePointPos>& pos, float px, float py);

enum class LaneDragKind : uint8_t { draw_start = 0, draw = 1, move_point = 2, bend = 3, select = 4, shift_range = 5,
                                    scale_range = 6 };

struct LaneDrag {
  LaneDragKind kind = LaneDragKind::select;
  uint64_t a = 0;  // an index, or the bits of a time
  double b = 0;    // a bend or a value
  std::string target, key;
  std::vector<Point> press_points, edit_points;
  float press_x = 0, press_y = 0;

  double a_time() const;
  void set_a_time(double t);
  bool belongs_to(std::string_view t, std::string_view k) const { return target == t && key == k; }
};

// A pencil sample at (t, v); `pps` to skip samples closer than 3 px.
// Returns whether the sample was taken.
bool lane_draw_sample(LaneDrag& drag, double t, double v, bool integer, double pps);
// A point moved to (t, v), held between its neighbours; `keep_time` keeps its time.
void lane_move_point(LaneDrag& drag, double t, double v, bool keep_time);
// A click at (t, v): the new point replaces any within 1e-6 s.
std::vector<Point> lane_click_add(std::vector<Point> points, double t, double v, bool integer);
// A double-click removes the point hit; nothing when the index is past the end.
std::optional<std::vector<Point>> lane_remove_point(std::vector<Point> points, std::optional<size_t> index);

// What a finished drag sends: the edited points when they differ.
std::optional<std::vector<Point>> lane_drag_result(const LaneDrag& drag);

// --- lane headers ---
struct ModeLook {
  const char* letter;
  const char* name;
  Color color;
};
ModeLook automation_mode_look(AutomationMode mode);
// Lit when the mode is not read or a lane is shown.
bool automation_button_lit(const Automation& automation);
std::string axis_value_label(const ParamTarget& target, double value);
// "Mixer" for the mixer's own groups, else the device's name.
std::string lane_owner_text(const ParamTarget& target);
std::string lane_display_name(const ParamTarget& target);
// The value a header shows: the lane at the playhead when it plays and has
// points, else the control's own value; `from_lane` tells which.
struct HeaderValue {
  double value;
  bool from_lane;
};
HeaderValue lane_header_value(const Lane& lane, const ParamTarget& target, double position);

// The readout box's top-left for an anchor, a text size and the lane.
struct ReadoutBox {
  float left, top, width, height;
};
ReadoutBox readout_box(float anchor_x, float anchor_y, float text_w, float text_h, float lane_top,
                       float visible_right);

}  // namespace vornell

namespace vornell {

// Copied automation: points with times from the copied range's start.
struct LaneClipboard {
  std::vector<Point> points;
  double length = 0;
};
// The range S..E of a lane: its value at S (at 0), the points strictly
// inside (relative times), its value at E (at E − S).
LaneClipboard copy_lane_range(const std::vector<Point>& points, double s, double e);
// The clipboard pasted at `time` over the lane's points: values held to the
// parameter's range (whole for switches), the range time .. time + length
// replaced.
std::vector<Point> paste_lane_clipboard(std::vector<Point> points, const LaneClipboard& clip,
                                        const ParamTarget& target, double time);
std::string copied_points_notice(size_t count);

}  // namespace vornell

namespace vornell {

// Range drags over a selection t0..t1 (any order), dy pixels from the press
// in a band of height h:
// shift moves the range's values by −dy / h of the range, with ramps of a
// quarter of the range (at most 4 px) outside both ends;
void lane_shift_range(LaneDrag& drag, const ParamTarget& target, double t0, double t1, float dy, float h, double pps);
// scale spreads (up) or flattens (down) the range's values about their mean.
void lane_scale_range(LaneDrag& drag, const ParamTarget& target, double t0, double t1, float dy, float h);
// bend of the segment after point `a`, from its bend at the press.
void lane_bend(LaneDrag& drag, float dy, float h);
// "curve {:+.0} %" of a bend (a bend of -0.25 reads curve +25 %).
std::string lane_bend_text(double bend);
// The segment i → i + 1 under a pointer time is bendable: linear, not flat,
// the curve within 5 px of the pointer and wider than 16 px.
std::optional<size_t> lane_bendable_segment(const std::vector<Point>& points, double t, float curve_y, float py,
                                            float segment_width_px);

}  // namespace vornell
