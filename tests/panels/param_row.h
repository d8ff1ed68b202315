#pragma once
// A parameter row with just a unit and a range, for mapping tests.
#include <string_view>

#include "engine/dsp/catalogue.h"

namespace vornell::testing_support {

inline ParamSpec param_row(std::string_view unit, double min, double max) {
  ParamSpec s;
  s.name = "p";
  s.unit = unit;
  s.min = min;
  s.max = max;
  return s;
}

}  // namespace vornell::testing_support
