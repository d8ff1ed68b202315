#include "engine/dsp/catalogue.h"

namespace vornell {

namespace {
bool is_legacy_mirrel_name(std::string_view kind) {
  constexpr std::string_view legacy = "sorvane";
  if (kind.size() != legacy.size()) return false;
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    char c = kind[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != legacy[i]) return false;
  }
  return true;
}
}  // namespace

const DeviceSpec* find_device_spec(std::string_view kind) {
  if (is_legacy_mirrel_name(kind)) kind = "mirrel";
  for (const DeviceSpec& d : BUILTIN_DEVICES)
    if (d.id == kind) return &d;
  for (const DeviceSpec& d : MORE_DEVICES)
    if (d.id == kind) return &d;
  if (CURRENT_DEVICE.id == kind) return &CURRENT_DEVICE;
  return nullptr;
}

const ParamSpec* find_param_spec(const DeviceSpec& spec, std::string_view name) {
  for (const ParamSpec& p : spec.params)
    if (p.name == name) return &p;
  return nullptr;
}

std::optional<std::size_t> param_index(const DeviceSpec& spec, std::string_view name) {
  for (std::size_t i = 0; i < spec.params.size(); ++i)
    if (spec.params[i].name == name) return i;
  return std::nullopt;
}

double param_default(const DeviceSpec& spec, std::string_view name, double fallback) {
  const ParamSpec* p = find_param_spec(spec, name);
  return p ? p->default_value : fallback;
}

}  // namespace vornell
