#include "engine/dsp/factory.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/dsp/catalogue.h"

namespace vornell {

void register_dynamics_devices();  // engine/dsp/builtin
void register_mix_tool_devices();  // engine/dsp/utility
void register_time_devices();      // engine/dsp/modfx, echo, reverb, click
void register_colour_devices();    // engine/dsp/color

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, BuiltinMaker> makers;
};

Registry& registry() {
  static Registry r;
  return r;
}

void ensure_own_kinds() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_dynamics_devices();
    register_mix_tool_devices();
    register_time_devices();
    register_colour_devices();
  });
}

// The catalogue row of an exact kind id (the factory is case-sensitive; the legacy
// Mirrel name only in lower case).
const DeviceSpec* exact_spec(std::string_view kind) {
  if (kind == "sorvane") kind = "mirrel";
  const DeviceSpec* spec = find_device_spec(kind);
  if (!spec || spec->id != kind) return nullptr;
  return spec;
}

BuiltinMaker maker_for(std::string_view kind) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.makers.find(std::string(kind));
  return it == r.makers.end() ? nullptr : it->second;
}

}  // namespace

void register_builtin(std::string_view kind, BuiltinMaker make) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.makers[std::string(kind)] = make;
}

void register_dsp_devices() { ensure_own_kinds(); }

std::unique_ptr<BuiltinProcessor> create_builtin(std::string_view kind) {
  ensure_own_kinds();
  const DeviceSpec* spec = exact_spec(kind);
  if (!spec) return nullptr;
  if (BuiltinMaker make = maker_for(spec->id)) return make();
  return std::make_unique<PassThroughDevice>(spec->is_instrument);
}

bool builtin_is_pass_through(std::string_view kind) {
  ensure_own_kinds();
  const DeviceSpec* spec = exact_spec(kind);
  return spec && maker_for(spec->id) == nullptr;
}

std::vector<std::string> pass_through_kinds() {
  std::vector<std::string> out;
  auto add = [&](const DeviceSpec& d) {
    if (builtin_is_pass_through(d.id)) out.emplace_back(d.id);
  };
  for (const DeviceSpec& d : BUILTIN_DEVICES) add(d);
  for (const DeviceSpec& d : MORE_DEVICES) add(d);
  add(CURRENT_DEVICE);
  return out;
}

}  // namespace vornell
