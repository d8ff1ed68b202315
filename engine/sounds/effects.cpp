// fx_replace and the effects branch of sound_add.
#include "engine/commands/device_records.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "engine/sounds/building.h"

namespace vornell {

using nlohmann::json;

namespace {

bool is_instrument_device(const Plugin& p) {
  if (p.kind != PluginKind::builtin) return false;
  const DeviceSpec* spec = find_device_spec(p.type);
  return spec && spec->is_instrument;
}

struct EffectSpec {
  std::string kind;
  ParamMap params;
  std::string preset;
};

}  // namespace

CommandResult fx_replace_command(Engine& engine, const json& args) {
  std::optional<std::string> target = arg_str_opt(args, "target");
  if (!target) return fail("missing 'target'");
  std::optional<std::string> plugin = arg_str_opt(args, "plugin");
  if (!plugin) return fail("missing 'plugin'");
  std::optional<std::string> with = arg_str_opt(args, "with");
  if (!with) return fail("missing 'with'");
  const EffectPreset* preset = nullptr;
  for (const EffectPreset& row : EFFECT_PRESETS) {
    if (*with == "fxpreset:" + std::string(row.kind) + ":" + std::string(row.name) || cmdtext::ascii_iequal(row.name, *with)) {
      preset = &row;
      break;
    }
  }
  std::optional<json> params;
  if (args.is_object() && args.contains("params") && args["params"].is_object()) params = args["params"];

  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    // The chain is decided once: "master" exactly, else a track by id or name.
    std::string chain_target = "master";
    if (*target != "master") {
      Result<std::string> id = resolve_track_id(project, *target);
      if (!id) return std::move(id).take_error();
      chain_target = *id;
    }
    Result<Plugin> found = find_plugin_on_target(engine.state, chain_target, *plugin);
    if (!found) return std::move(found).take_error();
    std::string kind;
    ParamMap values;
    if (preset) {
      kind = std::string(preset->kind);
      values = preset_param_map(preset->kind, preset->params);
    } else {
      kind = *with;
      if (kind.rfind("ext:", 0) == 0) kind = kind.substr(4);
      else if (kind.rfind("fx:", 0) == 0) kind = kind.substr(3);
    }
    if (params)
      for (const auto& [key, value] : params->items())
        if (value.is_number()) values[key] = value.get<double>();
    Result<Plugin> made = make_plugin(engine, kind, values.empty() ? std::nullopt : std::optional<ParamMap>(values));
    if (!made) return std::move(made).take_error();
    if (is_instrument_device(*made)) return fail("'" + made->name + "' is an instrument — use track_set_instrument");
    if (preset) made->name = std::string(preset->name);
    Result<std::vector<Plugin>*> chain = target_chain(project, chain_target);
    if (!chain) return std::move(chain).take_error();
    auto it = std::find_if((*chain)->begin(), (*chain)->end(), [&](const Plugin& p) { return p.id == found->id; });
    if (it == (*chain)->end())
      return fail("'" + found->name + "' is the track's instrument, not an insert — use track_set_instrument");
    std::size_t index = static_cast<std::size_t>(it - (*chain)->begin());
    json out = json::object();
    out["id"] = made->id;
    out["type"] = made->type;
    out["name"] = made->name;
    out["replaced"] = found->name;
    out["index"] = index;
    out["track"] = chain_target;
    *it = std::move(*made);
    return out;
  });
}

CommandResult add_sound_effects(Engine& engine, const std::string& target, const SoundItem& item) {
  return edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    std::string resolved = "master";
    if (!(target.size() == 6 && cmdtext::ascii_iequal(target, "master"))) {
      Result<std::string> id = resolve_track_id(project, target);
      if (!id) return std::move(id).take_error();
      resolved = *id;
    }
    std::vector<EffectSpec> specs;
    if (item.kind == "effect_preset") {
      const EffectPreset* row = find_effect_preset_by_id(item.id);
      if (!row) return fail("unknown preset");
      specs.push_back({std::string(row->kind), preset_param_map(row->kind, row->params), std::string(row->name)});
    } else if (item.kind == "chain") {
      const EffectChain* row = find_effect_chain_by_id(item.id);
      if (!row) return fail("unknown chain");
      for (const ChainStep& s : row->steps)
        specs.push_back({std::string(s.kind), preset_param_map(s.kind, s.params), std::string(s.preset)});
    } else {
      std::size_t colon = item.id.find(':');
      specs.push_back({colon == std::string::npos ? std::string() : item.id.substr(colon + 1), {}, {}});
    }
    json plugins = json::array();
    for (const EffectSpec& spec : specs) {
      Result<Plugin> made = make_plugin(engine, spec.kind, spec.params.empty() ? std::nullopt : std::optional<ParamMap>(spec.params));
      if (!made) return std::move(made).take_error();
      if (is_instrument_device(*made)) return fail("'" + made->name + "' is an instrument");
      if (!spec.preset.empty()) made->name = spec.preset;
      plugins.push_back(json{{"id", made->id}, {"type", made->type}, {"name", made->name}});
      Result<std::vector<Plugin>*> chain = target_chain(project, resolved);
      if (!chain) return std::move(chain).take_error();
      (*chain)->push_back(std::move(*made));
    }
    json out = json::object();
    out["track"] = resolved;
    out["created_track"] = false;
    out["plugin"] = plugins.empty() ? json(nullptr) : plugins.back()["id"];
    out["plugins"] = std::move(plugins);
    out["sound"] = item.name;
    return out;
  });
}

}  // namespace vornell
