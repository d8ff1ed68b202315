#pragma once
// The meter picker's rows as plain functions: the "APPLY FROM" chips and the
// custom meter typed as text.
#include <nlohmann/json.hpp>

#include <string>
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
