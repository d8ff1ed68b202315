#include "engine/commands/sidechain.h"

#include "engine/commands/args.h"
#include "engine/commands/routing.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/param_values.h"
#include "engine/model/project.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

using nlohmann::json;

bool parse_key_source(std::string_view text) {
  std::string t = cmdtext::lower(text);
  return t.empty() || t == "off" || t == "none" || t == "null" || t == "self" || t == "internal";
}

Result<SideKey> check_key_source(const Project& project, const Plugin& device, std::string_view target,
                                 std::string_view source, bool post_fader) {
  if (device.kind != PluginKind::builtin || !key_input_kinds(device.type)) {
    std::string kinds;
    for (const DeviceSpec& d : BUILTIN_DEVICES) {
      if (!key_input_kinds(d.id)) continue;
      if (!kinds.empty()) kinds += ", ";
      kinds += std::string(d.id);
    }
    return fail("'" + device.name + "' has no key input. Sidechain works on the built-in " + kinds +
                " (sidechain inputs of VST3/AU plugins are not connected yet).");
  }
  if (cmdtext::ascii_iequal(source, "master"))
    return fail("the master cannot be a key source — key from a track or a bus");
  Result<std::string> source_id = resolve_track_id(project, source);
  if (!source_id) return std::move(source_id).take_error();
  if (target != "master") {
    Result<std::string> target_id = resolve_track_id(project, target);
    if (target_id && *target_id == *source_id)
      return fail("'" + std::string(source) +
                  "' is the track the plugin is on — without a sidechain it already listens to its own input. "
                  "Pick another track or bus, or \"none\".");
  }
  return SideKey{*source_id, post_fader};
}

json sidechain_json(const Project& project, const std::optional<SideKey>& key) {
  if (!key) return nullptr;
  std::string name;
  for (const Track& t : project.tracks)
    if (t.id == key->source) {
      name = t.name;
      break;
    }
  json out = json::object();
  out["source"] = key->source;
  out["source_name"] = name;
  out["post_fader"] = key->post_fader;
  return out;
}

CommandResult sidechain_command(Engine& engine, const json& args) {
  Result<std::string> target = arg_str(args, "target");
  if (!target) return std::move(target).take_error();
  Result<std::string> plugin = arg_str(args, "plugin");
  if (!plugin) return std::move(plugin).take_error();
  std::optional<std::string> source = arg_str_opt(args, "source");
  std::optional<bool> post_fader = arg_bool(args, "post_fader");

  std::string device_id;
  {
    EngineLock guard = lock_project(engine);
    Result<Plugin> found = find_plugin_on_target(*guard, *target, *plugin);
    if (!found) return std::move(found).take_error();
    device_id = found->id;
  }
  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  Project snapshot = state.project.clone();
  CommandResult value = [&]() -> CommandResult {
    const Plugin* current = find_plugin(state.project, device_id);
    if (!current) return fail("plugin vanished");
    std::optional<SideKey> key;
    if (source && parse_key_source(*source)) {
      key.reset();
    } else if (source) {
      bool pf = post_fader.value_or(current->sidechain ? current->sidechain->post_fader : false);
      Result<SideKey> checked = check_key_source(state.project, *current, *target, *source, pf);
      if (!checked) return std::move(checked).take_error();
      key = *checked;
    } else if (post_fader && current->sidechain) {
      key = *current->sidechain;
      key->post_fader = *post_fader;
    } else {
      return fail(
          "missing 'source': a track or bus id/name, or \"none\" to go back to the plugin's own input");
    }
    Plugin* live = find_plugin_mut(state.project, device_id);
    if (!live) return fail("plugin vanished");
    live->sidechain = key;
    json out = json::object();
    out["plugin"] = live->id;
    out["name"] = live->name;
    out["sidechain"] = sidechain_json(state.project, key);
    return out;
  }();
  return finish_edit(engine, state, std::move(snapshot), std::move(value));
}

CommandResult duck_command(Engine& engine, const json& args) {
  std::optional<std::string> target = arg_str_opt(args, "target");
  if (!target) return fail("missing 'target' (what gets turned down)");
  std::optional<std::string> source = arg_str_opt(args, "source");
  if (!source) return fail("missing 'source' (what it makes room for)");
  double depth = arg_number_opt(args, "depth_db").value_or(arg_number_opt(args, "range_db").value_or(6.0));
  double attack = arg_number_opt(args, "attack_ms").value_or(5.0);
  double release = arg_number_opt(args, "release_ms").value_or(150.0);
  bool post_fader = arg_bool(args, "post_fader").value_or(false);

  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    Result<std::vector<Plugin>*> chain = target_chain(project, *target);
    if (!chain) return std::move(chain).take_error();
    Result<std::string> source_id = cmdtext::ascii_iequal(*source, "master")
                                        ? Result<std::string>(std::string())
                                        : resolve_track_id(project, *source);
    Plugin* ducker = nullptr;
    if (source_id && !source_id->empty()) {
      for (Plugin& d : **chain)
        if (d.kind == PluginKind::builtin && d.type == "compressor" && d.sidechain && d.sidechain->source == *source_id)
          ducker = &d;
    }
    Plugin fresh;
    bool created = ducker == nullptr;
    if (created) {
      fresh.id = new_id("fx");
      fresh.kind = PluginKind::builtin;
      fresh.type = "compressor";
      fresh.name = "Ducker";
      if (const DeviceSpec* spec = find_device_spec("compressor"))
        for (const ParamSpec& row : spec->params) fresh.params[std::string(row.name)] = row.default_value;
    }
    Plugin& device = created ? fresh : *ducker;
    Result<SideKey> key = check_key_source(project, device, *target, *source, post_fader);
    if (!key) return std::move(key).take_error();
    // A detector that always reads "loud" while the source plays: the
    // reduction is the range, whatever the source's level.
    ParamMap params(device.params.begin(), device.params.end());
    std::map<std::string, double, std::less<>> values{
        {"threshold_db", -60.0}, {"ratio", 20.0}, {"range_db", depth}, {"attack_ms", attack}, {"release_ms", release}};
    if (Status s = set_builtin_params("compressor", params, values); !s.ok()) return std::move(s).take_error();
    device.params = std::map<std::string, double>(params.begin(), params.end());
    device.sidechain = *key;
    std::string id = device.id;
    if (created) (*chain)->push_back(std::move(fresh));
    const Plugin* stored = find_plugin(project, id);
    json out = json::object();
    out["plugin"] = id;
    out["name"] = stored->name;
    out["created"] = created;
    out["sidechain"] = sidechain_json(project, stored->sidechain);
    out["depth_db"] = stored->params.at("range_db");
    out["attack_ms"] = stored->params.at("attack_ms");
    out["release_ms"] = stored->params.at("release_ms");
    out["note"] = "turns " + *target + " down by " + json(stored->params.at("range_db")).dump() + " dB while " +
                  *source + " plays; call duck again to adjust it, or fx_remove plugin=Ducker to take it out";
    return out;
  });
}

}  // namespace vornell
