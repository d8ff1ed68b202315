#pragma once
// What can be automated and how it is named: lane keys, the description of
// one automatable control, the listing of a target's controls, and the
// reading of the target arguments of the automation commands.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.h"
#include "engine/dsp/catalogue.h"
#include "engine/model/project.h"

namespace vornell {

struct EngineState;
class Engine;

struct ParamTarget {
  std::optional<std::uint64_t> index;  // hosted plugins only
  std::string key;
  std::string label;
  std::string group;
  std::string unit;
  double min = 0.0;
  double max = 1.0;
  double value = 0.0;
  bool stepped = false;

  // The value held to the range and, for switches, made whole.
  double clamp(double v) const;
};

struct AutomationTarget {
  ParamTarget param;
  std::string target;  // "master" or a track id
  std::string name;    // "Master" or the track's name
};

// One automatable parameter of a loaded hosted plugin.
struct HostParam {
  std::string name;
  std::uint64_t index = 0;
  double value = 0.0;
};

// Where the parameters of loaded hosted plugins come from: nothing means the
// plugin is not loaded. The plugin host installs it; without it no hosted
// plugin counts as loaded.
using HostParamsSource = std::function<std::optional<std::vector<HostParam>>(const EngineState&, const std::string&)>;
void set_host_params_source(HostParamsSource source);
std::optional<std::vector<HostParam>> loaded_host_params(const EngineState& state, const std::string& device_id);

// (device id, parameter name) of an "fx:" key; nothing for other keys.
std::optional<std::pair<std::string_view, std::string_view>> parse_fx_param_target(std::string_view key);
std::string fx_param_key(std::string_view device_id, std::string_view param);

// ("master", "Master") for "master"/"mix" in any case, else the track.
Result<std::pair<std::string, std::string>> resolve_track_or_master(const Project& project, std::string_view text);

ParamTarget describe_device_param(const Plugin& device, const ParamSpec& row);
std::optional<ParamTarget> resolve_param_target(const Project& project, std::string_view target, std::string_view key);
std::vector<ParamTarget> list_param_targets(const Project& project, std::string_view target, bool all);
// list_param_targets plus the parameters of the target's loaded hosted
// plugins; the caller holds the engine lock.
Result<std::vector<ParamTarget>> list_automation_targets(const EngineState& state, std::string_view target, bool all);

// The target of an automation command's arguments; nothing only when no
// parameter is named and `volume_default` is false.
Result<std::optional<AutomationTarget>> automation_target_of(const EngineState& state, const nlohmann::json& args,
                                                             bool volume_default);

}  // namespace vornell
