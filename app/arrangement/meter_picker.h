#pragma once
// The meter picker's rows as plain functions: the "APPLY FROM" chips and the
// custom meter typed as text.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

// Chip widths: the label's width plus 16, 3 px apart, 20 px tall.
struct ApplyFromChip {
  float x0, x1;
  bool selected;
};
std::vector<ApplyFromChip> apply_from_chips(const std::vector<float>& label_widths, size_t current, float left);

// What applying the custom text does: nothing (blank), the `meter_set`
// arguments, or the sentence to show in the picker.
struct CustomMeterOutcome {
  enum Kind { nothing, send, refuse } kind = nothing;
  nlohmann::json args;
  std::string error;
};
CustomMeterOutcome apply_custom_meter(const std::string& text, int64_t bar);

}  // namespace vornell

namespace vornell {

struct MeterPickerOption {
  uint64_t bar = 1;  // from 1
  std::string label;
};

// The twelve common meters, in the grid's order.
const std::vector<std::pair<uint32_t, uint32_t>>& common_meters();

// The transport's choices: the bar where the meter in force begins ("Whole
// song" from bar 1), and the playhead's bar when it differs.
std::vector<MeterPickerOption> transport_meter_options(uint64_t change_bar, uint64_t playhead_bar);

// The chosen option's index, held to the last option (0 without any).
size_t chosen_meter_option(size_t stored, size_t option_count);

// After a meter was applied from `bar`: the tempo lane's visibility (0
// hidden becomes 2 automatic for a change past bar 1).
uint8_t visibility_after_meter(uint8_t visibility, uint64_t bar);

// "{} meter change{} in the tempo lane"; nothing without changes.
std::optional<std::string> meter_changes_text(size_t count);

}  // namespace vornell
