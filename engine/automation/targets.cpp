#include "engine/automation/targets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"
#include "engine/commands/args.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}
HostParamsSource& source_slot() {
  static HostParamsSource s;
  return s;
}

bool is_stepped_unit(std::string_view unit) { return unit == "bool" || unit == "enum" || unit == "band"; }

ParamTarget volume_target(bool master, double value) {
  ParamTarget t;
  t.key = "volume";
  t.label = "Volume";
  t.group = master ? "Master" : "Track";
  t.unit = "dB";
  t.min = -60.0;
  t.max = master ? 6.0 : 12.0;
  t.value = value;
  return t;
}

ParamTarget hosted_target(const Plugin& device, std::string key, std::string label, double value,
                          std::optional<std::uint64_t> index) {
  ParamTarget t;
  t.key = std::move(key);
  t.label = std::move(label);
  t.group = device.name;
  t.min = 0.0;
  t.max = 1.0;
  t.value = value;
  t.index = index;
  return t;
}

// The devices an "fx:" key can reach on a target, in listing order.
std::vector<const Plugin*> target_devices(const Project& project, std::string_view target) {
  std::vector<const Plugin*> out;
  if (target == "master") {
    for (const Plugin& p : project.master.chain) out.push_back(&p);
    return out;
  }
  const Track* track = project.find_track(target);
  if (!track) return out;
  if (track->instrument) out.push_back(&*track->instrument);
  for (const Plugin& p : track->chain) out.push_back(&p);
  return out;
}

}  // namespace

double ParamTarget::clamp(double v) const {
  double c = std::min(max, std::max(min, v));
  return stepped ? round_half_away(c) : c;
}

void set_host_params_source(HostParamsSource source) {
  std::lock_guard<std::mutex> lock(source_mutex());
  source_slot() = std::move(source);
}

std::optional<std::vector<HostParam>> loaded_host_params(const EngineState& state, const std::string& device_id) {
  HostParamsSource source;
  {
    std::lock_guard<std::mutex> lock(source_mutex());
    source = source_slot();
  }
  if (!source) return std::nullopt;
  return source(state, device_id);
}

std::optional<std::pair<std::string_view, std::string_view>> parse_fx_param_target(std::string_view key) {
  if (key.substr(0, 3) != "fx:") return std::nullopt;
  std::string_view rest = key.substr(3);
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::make_pair(rest.substr(0, colon), rest.substr(colon + 1));
}

std::string fx_param_key(std::string_view device_id, std::string_view param) {
  return "fx:" + std::string(device_id) + ":" + std::string(param);
}

Result<std::pair<std::string, std::string>> resolve_track_or_master(const Project& project, std::string_view text) {
  std::string l = lower(text);
  if (l == "master" || l == "mix") return std::make_pair(std::string("master"), std::string("Master"));
  Result<std::string> id = resolve_track_id(project, text);
  if (!id.ok()) return fail(id.error());
  const Track* track = project.find_track(*id);
  return std::make_pair(*id, track ? track->name : std::string());
}

ParamTarget describe_device_param(const Plugin& device, const ParamSpec& row) {
  ParamTarget t;
  t.key = fx_param_key(device.id, row.name);
  t.label = std::string(row.name);
  t.group = device.name;
  t.unit = std::string(row.unit);
  t.min = row.min;
  t.max = row.max;
  auto it = device.params.find(std::string(row.name));
  t.value = it != device.params.end() ? it->second : row.default_value;
  t.stepped = is_stepped_unit(row.unit);
  return t;
}

