#include "engine/commands/sidechain.h"

#include <algorithm>
#include <cmath>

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
  // Only real numbers and booleans count: an argument of any other type is as
  // good as absent, so it can never reset what an earlier call set.
  const std::optional<double> depth = arg_number_opt(args, "depth_db");
  const std::optional<double> attack = arg_number_opt(args, "attack_ms");
  const std::optional<double> release = arg_number_opt(args, "release_ms");
  const std::optional<bool> post_fader = arg_bool(args, "post_fader");

  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    Plugin fresh;
    fresh.kind = PluginKind::builtin;
    fresh.type = "compressor";
    fresh.name = "Ducker";
    Result<SideKey> key = check_key_source(project, fresh, *target, *source, post_fader.value_or(false));
    if (!key) return std::move(key).take_error();
    Result<std::vector<Plugin>*> chain = target_chain(project, *target);
    if (!chain) return std::move(chain).take_error();

    Plugin* ducker = nullptr;
    for (Plugin& d : **chain)
      if (d.type == "compressor" && d.sidechain && d.sidechain->source == key->source) {
        ducker = &d;
        break;
      }
    const bool created = ducker == nullptr;
    std::map<std::string, double, std::less<>> values;
    if (created) {
      fresh.id = new_id("fx");
      if (const DeviceSpec* spec = find_device_spec("compressor"))
        for (const ParamSpec& row : spec->params) fresh.params[std::string(row.name)] = row.default_value;
      // A low threshold and a high ratio with no knee: the key always reads
      // loud while the source plays, so the dip is the range, whatever its level.
      values = {{"threshold_db", -40.0}, {"ratio", 10.0}, {"knee_db", 0.0}, {"makeup_db", 0.0}, {"mix", 1.0},
                {"range_db", depth.value_or(6.0)}, {"attack_ms", attack.value_or(5.0)},
                {"release_ms", release.value_or(150.0)}};
    } else {
      if (depth) values["range_db"] = *depth;
      if (attack) values["attack_ms"] = *attack;
      if (release) values["release_ms"] = *release;
      if (!post_fader && ducker->sidechain) key->post_fader = ducker->sidechain->post_fader;
    }
    if (auto it = values.find("range_db"); it != values.end()) it->second = std::clamp(it->second, 1.0, 40.0);

    Plugin& device = created ? fresh : *ducker;
    ParamMap params(device.params.begin(), device.params.end());
    if (Status s = set_builtin_params("compressor", params, values); !s.ok()) return std::move(s).take_error();
    device.params = std::map<std::string, double>(params.begin(), params.end());
    device.sidechain = *key;
    device.bypass = false;
    const std::string id = device.id;
    if (created) (*chain)->push_back(std::move(fresh));
    const Plugin* stored = find_plugin(project, id);
    auto reported = [&](const char* name) -> json {
      auto it = stored->params.find(name);
      if (it == stored->params.end() || !std::isfinite(it->second)) return nullptr;
      return it->second;
    };
    json out = json::object();
    out["plugin"] = id;
    out["name"] = stored->name;
    out["created"] = created;
    out["sidechain"] = sidechain_json(project, stored->sidechain);
    out["depth_db"] = reported("range_db");
    out["attack_ms"] = reported("attack_ms");
    out["release_ms"] = reported("release_ms");
    out["note"] =
        "A compressor keyed from the source. depth_db is its range_db; attack_ms / release_ms set how fast it dips "
        "and comes back. Fine-tune with fx_set or call duck again.";
    return out;
  });
}

}  // namespace vornell
