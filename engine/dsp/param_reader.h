#pragma once
// How devices read their ParamMap: by name, with the catalogue default for an
// absent name, and with values from a project or automation clamped to the
// catalogue range (non-finite values too), so no stored value can push a
// device outside what it was designed for. Never allocates.
#include <cmath>
#include <string_view>

#include "engine/dsp/catalogue.h"
#include "engine/dsp/param_values.h"
#include "engine/dsp/processor.h"

namespace vornell {

class ParamReader {
 public:
  ParamReader(const ParamMap& map, std::string_view kind) : map_(map), spec_(find_device_spec(kind)) {}

  // The value as a 64-bit float, clamped to its row.
  double get64(std::string_view name) const {
    const ParamSpec* row = spec_ ? find_param_spec(*spec_, name) : nullptr;
    auto it = map_.find(name);
    if (!row) return it != map_.end() && std::isfinite(it->second) ? it->second : 0.0;
    if (it == map_.end()) return row->default_value;
    return clamp_param_value(*row, it->second);
  }
  float get(std::string_view name) const { return static_cast<float>(get64(name)); }
  // Switches: on above 0.5 (as 64-bit; 0.5000000298 is the 32-bit 0.5 rounded up).
  bool on(std::string_view name) const { return get64(name) > 0.5000000298; }

 private:
  const ParamMap& map_;
  const DeviceSpec* spec_;
};

// Linear gain from decibels, and decibels from a magnitude floored at 1e-9.
inline float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }
inline float gain_to_db(float x) { return 20.0f * std::log10(std::max(x, 1e-9f)); }

// exp(-1 / (t * rate)) for a time constant t in seconds.
inline float one_pole(float seconds, float rate) { return std::exp(-1.0f / (seconds * rate)); }

// Round half away from zero.
inline double round_half_away(double v) { return std::round(v); }

}  // namespace vornell
