#include "engine/graph/automation_listing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace vornell {

nlohmann::json rounded(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  double scale = std::pow(10.0, decimals);
  double r = std::round(value * scale) / scale;  // std::round takes halves away from zero
  if (r == 0.0) r = 0.0;                         // no negative zero in the output
  return r;
}

nlohmann::json automation_target_row(const AutomationTargetInfo& t) {
  nlohmann::json row = nlohmann::json::object();
  row["lane"] = t.lane;
  row["device"] = t.device;
  row["parameter"] = t.parameter;
  row["unit"] = t.unit;
  row["min"] = std::isfinite(t.min) ? nlohmann::json(t.min) : nlohmann::json(nullptr);
  row["max"] = std::isfinite(t.max) ? nlohmann::json(t.max) : nlohmann::json(nullptr);
  row["value"] = rounded(t.value, 3);
  row["text"] = t.text;
  return row;
}

std::vector<std::string> section_names(const std::vector<SuggestedSection>& sections) {
  std::vector<std::string> names;
  const std::size_t n = sections.size();
  if (n == 0) return names;
  double e_max = -std::numeric_limits<double>::infinity();
  std::int64_t t_max = std::numeric_limits<std::int64_t>::min();
  for (const SuggestedSection& s : sections) {
    e_max = std::max(e_max, s.energy_db);
    t_max = std::max(t_max, s.tracks_playing);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const SuggestedSection& s = sections[i];
    bool full = s.energy_db >= e_max - 2.0 && s.tracks_playing + 1 >= t_max;
    if (n == 1)
      names.push_back("Song");
    else if (i == 0 && !full)
      names.push_back("Intro");
    else if (full)
      names.push_back("Chorus");
    else if (i + 1 == n)
      names.push_back("Outro");
    else if (s.energy_db < e_max - 10.0)
      names.push_back("Break");
    else
      names.push_back("Verse");
  }
  return names;
}

nlohmann::json section_row(const SuggestedSection& s, const std::string& name) {
  nlohmann::json row = nlohmann::json::object();
  row["name"] = name;
  row["start"] = rounded(s.start, 3);
  row["end"] = rounded(s.end, 3);
  row["bar"] = s.bar;
  row["bars"] = s.bars;
  row["energy_db"] = rounded(s.energy_db, 1);
  row["tracks_playing"] = s.tracks_playing;
  return row;
}

nlohmann::json track_mode_row(const std::string& id, const std::string& name, const std::string& mode) {
  nlohmann::json row = nlohmann::json::object();
  row["target"] = id;
  row["name"] = name;
  row["mode"] = mode;
  return row;
}

std::string strip_section_number(std::string_view name) {
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto trim = [&](std::string_view v) {
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    return v;
  };
  std::string_view v = trim(name);
  while (!v.empty() && (v.back() == '#' || (v.back() >= '0' && v.back() <= '9'))) v.remove_suffix(1);
  return std::string(trim(v));
}

}  // namespace vornell
