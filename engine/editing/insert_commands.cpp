// Insert commands: adding, removing and moving devices of a chain, and
// switching on a band of the built-in EQ.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/commands/args.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/device_records.h"
#include "engine/commands/sidechain.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/param_values.h"
#include "engine/editing/commands.h"
#include "engine/editing/support.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell::editing {

using nlohmann::json;

namespace {

// `index` of fx_add and fx_copy: cut toward zero; negative or not a number
// counts as 0; past the end counts as the end.
std::size_t chain_position(const json& args, std::size_t length) {
  std::optional<double> index = arg_number_opt(args, "index");
  if (!index) return length;
  double v = std::trunc(*index);
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(length)) return length;
  return static_cast<std::size_t>(v);
}

// The lookup pre-step of fx_remove, fx_move and eq_band_add: a short hold of
// the engine lock to find the device.
Result<Plugin> lookup_device(Engine& engine, const json& args, std::string& target, const char* fallback_text) {
  Result<std::string> t = arg_str(args, "target");
  if (!t) return std::move(t).take_error();
  target = *t;
  EngineLock guard = lock_project(engine);
  std::string text;
  if (fallback_text) {
    text = arg_str_opt(args, "plugin").value_or(fallback_text);
  } else {
    Result<std::string> p = arg_str(args, "plugin");
    if (!p) return std::move(p).take_error();
    text = *p;
  }
  return find_plugin_on_target(*guard, target, text);
}

constexpr const char* kBandTypes[] = {"bell", "low_shelf", "high_shelf", "low_cut", "high_cut", "notch", "band_pass", "tilt"};
constexpr const char* kPlaces[] = {"stereo", "left", "right", "mid", "side"};

std::string joined(const char* const* names, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

std::optional<int> band_type_from_name(std::string_view text) {
  std::string t = cmdtext::ascii_lower(cmdtext::trim(text));
  std::replace(t.begin(), t.end(), ' ', '_');
  std::replace(t.begin(), t.end(), '-', '_');
  for (int i = 0; i < 8; ++i)
    if (t == kBandTypes[i]) return i;
  if (t == "peak" || t == "peaking" || t == "bell_band") return 0;
  if (t == "lowshelf" || t == "low_shelving") return 1;
  if (t == "highshelf" || t == "high_shelving") return 2;
  if (t == "lowcut" || t == "highpass" || t == "high_pass" || t == "hpf") return 3;
  if (t == "highcut" || t == "lowpass" || t == "low_pass" || t == "lpf") return 4;
  if (t == "bandpass" || t == "bpf") return 6;
  return std::nullopt;
}

// Switches on the lowest free band of a built-in EQ and writes its fields.
Result<json> add_band_to_eq(Plugin& device, const json& args) {
  Result<double> freq = arg_number(args, "freq");
  if (!freq) return std::move(freq).take_error();
  int type = 0;
  if (args.contains("type")) {
    const json& v = args["type"];
    if (v.is_number()) {
      type = static_cast<int>(std::clamp(std::round(v.get<double>()), 0.0, 7.0));
    } else if (v.is_string()) {
      std::optional<int> t = band_type_from_name(v.get<std::string>());
      if (!t) return fail("unknown band type '" + v.get<std::string>() + "'. Use one of: " + joined(kBandTypes, 8));
      type = *t;
    } else if (!v.is_null()) {
      return fail("'type' must be a name");
    }
  }
  int place = 0;
  if (args.contains("place")) {
    const json& v = args["place"];
    if (v.is_number()) {
      place = static_cast<int>(std::clamp(std::round(v.get<double>()), 0.0, 4.0));
    } else if (v.is_string()) {
      std::string t = cmdtext::ascii_lower(cmdtext::trim(v.get<std::string>()));
      auto it = std::find_if(std::begin(kPlaces), std::end(kPlaces), [&](const char* p) { return t == p; });
      if (it == std::end(kPlaces)) return fail("unknown placement '" + v.get<std::string>() + "'. Use one of: " + joined(kPlaces, 5));
      place = static_cast<int>(it - std::begin(kPlaces));
    } else if (!v.is_null()) {
      return fail("'place' must be a name");
    }
  }
  const DeviceSpec* spec = find_device_spec("eq");
  int band = 0;
  for (int n = 1; n <= 24 && band == 0; ++n) {
    std::string key = "b" + std::to_string(n) + "_on";
    auto it = device.params.find(key);
    double on = it != device.params.end() ? it->second : (spec ? param_default(*spec, key) : 0.0);
    if (on < 0.5) band = n;
  }
  if (band == 0) return fail("all 24 EQ bands are in use — turn one off first (bN_on = 0)");
  double default_q = (type == 0 || type == 6) ? 1.0 : type == 5 ? 4.0 : type == 7 ? 0.5 : 0.7071;
  double gain = arg_number_opt(args, "gain").value_or(0.0);
  double q = arg_number_opt(args, "q").value_or(default_q);
  double slope = arg_number_opt(args, "slope").value_or(12.0);
  static const double kSlopes[] = {6, 12, 18, 24, 36, 48, 72, 96};
  double snapped = kSlopes[0];
  for (double s : kSlopes)
    if (std::fabs(s - slope) < std::fabs(snapped - slope)) snapped = s;
  double thresh = arg_number_opt(args, "dyn_thresh").value_or(-30.0);
  double range = arg_number_opt(args, "dyn_range").value_or(0.0);
  const std::string prefix = "b" + std::to_string(band) + "_";
  auto put = [&](const char* field, double value) -> double {
    std::string name = prefix + field;
    double stored = value;
    if (spec)
      if (const ParamSpec* row = find_param_spec(*spec, name)) stored = clamp_param_value(*row, value);
    device.params[name] = stored;
    return stored;
  };
  put("on", 1.0);
  put("type", type);
  double f = put("freq", *freq);
  double g = put("gain", gain);
  double qq = put("q", q);
  double sl = put("slope", snapped);
  put("place", place);
  double th = put("dyn_thresh", thresh);
  double ra = put("dyn_range", range);
  put("bypass", 0.0);
  json out = json::object();
  out["band"] = band;
  out["prefix"] = prefix;
  out["plugin"] = device.id;
  out["type"] = kBandTypes[type];
  out["place"] = kPlaces[place];
  out["freq"] = f;
  out["gain"] = g;
  out["q"] = qq;
  out["slope"] = sl;
  out["dyn_thresh"] = th;
  out["dyn_range"] = ra;
  return out;
}

}  // namespace

