#pragma once
// Small helpers of the rows and the automation lanes inside them: section
// classes of marker names, range edits of a lane's points, the points as
// the "automation_set" argument, and the pretend pointer of capture runs.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

struct ParamTarget;

enum class SectionClass : uint8_t { verse = 0, chorus = 1, bridge = 2, build = 3, other = 4, intro_outro = 5 };

// Trimmed, trailing digits dropped, trimmed again and lower-cased, then
// matched exactly: "Chorus 2" is a chorus, "Intro A" is other.
SectionClass section_class_of_name(std::string_view name);
Color section_class_color(SectionClass c);

// Points strictly inside start .. end (1 us margin) with their 0..1
// position moved by delta, appended to `out`.
void shift_points_in_range(std::vector<Point>& out, const std::vector<Point>& points, double start, double end,
                           const ParamTarget& target, double delta);
// 0..1 positions of the points in start .. end, ends included (1 us margin).
std::vector<double> unit_values_in_range(const std::vector<Point>& points, double start, double end,
                                         const ParamTarget& target);

// [{time, value, curve, bend}] with time to 5 and bend to 3 decimals.
nlohmann::json points_to_json(const std::vector<Point>& points);

// VORNELL_AUTO_HOVER as "x, y", read at every call; none when unset or malformed.
std::optional<std::pair<float, float>> auto_hover_override();
// The same rule on a given text.
std::optional<std::pair<float, float>> parse_auto_hover(std::string_view text);

}  // namespace vornell
