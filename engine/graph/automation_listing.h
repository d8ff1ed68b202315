#pragma once
// The rows the automation and marker commands answer with: automatable
// targets, suggested sections (with their names) and track modes, and the
// way a section or marker name loses its number before it is looked up.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornell {

struct AutomationTargetInfo {
  std::string lane;
  std::string device;
  std::string parameter;
  std::string unit;
  double min = 0.0;
  double max = 0.0;
  double value = 0.0;
  std::string text;
};
nlohmann::json automation_target_row(const AutomationTargetInfo& target);

struct SuggestedSection {
  double start = 0.0;  // seconds
  double end = 0.0;
  std::int64_t bar = 1;  // first bar, from 1
  std::int64_t bars = 0;
  double energy_db = 0.0;
  std::int64_t tracks_playing = 0;
};
// One name per section, in time order ("Song", "Intro", "Chorus", "Outro", "Break", "Verse").
std::vector<std::string> section_names(const std::vector<SuggestedSection>& sections);
nlohmann::json section_row(const SuggestedSection& section, const std::string& name);

nlohmann::json track_mode_row(const std::string& id, const std::string& name, const std::string& mode);

// "chorus 2", "chorus #2" and "chorus2" all become "chorus".
std::string strip_section_number(std::string_view name);

// Nearest value with halves away from zero; not finite gives null.
nlohmann::json rounded(double value, int decimals);

}  // namespace vornell