std::optional<ParamTarget> resolve_param_target(const Project& project, std::string_view target, std::string_view key) {
  const bool master = target == "master";
  const Track* track = master ? nullptr : project.find_track(target);
  if (!master && !track) return std::nullopt;
  if (key == "volume") return volume_target(master, master ? project.master.volume_db : track->volume_db);
  if (key == "pan" || key == "mute") {
    if (!track) return std::nullopt;
    ParamTarget t;
    t.key = std::string(key);
    t.group = "Track";
    if (key == "pan") {
      t.label = "Pan";
      t.min = -1.0;
      t.value = track->pan;
    } else {
      t.label = "Mute";
      t.unit = "bool";
      t.value = track->mute ? 1.0 : 0.0;
      t.stepped = true;
    }
    return t;
  }
  if (key.substr(0, 5) == "send:") {
    if (!track) return std::nullopt;
    std::string bus(key.substr(5));
    const Track* bus_track = project.find_track(bus);
    ParamTarget t;
    t.key = std::string(key);
    t.label = "Send to " + (bus_track ? bus_track->name : bus);
    t.group = "Sends";
    t.unit = "dB";
    t.min = -60.0;
    t.max = 12.0;
    t.value = -60.0;
    for (const TrackSend& s : track->sends)
      if (s.bus == bus) {
        t.value = s.level_db;
        break;
      }
    return t;
  }
  if (key.substr(0, 3) == "fx:") {
    auto parts = parse_fx_param_target(key);
    if (!parts) return std::nullopt;
    for (const Plugin* device : target_devices(project, target)) {
      if (device->id != parts->first) continue;
      if (device->kind == PluginKind::external) {
        std::optional<std::uint64_t> index;
        if (const Automation* a = automation_of(project, target))
          if (const Lane* lane = find_lane(*a, key)) index = lane->index;
        return hosted_target(*device, std::string(key), std::string(parts->second), 0.0, index);
      }
      const DeviceSpec* spec = find_device_spec(device->type);
      if (!spec) return std::nullopt;
      for (const ParamSpec& row : spec->params)
        if (row.name == parts->second) return describe_device_param(*device, row);
      return std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<ParamTarget> list_param_targets(const Project& project, std::string_view target, bool) {
  std::vector<ParamTarget> out;
  for (const char* key : {"volume", "pan", "mute"})
    if (auto t = resolve_param_target(project, target, key)) out.push_back(std::move(*t));
  if (const Track* track = target == "master" ? nullptr : project.find_track(target))
    for (const TrackSend& s : track->sends)
      if (auto t = resolve_param_target(project, target, "send:" + s.bus)) out.push_back(std::move(*t));
  for (const Plugin* device : target_devices(project, target)) {
    if (device->kind == PluginKind::external) continue;
    const DeviceSpec* spec = find_device_spec(device->type);
    if (!spec) continue;
    const bool eq = device->type == "eq";
    for (std::size_t p = 0; p < spec->params.size(); ++p) {
      if (eq && p >= 4) {
        std::size_t band = (p - 4) / 10 + 1;
        auto on = device->params.find("b" + std::to_string(band) + "_on");
        if (on == device->params.end() || !(on->second >= 0.5)) continue;
      }
      out.push_back(describe_device_param(*device, spec->params[p]));
    }
  }
  return out;
}

Result<std::vector<ParamTarget>> list_automation_targets(const EngineState& state, std::string_view text, bool all) {
  auto resolved = resolve_track_or_master(state.project, text);
  if (!resolved.ok()) return fail(resolved.error());
  const std::string& target = resolved->first;
  std::vector<ParamTarget> out = list_param_targets(state.project, target, all);
  for (const Plugin* device : target_devices(state.project, target)) {
    if (device->kind != PluginKind::external) continue;
    auto params = loaded_host_params(state, device->id);
    if (!params) continue;
    for (const HostParam& hp : *params)
      out.push_back(hosted_target(*device, fx_param_key(device->id, hp.name), hp.name, hp.value, hp.index));
  }
  return out;
}

Result<std::optional<AutomationTarget>> automation_target_of(const EngineState& state, const nlohmann::json& args,
                                                             bool volume_default) {
  using Out = std::optional<AutomationTarget>;
  const Project& project = state.project;
  if (!args.is_object() || !args.contains("target") || !args["target"].is_string())
    return fail("missing 'target' (a track or bus id/name, or \"master\")");
  const std::string target_text = args["target"].get<std::string>();
  auto resolved = resolve_track_or_master(project, target_text);
  if (!resolved.ok()) return fail(resolved.error());
  const auto& [target, name] = *resolved;
  std::optional<std::string> param = arg_str_opt(args, "param");
  std::optional<std::string> plugin = arg_str_opt(args, "plugin");
  std::optional<std::string> send = arg_str_opt(args, "send");

  if (plugin) {
    Result<Plugin> device = find_plugin_on_target(state, target_text, *plugin);
    if (!device.ok()) return fail(device.error());
    if (!param)
      return fail("which parameter of " + device->name + "? Give 'param' (see automation_targets or fx_params)");
    if (device->kind == PluginKind::external) {
      auto params = loaded_host_params(state, device->id);
      if (!params) return fail("that plugin is not loaded");
      std::string wanted = lower(*param);
      for (const HostParam& hp : *params)
        if (lower(hp.name) == wanted)
          return Out(AutomationTarget{hosted_target(*device, fx_param_key(device->id, hp.name), hp.name, hp.value,
                                                    hp.index),
                                      target, name});
      return fail("'" + device->name + "' has no parameter '" + *param + "' \u2014 see fx_params");
    }
    auto t = resolve_param_target(project, target, fx_param_key(device->id, lower(*param)));
    if (!t) {
      std::string list;
      if (device->type == "eq") {
        list = "the eq's are output_db, scale and, per band N of 1\u201324, bN_freq, bN_gain, bN_q, bN_dyn_thresh, "
               "bN_dyn_range (see fx_params)";
      } else if (const DeviceSpec* spec = find_device_spec(device->type)) {
        for (const ParamSpec& row : spec->params) {
          if (!list.empty()) list += ", ";
          list += row.name;
        }
      }
      return fail("'" + device->name + "' has no parameter '" + *param + "'. Valid: " + list);
    }
    return Out(AutomationTarget{std::move(*t), target, name});
  }
  if (send) {
    Result<std::string> bus = resolve_track_id(project, *send);
    if (!bus.ok()) return fail(bus.error());
    const Track* track = target == "master" ? nullptr : project.find_track(target);
    if (!track) return fail("the master has no sends");
    bool has = std::any_of(track->sends.begin(), track->sends.end(), [&](const TrackSend& s) { return s.bus == *bus; });
    if (!has) return fail(track->name + " has no send to " + *send + " \u2014 add it first with track_set sends");
    auto t = resolve_param_target(project, target, "send:" + *bus);
    if (!t) return fail("no such send");
    return Out(AutomationTarget{std::move(*t), target, name});
  }
  std::string key;
  if (!param) {
    if (!volume_default) return Out();
    key = "volume";
  } else {
    std::string l = lower(*param);
    if (l == "volume" || l == "volume_db" || l == "gain" || l == "fader" || l == "level")
      key = "volume";
    else if (l == "pan" || l == "mute")
      key = l;
    else if (param->rfind("fx:", 0) == 0 || param->rfind("send:", 0) == 0)
      key = *param;
    else
      return fail("unknown parameter '" + l +
                  "'. Use volume, pan or mute; for a plugin parameter give 'plugin' too; for a send give 'send'");
  }
  auto t = resolve_param_target(project, target, key);
  if (!t) {
    if (target == "master") return fail("the master has a volume lane and its plugins' parameters; pan and mute are per track");
    return fail("nothing to automate at '" + key + "' on " + name);
  }
  if (!t->index)
    if (const Automation* a = automation_of(project, target))
      if (const Lane* lane = find_lane(*a, key)) t->index = lane->index;
  return Out(AutomationTarget{std::move(*t), target, name});
}

}  // namespace vornell
