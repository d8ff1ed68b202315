// The device-chain commands answered by the executor itself.
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/device_records.h"
#include "engine/commands/own_commands.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/param_values.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#if VORNELL_PLUGIN_HOSTING
#include "engine/hosted/plugin_host.h"
#endif

namespace vornell {

using nlohmann::json;

namespace {

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json param_entry(const ParamSpec& row, const std::map<std::string, double>& stored) {
  auto it = stored.find(std::string(row.name));
  double value = it != stored.end() ? it->second : row.default_value;
  json e = json::object();
  e["name"] = std::string(row.name);
  e["value"] = finite_or_null(value);
  e["min"] = finite_or_null(row.min);
  e["max"] = finite_or_null(row.max);
  e["default"] = finite_or_null(row.default_value);
  e["unit"] = std::string(row.unit);
  e["text"] = std::string(row.help);
  return e;
}

constexpr int kEqBands = 24;

bool band_on_stored(const std::map<std::string, double>& params, int band) {
  auto it = params.find("b" + std::to_string(band) + "_on");
  return it != params.end() && it->second > 0.5;
}

}  // namespace

CommandResult fx_params_command(Engine& engine, const json& args) {
  EngineLock guard = lock_project(engine);
  Result<std::string> target = arg_str(args, "target");
  if (!target) return std::move(target).take_error();
  Result<std::string> plugin = arg_str(args, "plugin");
  if (!plugin) return std::move(plugin).take_error();
  bool all = arg_bool(args, "all").value_or(false);
  Result<Plugin> found = find_plugin_on_target(*guard, *target, *plugin);
  if (!found) return std::move(found).take_error();
  const Plugin& device = *found;
  if (device.kind == PluginKind::external) return fail("that plugin is not loaded");
  const DeviceSpec* spec = find_device_spec(device.type);
  if (!spec) return fail("unknown builtin");
  json list = json::array();
  if (spec->id == "eq" && !all) {
    // The global rows, every band that is on, and the first free band.
    std::optional<int> free_band;
    for (int b = 1; b <= kEqBands && !free_band; ++b) {
      std::string key = "b" + std::to_string(b) + "_on";
      auto it = device.params.find(key);
      double on = it != device.params.end() ? it->second : param_default(*spec, key, 0.0);
      if (on < 0.5) free_band = b;
    }
    for (const ParamSpec& row : spec->params) {
      std::string_view name = row.name;
      bool band_row = name.size() > 1 && name[0] == 'b' && std::isdigit(static_cast<unsigned char>(name[1]));
      if (!band_row) {
        list.push_back(param_entry(row, device.params));
        continue;
      }
      int band = std::atoi(std::string(name.substr(1)).c_str());
      if (band_on_stored(device.params, band) || (free_band && band == *free_band))
        list.push_back(param_entry(row, device.params));
    }
    return list;
  }
  for (const ParamSpec& row : spec->params) list.push_back(param_entry(row, device.params));
  return list;
}

CommandResult fx_set_command_arm(Engine& engine, const json& args) {
  Result<std::string> target = arg_str(args, "target");
  if (!target) return std::move(target).take_error();
  Plugin device;
  {
    EngineLock guard = lock_project(engine);
    Result<std::string> plugin = arg_str(args, "plugin");
    if (!plugin) return std::move(plugin).take_error();
    Result<Plugin> found = find_plugin_on_target(*guard, *target, *plugin);
    if (!found) return std::move(found).take_error();
    device = std::move(*found);
  }
  Result<std::optional<ParamMap>> params = parse_params_object(args);
  if (!params) return std::move(params).take_error();

  // Validate everything before anything is written: a refused name leaves the
  // device exactly as it was.
  std::map<std::string, double> next = device.params;
  if (device.kind == PluginKind::builtin && *params && !(*params)->empty()) {
    ParamMap merged(next.begin(), next.end());
    std::map<std::string, double, std::less<>> values((*params)->begin(), (*params)->end());
    if (Status s = set_builtin_params(device.type, merged, values); !s.ok()) return std::move(s).take_error();
    next = std::map<std::string, double>(merged.begin(), merged.end());
  } else if (device.kind == PluginKind::external && *params) {
    for (const auto& [name, value] : **params) next[name] = std::clamp(value, 0.0, 1.0);
  }
  std::optional<bool> bypass = arg_bool(args, "bypass");
  std::optional<bool> isolate = arg_bool(args, "isolate");
  std::string id = device.id;
  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    Plugin* live = find_plugin_mut(project, id);
    if (!live) return fail("plugin vanished");
    live->params = next;
    if (bypass) live->bypass = *bypass;
    if (isolate) live->isolate = *isolate;
    json out = serialize_plugin(*live);
    return out;
  });
}

CommandResult fx_reload_arm(Engine& engine, const json& args) {
  Result<std::string> target = arg_str(args, "target");
  if (!target) return std::move(target).take_error();
  Result<std::string> plugin = arg_str(args, "plugin");
  if (!plugin) return std::move(plugin).take_error();
  EngineLock guard = lock_project(engine);
  Result<Plugin> found = find_plugin_on_target(*guard, *target, *plugin);
  if (!found) return std::move(found).take_error();
  if (found->kind == PluginKind::builtin)
    return fail("'" + found->name + "' is built in and cannot crash on its own; fx_reload is for VST3/AU plugins");
  return fail("'" + found->name + "' is not loaded (not installed, or the plugin host is unavailable)");
}

// ------------------------------------------------------------ device records

std::string default_current_state() { return R"({"set":"deep-house","tonic":"A"})"; }

Result<Plugin> make_plugin(const Engine&, std::string_view name, const std::optional<ParamMap>& params) {
  std::string lowered = cmdtext::lower(name);
  if (const DeviceSpec* spec = find_device_spec(lowered)) {
    ParamMap map;
    if (spec->id != "velune")
      for (const ParamSpec& row : spec->params) map[std::string(row.name)] = row.default_value;
    if (params) {
      std::map<std::string, double, std::less<>> values(params->begin(), params->end());
      if (Status s = set_builtin_params(spec->id, map, values); !s.ok()) return std::move(s).take_error();
    }
    Plugin p;
    p.id = new_id("fx");
    p.kind = PluginKind::builtin;
    p.type = std::string(spec->id);
    p.name = std::string(spec->name);
    p.params.insert(map.begin(), map.end());
    if (spec->id == "current") p.state = default_current_state();
    p.isolate = true;
    return p;
  }
  bool none_scanned = true;
#if VORNELL_PLUGIN_HOSTING
  const std::vector<CatalogueEntry> scanned = current_catalogue();
  none_scanned = scanned.empty();
  if (std::optional<CatalogueEntry> found = find_scanned_plugin(scanned, std::string(name))) {
    Plugin p;
    p.id = new_id("fx");
    p.kind = PluginKind::external;
    p.type = found->uid;
    p.name = found->name;
    p.isolate = true;
    return p;
  }
#endif
  std::string list;
  for (const DeviceSpec& d : BUILTIN_DEVICES) {
    if (!list.empty()) list += ", ";
    list += std::string(d.id);
  }
  return fail("unknown plugin '" + std::string(name) + "'. Built-in: " + list +
              ". For VST3/AU use plugins_list to find the uid" +
              (none_scanned ? " (no third-party plugins scanned yet — run plugins_scan)" : ""));
}

}  // namespace vornell
