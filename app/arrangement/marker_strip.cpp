#include "app/arrangement/marker_strip.h"

#include <algorithm>
#include <cmath>

#include "app/arrangement/timeline.h"
#include "app/arrangement/track_rows.h"
#include "app/assist_text.h"

namespace vornell {

std::vector<Section> marker_sections(const Project& project, std::optional<std::string_view> drag_id,
                                     double drag_time) {
  std::vector<Section> out;
  out.reserve(project.markers.size());
  for (const Marker& m : project.markers)
    out.push_back({&m, drag_id && m.id == *drag_id ? drag_time : m.time, 0});
  if (drag_id)
    std::stable_sort(out.begin(), out.end(), [](const Section& a, const Section& b) { return a.time < b.time; });
  const double clips_end = latest_clip_end(project);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].marker->length > 0) out[i].end = out[i].time + out[i].marker->length;
    else if (i + 1 < out.size()) out[i].end = out[i + 1].time;
    else out[i].end = std::max(out[i].time, clips_end);
  }
  return out;
}

Color section_color(const Marker& m) {
  if (!m.color.empty()) return color_from_hex(m.color);
  return section_class_color(section_class_of_name(m.name));
}

Color section_band_color(Color c) { return mix_color(rgb(25, 27, 30), c, 0.26f); }
Color section_label_color(Color c) { return mix_color(c, theme::white, 0.62f); }

float section_label_estimate(std::string_view name) {
  size_t n = 0;
  for (unsigned char c : name)
    if ((c & 0xC0) != 0x80) ++n;
  return float(n) * 6.4f + 16.0f;
}

float section_handle_width(std::string_view name, float x0, float band_right) {
  return std::clamp(section_label_estimate(name), 26.0f, std::max(band_right - x0, 26.0f));
}

float section_band_right(float x0, float x1) { return x1 - 1 > x0 + 2 ? x1 - 1 : x0 + 2; }

namespace {
const Marker* find_marker(const Project& p, std::string_view id) {
  for (const Marker& m : p.markers)
    if (m.id == id) return &m;
  return nullptr;
}
}  // namespace

std::optional<nlohmann::json> marker_drag_end(const Project& project, std::string_view id, double t) {
  const Marker* m = find_marker(project, id);
  if (!m || !std::isfinite(t) || std::abs(m->time - t) <= 1e-6) return std::nullopt;
  return nlohmann::json{{"marker", id}, {"time", std::round(std::max(t, 0.0) * 100000) / 100000}};
}

std::optional<nlohmann::json> marker_rename_end(const Project& project, std::string_view id, std::string_view text) {
  const Marker* m = find_marker(project, id);
  const std::string name(trim_unicode(text));
  if (!m || name.empty() || name == m->name) return std::nullopt;
  return nlohmann::json{{"marker", id}, {"name", name}};
}

nlohmann::json marker_add_args(const Project& project, double time) {
  return {{"name", "Section " + std::to_string(project.markers.size() + 1)}, {"time", std::max(time, 0.0)}};
}

}  // namespace vornell
