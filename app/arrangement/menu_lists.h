#pragma once
// Small list builders for menus and toolbars of other views.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vornell {

// The controller numbers of the set other than the six fixed choices
// (1, 2, 11, 64 and the pitch bend and aftertouch stand-ins 128, 129).
std::vector<uint8_t> other_cc_numbers(const std::set<uint8_t>& numbers);

struct ModRoute {
  std::string source, dest;
  double amount = 0;
};
// (source, amount) of the routes into `param`, in route order.
std::vector<std::pair<std::string, double>> routes_into_param(const std::vector<ModRoute>& routes,
                                                               const std::string& param);

// Each tool button's width: its label at 11.5 pt, plus 18, plus the item spacing.
std::vector<float> tool_button_widths(const std::vector<float>& label_widths, float item_spacing);

}  // namespace vornell
