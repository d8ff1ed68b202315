#include "app/arrangement/meter_picker.h"

#include <algorithm>

#include "app/assist_text.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {

std::vector<ApplyFromChip> apply_from_chips(const std::vector<float>& widths, size_t current, float left) {
  std::vector<ApplyFromChip> out;
  float x = left;
  for (size_t i = 0; i < widths.size(); ++i) {
    out.push_back({x, x + widths[i] + 16, i == current});
    x += widths[i] + 16 + 3;
  }
  return out;
}

CustomMeterOutcome apply_custom_meter(const std::string& text, int64_t bar) {
  const std::string trimmed(trim_unicode(text));
  CustomMeterOutcome out;
  if (trimmed.empty()) return out;
  Result<std::pair<uint32_t, uint32_t>> sig = parse_meter(nlohmann::json(trimmed));
  if (!sig.ok()) {
    out.kind = CustomMeterOutcome::refuse;
    out.error = sig.error();
    return out;
  }
  out.kind = CustomMeterOutcome::send;
  out.args = {{"bar", bar}, {"sig", {sig->first, sig->second}}};
  return out;
}

}  // namespace vornell

namespace vornell {

const std::vector<std::pair<uint32_t, uint32_t>>& common_meters() {
  static const std::vector<std::pair<uint32_t, uint32_t>> kMeters{{4, 4}, {3, 4}, {2, 4}, {5, 4}, {6, 8}, {7, 8},
                                                                  {9, 8}, {12, 8}, {5, 8}, {6, 4}, {7, 4}, {3, 8}};
  return kMeters;
}

std::vector<MeterPickerOption> transport_meter_options(uint64_t b, uint64_t playhead_bar) {
  std::vector<MeterPickerOption> out{{b, b >= 2 ? "Bar " + std::to_string(b) + " on" : "Whole song"}};
  if (playhead_bar != b) out.push_back({playhead_bar, "New change at bar " + std::to_string(playhead_bar)});
  return out;
}

size_t chosen_meter_option(size_t stored, size_t count) { return count == 0 ? 0 : std::min(stored, count - 1); }

uint8_t visibility_after_meter(uint8_t visibility, uint64_t bar) { return bar > 1 && visibility == 0 ? 2 : visibility; }

std::optional<std::string> meter_changes_text(size_t count) {
  if (count == 0) return std::nullopt;
  return std::to_string(count) + " meter change" + (count == 1 ? "" : "s") + " in the tempo lane";
}

}  // namespace vornell
