#pragma once
// The tempo lane as plain functions: its bpm scale, the points it shows,
// what a point drag and a double-click turn into, its texts, and the meter
// flags' bar targets. The drawing in the arrangement only paints these.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

constexpr double kTempoMinBpm = 20, kTempoMaxBpm = 400;
constexpr float kTempoLaneHeight = 54;

struct TempoScale {
  double low = 105, high = 135;
};
// Padded to a quarter of the spread (at least 12), in steps of 5, never under 20.
TempoScale tempo_scale(const std::vector<TempoPoint>& points);

// Plot rows: top + 13 to bottom − 6 of the lane.
struct TempoPlot {
  float top = 0, bottom = 0;
};
TempoPlot tempo_plot(float lane_top, float lane_bottom);
float bpm_to_y(const TempoScale& s, const TempoPlot& p, double bpm);
double y_to_bpm(const TempoScale& s, const TempoPlot& p, float y);

// The bpm a pointer height gives: clamped to 20..400, then 0.5 steps (0.1
// with `fine`); nothing when the height does not make a number.
std::optional<double> bpm_from_pointer(const TempoScale& s, const TempoPlot& p, float y, bool fine);

// The project's points, or one hold point at the project's bpm at the start.
std::vector<TempoPoint> displayed_tempo_points(const Project& project);
// A map of the displayed points (the first point's bpm), the project's meter.
TempoMap preview_tempo_map(const Project& project, const std::vector<TempoPoint>& displayed);

// A point drag: index, the dragged beat and bpm, and whether it changed.
struct TempoPointDrag {
  enum State : uint8_t { unchanged = 0, changed = 1, idle = 2 };
  uint64_t index = 0;
  double beat = 0, bpm = 120;
  uint8_t state = idle;
  bool active() const { return state != idle; }
};

// The beat a dragged point may take: the first stays at 0; a later one stays
// a quarter beat inside its neighbours (after the previous one when they are
// closer than half a beat).
double clamp_drag_beat(const std::vector<TempoPoint>& project_points, uint64_t index, double beat);

// One frame of a drag: the pointer's beat and bpm (already rounded).
void update_tempo_drag(TempoPointDrag& drag, const std::vector<TempoPoint>& project_points, double beat, double bpm);

// The command a finished drag sends (and the drag goes idle): `index`, `bpm`
// and, for a later point, `qn` rounded to 1/10,000.
std::optional<nlohmann::json> finish_tempo_drag(TempoPointDrag& drag);
// The command of a double-click on empty lane.
std::optional<nlohmann::json> tempo_add_args(double beat, double bpm);

// The points of a drag in progress: the dragged one takes the drag's values.
std::vector<TempoPoint> points_during_drag(std::vector<TempoPoint> displayed, const TempoPointDrag& drag);

// Texts.
std::string tempo_summary(size_t points, size_t meter_changes);
std::string tempo_point_label(double bpm, bool ramps_and_not_last);
std::string tempo_drag_readout(const TempoMap& preview, double beat, double bpm);
std::string format_trimmed_number(double value);

// Point hit: from the last point to the first, within 8 px.
struct TempoMarker {
  float x, y;
};
std::optional<size_t> tempo_point_hit(const std::vector<TempoMarker>& markers, float px, float py);

// The curve: (x, bpm y) vertices, a step after each hold point.
std::vector<TempoMarker> tempo_curve(const std::vector<TempoPoint>& points, const std::vector<TempoMarker>& markers,
                                     float x_of_zero, float lane_left, float lane_right);

// Meter flags: the bar (from 0) a dragged flag lands on for a time on the
// preview map; never the first bar.
int64_t meter_flag_target(const TempoMap& preview, double seconds);
// `meter_set` of a dropped flag; nothing when it stays.
std::optional<nlohmann::json> meter_flag_drop(int64_t source_bar, int64_t target_bar);
std::string meter_flag_hover(uint32_t num, uint32_t den, int64_t bar_from_zero);

}  // namespace vornell
