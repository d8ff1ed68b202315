#pragma once
// Parameter reading for devices whose absent names fall back to values of
// their own (not always the catalogue default). A present value is clamped
// to its catalogue row, and a non-finite one takes the row's default, so no
// stored or automated value can push the device outside its design.
#include <cmath>
#include <string_view>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/param_values.h"
#include "engine/dsp/processor.h"

namespace vornell {

class FallbackReader {
 public:
  FallbackReader(const ParamMap& map, std::string_view kind) : map_(map), spec_(find_device_spec(kind)) {}

  // The value of `name`, or `absent` when the map has no such entry.
  double get64(std::string_view name, double absent) const {
    auto it = map_.find(name);
    if (it == map_.end()) return absent;
    const ParamSpec* row = spec_ ? find_param_spec(*spec_, name) : nullptr;
    if (!row) return std::isfinite(it->second) ? it->second : absent;
    return clamp_param_value(*row, it->second);
  }
  float get(std::string_view name, double absent) const { return float(get64(name, absent)); }
  // The catalogue default when absent.
  float get(std::string_view name) const {
    return spec_ ? float(get64(name, param_default(*spec_, name))) : float(get64(name, 0.0));
  }
  bool on(std::string_view name, bool absent) const { return get64(name, absent ? 1.0 : 0.0) > 0.5000000298; }

 private:
  const ParamMap& map_;
  const DeviceSpec* spec_;
};

}  // namespace vornell
