#include "engine/hosted/hosted_commands.h"

#include <algorithm>
#include <map>

#include "engine/automation/recorder.h"
#include "engine/automation/targets.h"
#include "engine/commands/args.h"
#include "engine/commands/runtime_sync.h"
#include "engine/dsp/catalogue.h"
#include "engine/hosted/plugin_host.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "plugins/plugin_text.h"

namespace vornell {

namespace {

using json = nlohmann::json;

const char* status_word(uint8_t state) {
  switch (state) {
    case 1: return "crashed";
    case 2: return "unresponsive";
    case 3: return "held";
    default: return "ok";
  }
}

json status_entry(const Plugin& device, const PluginHealth& h) {
  json out{{"plugin", device.id},   {"name", device.name},     {"status", status_word(h.state)},
           {"isolated", h.isolated}, {"crashes", h.crashes}, {"missed_blocks", h.late_blocks}};
  if (!h.message.empty()) out["detail"] = h.message;
  if (h.has_process) out["pid"] = h.process_id;
  return out;
}

std::shared_ptr<PluginInstance> instance_of(const EngineState& state, const std::string& id) {
  auto it = state.plugin_instances.find(id);
  return it == state.plugin_instances.end() ? nullptr : it->second;
}

json catalogue_row(const CatalogueEntry& e) {
  return json{{"uid", e.uid},       {"name", e.name},         {"vendor", e.vendor},
              {"format", e.format}, {"category", e.category}, {"is_instrument", e.is_instrument}};
}

json spec_rows(const DeviceSpec& spec) {
  size_t count = spec.params.size();
  if (spec.id == "velune") count = std::min<size_t>(count, 37);
  if (spec.id == "eq") count = std::min<size_t>(count, 14);
  json rows = json::array();
  for (size_t i = 0; i < count; ++i) {
    const ParamSpec& row = spec.params[i];
    rows.push_back(json{{"name", row.name},  {"unit", row.unit}, {"help", row.help},
                        {"min", row.min},    {"max", row.max},   {"default", row.default_value}});
  }
  return rows;
}

CommandResult plugins_scan(Engine& engine, const json& args) {
  std::shared_ptr<PluginHost> host;
  {
    EngineLock state = lock_project(engine);
    host = state->plugin_host;
  }
  if (!host) return fail("third-party plugin hosting is not available in this build");
  const bool retry_failed = arg_bool(args, "retry_failed").value_or(false);
  const std::optional<std::string> retry = arg_str_opt(args, "retry");
  auto found = retry_failed || retry ? host->rescan_failed(retry_failed, retry) : host->scan();
  if (!found) return fail(found.error());
  const json status = host->scan_status();
  const size_t instruments =
      size_t(std::count_if(found->begin(), found->end(), [](const CatalogueEntry& e) { return e.is_instrument; }));
  const size_t failed = status.contains("failed") && status["failed"].is_array() ? status["failed"].size() : 0;
  return json{{"found", found->size()}, {"instruments", instruments}, {"failed", failed}};
}

CommandResult plugins_list(Engine& engine, const json& args) {
  const std::optional<std::string> query = arg_str_opt(args, "query");
  const std::string wanted = query ? unicode_lower(*query) : std::string();
  const std::optional<std::string> kind = arg_str_opt(args, "kind");
  auto kind_passes = [&](bool instrument) { return !kind || (*kind == "instrument") == instrument; };
  json rows = json::array();
  auto add_spec = [&](const DeviceSpec& spec) {
    const bool matches = wanted.empty() || unicode_lower(spec.name).find(wanted) != std::string::npos ||
                         std::string("builtin").find(wanted) != std::string::npos ||
                         unicode_lower(spec.id).find(wanted) != std::string::npos;
    if (!matches || !kind_passes(spec.is_instrument)) return;
    rows.push_back(json{{"uid", spec.id},
                        {"name", spec.name},
                        {"vendor", "Vornell"},
                        {"format", "builtin"},
                        {"is_instrument", spec.is_instrument},
                        {"category", spec.about},
                        {"params", spec_rows(spec)}});
  };
  for (const DeviceSpec& spec : BUILTIN_DEVICES) add_spec(spec);
  for (const DeviceSpec& spec : MORE_DEVICES) add_spec(spec);
  EngineLock state = lock_project(engine);
  if (state->plugin_host) {
    for (const CatalogueEntry& e : state->plugin_host->plugins()) {
      const bool matches = wanted.empty() || unicode_lower(e.name).find(wanted) != std::string::npos ||
                           unicode_lower(e.vendor).find(wanted) != std::string::npos;
      if (matches && kind_passes(e.is_instrument)) rows.push_back(catalogue_row(e));
    }
  }
  return rows;
}

CommandResult fx_open_editor(Engine& engine, const json& args) {
  std::shared_ptr<PluginInstance> instance;
  std::string title;
  {
    EngineLock state = lock_project(engine);
    Result<std::string> target = arg_str(args, "target");
    if (!target) return fail(target.error());
    Result<std::string> plugin = arg_str(args, "plugin");
    if (!plugin) return fail(plugin.error());
    Result<Plugin> found = find_plugin_on_target(*state, *target, *plugin);
    if (!found) return fail(found.error());
    instance = instance_of(*state, found->id);
    if (!instance) return fail("built-in effects are edited in the inspector; only VST3/AU plugins have their own window");
    title = found->name;
  }
  // Opening a window may wait for the plugin's message thread, which may
  // itself be waiting for the engine lock: the lock is released first.
  instance->show_editor(title);
  return json{{"opened", title}};
}

CommandResult fx_status(Engine& engine, const json& args) {
  EngineLock state = lock_project(engine);
  const std::optional<std::string> target = arg_str_opt(args, "target");
  const std::optional<std::string> plugin = arg_str_opt(args, "plugin");
  if (!target || !plugin) {
    json entries = json::array();
    size_t not_ok = 0;
    for (const Plugin* device : all_plugins(state->project)) {
      auto instance = instance_of(*state, device->id);
      if (!instance) continue;
      json entry = status_entry(*device, instance->health());
      if (entry["status"] != "ok") ++not_ok;
      entries.push_back(std::move(entry));
    }
    return json{{"plugins", entries}, {"not_ok", not_ok}};
  }
  Result<Plugin> found = find_plugin_on_target(*state, *target, *plugin);
  if (!found) return fail(found.error());
  if (auto instance = instance_of(*state, found->id)) return status_entry(*found, instance->health());
  if (found->kind == PluginKind::external)
    return json{{"plugin", found->id},
                {"name", found->name},
                {"status", "missing"},
                {"detail", "this plugin could not be loaded (not installed, or the plugin host is unavailable)"}};
  return json{{"plugin", found->id}, {"name", found->name}, {"status", "ok"}, {"isolated", false}, {"builtin", true}};
}

CommandResult fx_reload(Engine& engine, const json& args) {
  Result<std::string> target = arg_str(args, "target");
  if (!target) return fail(target.error());
  Result<std::string> plugin = arg_str(args, "plugin");
  if (!plugin) return fail(plugin.error());
  Plugin device;
  std::shared_ptr<PluginInstance> instance;
  {
    EngineLock state = lock_project(engine);
    Result<Plugin> found = find_plugin_on_target(*state, *target, *plugin);
    if (!found) return fail(found.error());
    device = *found;
    if (device.kind == PluginKind::builtin)
      return fail("'" + device.name + "' is built in and cannot crash on its own; fx_reload is for VST3/AU plugins");
    instance = instance_of(*state, device.id);
    if (!instance) return fail("'" + device.name + "' is not loaded (not installed, or the plugin host is unavailable)");
  }
  const PluginHealth before = instance->health();
  if (Status done = instance->restart(); !done) return fail("could not reload '" + device.name + "': " + done.error());
  const PluginHealth after = instance->health();
  EngineLock state = lock_project(engine);
  state->graph_generation += 1;
  publish_state(engine, *state);
  json out = status_entry(device, after);
  out["reloaded"] = device.name;
  out["was"] = status_word(before.state);
  return out;
}

CommandResult fx_params_hosted(EngineState& state, const Plugin& device) {
  auto instance = instance_of(state, device.id);
  if (!instance) return fail("that plugin is not loaded");
  json list = json::array();
  for (const PluginParam& p : instance->params())
    list.push_back(json{{"name", p.name}, {"value", p.value}, {"min", 0.0}, {"max", 1.0}, {"default", p.default_value},
                        {"unit", p.label}, {"text", p.text}});
  const PluginHealth h = instance->health();
  if (h.state == 0) return list;
  return json{{"status", status_word(h.state)},
              {"detail", h.message},
              {"fix", "fx_reload restarts it with its last settings"},
              {"params", list}};
}

// The live side of fx_set on a hosted plugin: its values go to the running
// instance only, never into the record, so they make no undo step.
std::optional<CommandResult> fx_set_hosted(Engine& engine, json& args, const Plugin& device) {
  std::vector<HostedMove> moves;
  std::vector<HostParam> listed;
  if (args.contains("params") && args["params"].is_object()) {
    std::map<std::string, double> given;
    for (const auto& [name, value] : args["params"].items()) {
      if (!value.is_number()) return CommandResult(fail("'" + name + "' must be a number"));
      given[name] = value.get<double>();
    }
    EngineLock state = lock_project(engine);
    if (auto instance = instance_of(*state, device.id)) {
      const std::vector<PluginParam> params = instance->params();
      std::vector<std::pair<const PluginParam*, double>> sends;
      // Every name is checked before any value is sent, so a refused name
      // leaves the plugin as it was.
      for (const auto& [name, value] : given) {
        const std::string lowered = unicode_lower(name);
        auto it = std::find_if(params.begin(), params.end(),
                               [&](const PluginParam& p) { return unicode_lower(p.name) == lowered; });
        if (it == params.end())
          return CommandResult(fail("'" + device.name + "' has no parameter '" + name + "' \u2014 see fx_params"));
        sends.emplace_back(&*it, std::clamp(value, 0.0, 1.0));
      }
      for (const auto& [param, value] : sends) {
        instance->set_param(param->index, value);
        moves.push_back(HostedMove{param->name, param->index, value});
      }
      for (const PluginParam& p : params) listed.push_back(HostParam{p.name, p.index, p.value});
    }
  }
  if (!moves.empty()) record_hosted_param_moves(engine, device.id, listed, moves);
  const std::optional<bool> isolate = arg_bool(args, "isolate");
  if (isolate && *isolate != device.isolate) {
    // The running plugin's settings go with it into its new process.
    EngineLock state = lock_project(engine);
    sync_device_states(*state);
  }
  if (!arg_bool(args, "bypass") && !isolate) return CommandResult(json(serialize_plugin(device)));
  args.erase("params");
  return std::nullopt;  // the record's own fields: an undoable edit
}

Result<Plugin> device_for(Engine& engine, const json& args) {
  EngineLock state = lock_project(engine);
  Result<std::string> target = arg_str(args, "target");
  if (!target) return fail(target.error());
  Result<std::string> plugin = arg_str(args, "plugin");
  if (!plugin) return fail(plugin.error());
  return find_plugin_on_target(*state, *target, *plugin);
}

}  // namespace

std::optional<CommandResult> run_hosted_command(Engine& engine, const std::string& name, json& args) {
  if (name == "plugins_scan") return plugins_scan(engine, args);
  if (name == "plugins_list") return plugins_list(engine, args);
  if (name == "fx_open_editor") return fx_open_editor(engine, args);
  if (name == "fx_status") return fx_status(engine, args);
  if (name == "fx_reload") return fx_reload(engine, args);
  if (name == "fx_params") {
    EngineLock state = lock_project(engine);
    Result<std::string> target = arg_str(args, "target");
    Result<std::string> plugin = arg_str(args, "plugin");
    if (!target || !plugin) return std::nullopt;
    Result<Plugin> found = find_plugin_on_target(*state, *target, *plugin);
    if (!found || found->kind != PluginKind::external) return std::nullopt;
    return fx_params_hosted(*state, *found);
  }
  if (name == "fx_set") {
    Result<Plugin> found = device_for(engine, args);
    if (!found) return std::nullopt;  // the general arm words the failure
    if (found->kind == PluginKind::builtin) {
      if (arg_bool(args, "isolate"))
        return CommandResult(fail("'" + found->name + "' is built in; only VST3/AU plugins can be isolated"));
      return std::nullopt;
    }
    return fx_set_hosted(engine, args, *found);
  }
  return std::nullopt;
}

void annotate_plugin_status(const EngineState& state, json& device) {
  if (!device.is_object() || !device.contains("id") || !device["id"].is_string()) return;
  if (device.value("kind", "") != "external") return;
  auto instance = instance_of(state, device["id"].get<std::string>());
  if (!instance) {
    device["status"] = "missing";
    return;
  }
  const PluginHealth h = instance->health();
  device["status"] = status_word(h.state);
  device["isolated"] = h.isolated;
  if (!h.message.empty()) device["status_detail"] = h.message;
}

void install_hosted_params_source() {
  set_host_params_source([](const EngineState& state, const std::string& id) -> std::optional<std::vector<HostParam>> {
    auto instance = instance_of(state, id);
    if (!instance) return std::nullopt;
    std::vector<HostParam> out;
    for (const PluginParam& p : instance->params()) out.push_back(HostParam{p.name, p.index, p.value});
    return out;
  });
}

}  // namespace vornell
