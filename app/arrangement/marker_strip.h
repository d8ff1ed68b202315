#pragma once
// The marker strip as plain functions: sections and their ends, their
// colours, the handle and label sizes, and the commands its gestures send.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

constexpr float kMarkerStripHeight = 18;

struct Section {
  const Marker* marker;
  double time, end;
};
// The markers in project order (the dragged one at `drag_time` and sorted in,
// stable), each with its end: its length, else the next start, else the
// latest clip end (never before its own start).
std::vector<Section> marker_sections(const Project& project, std::optional<std::string_view> drag_id = std::nullopt,
                                     double drag_time = 0);

// The marker's own colour, else the colour of its name's section class.
Color section_color(const Marker& marker);
// The band: 26 % of the colour over the strip's background.
Color section_band_color(Color c);
// The name: 62 % towards white.
Color section_label_color(Color c);
float section_label_estimate(std::string_view name);
// Handle width from the section's start: the label estimate held to 26 ..
// the band's width (at least 26).
float section_handle_width(std::string_view name, float x0, float band_right);
// Band right edge: x1 − 1, or x0 + 2 for a section too narrow.
float section_band_right(float x0, float x1);

// A marker drag's end: `marker_set` with the time to 1e-5 s; nothing when
// the marker is gone or did not move.
std::optional<nlohmann::json> marker_drag_end(const Project& project, std::string_view id, double t);
// A committed rename; nothing for an empty or unchanged name.
std::optional<nlohmann::json> marker_rename_end(const Project& project, std::string_view id, std::string_view text);
// A double-click on the strip adds "Section N+1" at the time.
nlohmann::json marker_add_args(const Project& project, double time);

}  // namespace vornell
