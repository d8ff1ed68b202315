#include "app/arrangement/meter_picker.h"

#include <cctype>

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
  size_t a = 0, b = text.size();
  while (a < b && std::isspace((unsigned char)text[a])) ++a;
  while (b > a && std::isspace((unsigned char)text[b - 1])) --b;
  CustomMeterOutcome out;
  if (a == b) return out;
  Result<std::pair<uint32_t, uint32_t>> sig = parse_meter(nlohmann::json(text.substr(a, b - a)));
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
