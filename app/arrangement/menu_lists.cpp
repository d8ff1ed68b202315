#include "app/arrangement/menu_lists.h"

namespace vornell {

std::vector<uint8_t> other_cc_numbers(const std::set<uint8_t>& numbers) {
  std::vector<uint8_t> out;
  for (uint8_t n : numbers)
    if (n != 1 && n != 2 && n != 11 && n != 64 && n != 128 && n != 129) out.push_back(n);
  return out;
}

std::vector<std::pair<std::string, double>> routes_into_param(const std::vector<ModRoute>& routes,
                                                               const std::string& param) {
  std::vector<std::pair<std::string, double>> out;
  for (const ModRoute& r : routes)
    if (r.dest == param) out.emplace_back(r.source, r.amount);
  return out;
}

std::vector<float> tool_button_widths(const std::vector<float>& label_widths, float item_spacing) {
  std::vector<float> out;
  for (float w : label_widths) out.push_back(w + 18 + item_spacing);
  return out;
}

}  // namespace vornell
