#pragma once
// Automation values seen by people: display texts, positions 0..1 along a
// parameter's range and back.
#include <string>

namespace vornell {

struct ParamTarget;

double automation_value_to_unit(const ParamTarget& target, double value);
double automation_unit_to_value(const ParamTarget& target, double position);
std::string format_automation_value(const ParamTarget& target, double value);

// Nearest whole number, halves away from zero.
double round_half_away(double value);

}  // namespace vornell
