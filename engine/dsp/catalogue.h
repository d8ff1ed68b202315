#pragma once
// The static catalogue of built-in device kinds and their parameter tables.
// A row's position in `params` is the parameter index used by automation,
// set_param_at and queue_param. Nothing writes these tables.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vornell {

struct ParamSpec {
  std::string_view name;  // key in the ParamMap
  std::string_view unit;  // "bool" and "enum" mark switches; empty = plain number
  std::string_view help;
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;  // `default` is a keyword
};

struct DeviceSpec {
  std::string_view id;
  std::string_view name;
  std::string_view about;
  std::span<const ParamSpec> params;
  bool is_instrument = false;
};

inline constexpr std::size_t kBuiltinDeviceCount = 40;
inline constexpr std::size_t kMoreDeviceCount = 7;

// Callers that list every kind walk BUILTIN_DEVICES in order, then MORE_DEVICES
// (and the Current row).
extern const DeviceSpec BUILTIN_DEVICES[kBuiltinDeviceCount];
extern const DeviceSpec MORE_DEVICES[kMoreDeviceCount];
extern const DeviceSpec CURRENT_DEVICE;

// Looks a kind up: the legacy Mirrel name (any letter case) maps to "mirrel";
// every other kind must match byte for byte. nullptr when unknown.
const DeviceSpec* find_device_spec(std::string_view kind);

// The row of a parameter by name, and its index; nullptr / nullopt when the
// kind has no such parameter.
const ParamSpec* find_param_spec(const DeviceSpec& spec, std::string_view name);
std::optional<std::size_t> param_index(const DeviceSpec& spec, std::string_view name);

// The row's default when the map has no entry of that name.
double param_default(const DeviceSpec& spec, std::string_view name, double fallback = 0.0);

}  // namespace vornell
