#include "app/arrangement/track_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/automation/scales.h"
#include "engine/automation/targets.h"

namespace vornell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

double round_to(double x, double scale) { return std::round(x * scale) / scale; }

nlohmann::json number_or_null(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

}  // namespace

SectionClass section_class_of_name(std::string_view name) {
  std::string_view s = trim(name);
  while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.remove_suffix(1);
  s = trim(s);
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "verse") return SectionClass::verse;
  if (lower == "chorus" || lower == "drop" || lower == "hook") return SectionClass::chorus;
  if (lower == "bridge" || lower == "break" || lower == "solo") return SectionClass::bridge;
  if (lower == "build" || lower == "prechorus" || lower == "pre-chorus") return SectionClass::build;
  if (lower == "intro" || lower == "outro") return SectionClass::intro_outro;
  return SectionClass::other;
}

Color section_class_color(SectionClass c) {
  switch (c) {
    case SectionClass::verse: return rgb(0x6f, 0x8f, 0xb8);
    case SectionClass::chorus: return rgb(0xe3, 0xa5, 0x45);
    case SectionClass::bridge: return rgb(0x57, 0xb8, 0x94);
    case SectionClass::build: return rgb(0xb8, 0x7f, 0xc9);
    case SectionClass::intro_outro: return rgb(0x8d, 0x93, 0x9c);
    case SectionClass::other: break;
  }
  return rgb(0xd4, 0x6a, 0x6a);
}

void shift_points_in_range(std::vector<Point>& out, const std::vector<Point>& points, double start, double end,
                           const ParamTarget& target, double delta) {
  for (const Point& p : points) {
    if (!(start + 0.000001 < p.t && p.t < end - 0.000001)) continue;
    const double u = std::clamp(automation_value_to_unit(target, p.v) + delta, 0.0, 1.0);
    Point q = p;
    q.v = automation_unit_to_value(target, u);
    out.push_back(q);
  }
}

std::vector<double> unit_values_in_range(const std::vector<Point>& points, double start, double end,
                                         const ParamTarget& target) {
  std::vector<double> out;
  for (const Point& p : points)
    if (start - 0.000001 <= p.t && p.t <= end + 0.000001) out.push_back(automation_value_to_unit(target, p.v));
  return out;
}

nlohmann::json points_to_json(const std::vector<Point>& points) {
  nlohmann::json out = nlohmann::json::array();
  for (const Point& p : points) {
    out.push_back(nlohmann::json{{"time", number_or_null(round_to(p.t, 1e5))},
                                 {"value", number_or_null(p.v)},
                                 {"curve", p.curve == PointCurve::hold ? "hold" : "linear"},
                                 {"bend", number_or_null(round_to(p.bend, 1e3))}});
  }
  return out;
}

std::optional<std::pair<float, float>> parse_auto_hover(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view part) -> std::optional<float> {
    const std::string s(trim(part));
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
  };
  auto x = number(text.substr(0, comma));
  auto y = number(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

std::optional<std::pair<float, float>> auto_hover_override() {
  const char* v = std::getenv("VORNELL_AUTO_HOVER");
  if (!v) return std::nullopt;
  return parse_auto_hover(v);
}

}  // namespace vornell
