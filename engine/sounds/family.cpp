// The sound command family: exact names, the plugin-preset route, and the
// commands handled here (sound_list, sound_preview_stop, sound_favorite,
// sound_folders, plugins_status).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "engine/editing/editing.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/building.h"
#include "engine/sounds/family.h"
#include "engine/sounds/online/catalog.h"
#include "engine/sounds/prefs.h"
#include "engine/sounds/preview/preview.h"
#include "engine/sounds/record.h"
#include "engine/sounds/seams.h"

namespace vornell {

using nlohmann::json;

namespace {

std::uint64_t read_limit(const json& args) {
  if (!args.is_object() || !args.contains("limit")) return 200;
  const json& v = args["limit"];
  std::uint64_t limit;
  if (v.is_number_unsigned()) {
    limit = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    limit = i < 0 ? 0 : static_cast<std::uint64_t>(i);
  } else if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (!(d > 0)) limit = 0;
    else if (d >= 18446744073709551615.0) limit = std::numeric_limits<std::uint64_t>::max();
    else limit = static_cast<std::uint64_t>(d);
  } else {
    return 200;
  }
  return limit == 0 ? 1 : limit;
}

json item_json(const SoundItem& item, bool favourite) {
  json o = json::object();
  o["id"] = item.id;
  o["name"] = item.name;
  o["kind"] = item.kind;
  o["category"] = item.category;
  o["tags"] = item.tags;
  o["about"] = item.about;
  o["favorite"] = favourite;
  o["previewable"] = item.previewable;
  return o;
}

CommandResult sound_list(Engine& engine, const json& args) {
  std::vector<std::string> words;
  if (std::optional<std::string> q = arg_str_opt(args, "query")) words = lower_words(*q);
  std::optional<std::string> kind = arg_str_opt(args, "kind");
  const std::vector<std::string> favourites = favourites_copy();
  const bool only_favourites = arg_bool(args, "favorites").value_or(false);
  const std::uint64_t limit = read_limit(args);
  std::vector<SoundItem> list = build_sound_list(engine);
  std::vector<std::string> categories;
  std::unordered_set<std::string> seen_categories;
  json items = json::array();
  std::uint64_t count = 0;
  for (const SoundItem& item : list) {
    if (kind && item.kind != *kind) continue;
    if (!sound_matches_words(item, words)) continue;
    const bool favourite = std::find(favourites.begin(), favourites.end(), item.id) != favourites.end();
    if (only_favourites && !favourite) continue;
    if (seen_categories.insert(item.category).second) categories.push_back(item.category);
    ++count;
    if (items.size() < limit) items.push_back(item_json(item, favourite));
  }
  json out = json::object();
  out["count"] = count;
  out["items"] = std::move(items);
  out["categories"] = std::move(categories);
  out["folders"] = folders_copy();
  out["library"] = online_catalog_status_json();
  return out;
}

CommandResult sound_preview_stop(Engine& engine) {
  if (engine.audio) engine.audio->preview.stop();
  return json{{"stopped", true}};
}

CommandResult plugins_status(Engine& engine) {
  std::shared_ptr<const PluginStatusSource> host = plugin_status_source(engine);
  return plugins_status_json(host.get(), [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  });
}

std::optional<CommandResult> route_plugin_preset_sound(Engine& engine, const std::string& name, const json& args) {
  if (!args.is_object()) return std::nullopt;
  std::optional<std::string> id = arg_str_opt(args, "id");
  if (!id || id->size() < 3 || id->compare(0, 3, "pp:") != 0) return std::nullopt;
  if (name == "sound_preview") return preview_plugin_preset(engine, args);
  json step = json::object();
  step["id"] = *id;
  if (args.contains("track")) step["track"] = args["track"];
  if (args.contains("name")) step["name"] = args["name"];
  return preset_step_command(engine, step);
}

}  // namespace

std::string scan_age_text(std::int64_t scanned_at, std::int64_t now) {
  if (now < 0) return "never";
  std::int64_t age = now > scanned_at ? now - scanned_at : 0;
  if (age < 90) return "just now";
  if (age < 3600) return std::to_string(age / 60) + " minutes ago";
  if (age < 172800) return std::to_string(age / 3600) + " hours ago";
  return std::to_string(age / 86400) + " days ago";
}

json plugins_status_json(const PluginStatusSource* host, const std::function<std::int64_t()>& now) {
  if (!host)
    return json{{"available", false}, {"count", 0},         {"instruments", 0},
                {"effects", 0},       {"scanned", "never"}, {"failed", json::array()},
                {"note", "third-party plugin hosting is not available in this build"}};
  std::vector<PluginSummary> plugins = host->plugins();
  json status = host->scan_status();
  std::uint64_t instruments = 0;
  std::vector<std::string> vendors;
  for (const PluginSummary& p : plugins) {
    if (p.is_instrument) ++instruments;
    vendors.push_back(p.vendor);
  }
  std::sort(vendors.begin(), vendors.end());
  vendors.erase(std::unique(vendors.begin(), vendors.end()), vendors.end());
  if (!status.is_object()) return status;
  std::string scanned = "never";
  auto at = status.find("scanned_at");
  if (at != status.end() && (at->is_number_unsigned() || (at->is_number_integer() && at->get<std::int64_t>() >= 0))) {
    std::int64_t when = at->is_number_unsigned()
                            ? static_cast<std::int64_t>(std::min<std::uint64_t>(at->get<std::uint64_t>(), INT64_MAX))
                            : at->get<std::int64_t>();
    scanned = scan_age_text(when, now());
  }
  status["available"] = true;
  status["count"] = plugins.size();
  status["instruments"] = instruments;
  status["effects"] = plugins.size() - instruments;
  status["vendors"] = vendors.size();
  status["scanned"] = scanned;
  return status;
}

std::optional<CommandResult> run_sounds_command(Engine& engine, const std::string& name, json& args) {
  if (name == "sound_list") return sound_list(engine, args);
  if (name == "sound_add") {
    if (std::optional<CommandResult> routed = route_plugin_preset_sound(engine, name, args)) return routed;
    return add_sound_to_track(engine, args);
  }
  if (name == "sound_preview_stop") return sound_preview_stop(engine);
  if (name == "sound_favorite") {
    std::optional<std::string> id = arg_str_opt(args, "id");
    if (!id) return CommandResult(fail("missing 'id'"));
    return CommandResult(set_favourite(*id, arg_bool(args, "on").value_or(true)));
  }
  if (name == "sound_folders") {
    if (args.is_object() && args.contains("folders") && args["folders"].is_array()) {
      Result<json> r = replace_sound_folders(args["folders"]);
      if (!r) return CommandResult(std::move(r).take_error());
      return CommandResult(*r);
    }
    return CommandResult(json{{"folders", folders_copy()}});
  }
  if (name == "plugins_status") return plugins_status(engine);
  if (name == "fx_replace") return fx_replace_command(engine, args);
  if (name == "track_create") return track_create_command(engine, args);
  if (name == "pattern_set" || name == "pattern_get") return run_pattern_command(engine, name, args);
  if (name == "sound_preview") {
    if (std::optional<CommandResult> routed = route_plugin_preset_sound(engine, name, args)) return routed;
    return sound_preview_command(engine, args);
  }
  // Offered once a recorder has installed its start.
  if (name == "record_now" && start_recording_available()) return record_now_command(engine, args);
  return std::nullopt;
}

}  // namespace vornell