CommandResult fx_add(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Result<std::string> target = arg_str(a, "target");
    if (!target) return std::move(target).take_error();
    Result<std::string> type = arg_str(a, "type");
    if (!type) return std::move(type).take_error();
    Result<std::optional<ParamMap>> params = parse_params_object(a);
    if (!params) return std::move(params).take_error();
    Result<Plugin> device = make_plugin(engine, *type, *params);
    if (!device) return std::move(device).take_error();
    if (plugin_is_instrument(*device))
      return fail("'" + device->name + "' is an instrument — use track_set_instrument on an instrument track");
    if (std::optional<std::string> source = arg_str_opt(a, "sidechain")) {
      bool post_fader = arg_bool(a, "post_fader").value_or(false);
      Result<SideKey> key = check_key_source(project, *device, *target, *source, post_fader);
      if (!key) return std::move(key).take_error();
      device->sidechain = *key;
    }
    json out = serialize_plugin(*device);
    Result<std::vector<Plugin>*> chain = target_chain(project, *target);
    if (!chain) return std::move(chain).take_error();
    std::size_t at = chain_position(a, (*chain)->size());
    (*chain)->insert((*chain)->begin() + static_cast<std::ptrdiff_t>(at), std::move(*device));
    return out;
  });
}

CommandResult fx_remove(Engine& engine, const json& args) {
  std::string target;
  Result<Plugin> found = lookup_device(engine, args, target, nullptr);
  if (!found) return std::move(found).take_error();
  const std::string id = found->id, name = found->name;
  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    // Running device states go into the project first, so undo gives back
    // the device as it sounded.
    sync_device_states(engine.state);
    Result<std::vector<Plugin>*> chain = target_chain(project, target);
    if (!chain) return std::move(chain).take_error();
    std::size_t before = (*chain)->size();
    auto& list = **chain;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Plugin& p) { return p.id == id; }), list.end());
    if (list.size() == before) return fail("that is the track's instrument, not an insert — replace it with track_set_instrument");
    // Lanes and MIDI mappings of the removed device go in the same step.
    drop_dangling_references(project);
    return json{{"removed", name}};
  });
}

CommandResult fx_move(Engine& engine, const json& args) {
  std::string target;
  Result<Plugin> found = lookup_device(engine, args, target, nullptr);
  if (!found) return std::move(found).take_error();
  Result<double> index = arg_number(args, "index");
  if (!index) return std::move(index).take_error();
  std::size_t wanted = 0;
  if (*index > 0) wanted = *index >= 1.8446744073709552e19 ? std::numeric_limits<std::size_t>::max()
                                                           : static_cast<std::size_t>(*index);
  const std::string id = found->id;
  return edit_project(engine, args, [&](Project& project, const json&) -> CommandResult {
    Result<std::vector<Plugin>*> chain = target_chain(project, target);
    if (!chain) return std::move(chain).take_error();
    auto& list = **chain;
    auto it = std::find_if(list.begin(), list.end(), [&](const Plugin& p) { return p.id == id; });
    if (it == list.end()) return fail("not an insert");
    Plugin device = std::move(*it);
    list.erase(it);
    std::size_t at = std::min(wanted, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(device));
    json order = json::array();
    for (const Plugin& p : list) order.push_back(p.name);
    return json{{"order", order}};
  });
}

CommandResult eq_band_add(Engine& engine, const json& args) {
  std::string target;
  Result<Plugin> found = lookup_device(engine, args, target, "eq");
  if (!found) return std::move(found).take_error();
  if (found->kind != PluginKind::builtin || found->type != "eq")
    return fail("'" + found->name + "' is not the built-in eq — add one with fx_add type=eq");
  const std::string id = found->id;
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    Plugin* device = find_plugin_mut(project, id);
    if (!device) return fail("plugin vanished");
    return add_band_to_eq(*device, a.is_object() ? a : json::object());
  });
}

}  // namespace vornell::editing
