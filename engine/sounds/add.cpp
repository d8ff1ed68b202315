// sound_add: one library item into the project, in one undo step.
#include <cmath>

#include "engine/commands/transaction.h"
#include "engine/editing/pattern.h"
#include "engine/editing/placement.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#include "engine/sounds/building.h"
#include "engine/sounds/online/place.h"

namespace vornell {

using nlohmann::json;

namespace {

std::string gesture_of(const json& args) {
  if (std::optional<std::string> g = arg_str_opt(args, "gesture")) return *g;
  return new_id("snd");
}

json read_track_and_instrument(Engine& engine, const std::string& track_id, json out) {
  EngineLock guard = lock_project(engine);
  const Track* t = guard->project.find_track(track_id);
  out["name"] = t ? json(t->name) : json(nullptr);
  out["plugin"] = t && t->instrument ? json(t->instrument->id) : json(nullptr);
  return out;
}

// Takes a track this command added back out, by id, in the same gesture
// (edits of other commands and an earlier step the gesture joined stay). A
// step that is left holding no change is dropped again.
void remove_added_track(Engine& engine, const std::string& track_id, const std::string& gesture) {
  (void)execute_command(engine, "track_remove", json{{"track", track_id}, {"gesture", gesture}});
  EngineLock guard = lock_project(engine);
  EngineState& state = *guard;
  if (!state.undo.empty() && state.last_gesture == gesture && state.undo.back().eq(state.project)) {
    state.undo.pop_back();
    publish_state(engine, state);
  }
}

CommandResult add_synth_preset(Engine& engine, const json& args, const SoundItem& item, const std::optional<std::string>& track,
                               const std::optional<std::string>& name, bool velune) {
  const std::string gesture = gesture_of(args);
  const std::string prefix = velune ? "preset:velune:" : "preset:mirrel:";
  std::string track_id;
  bool created = false;
  if (track) {
    EngineLock guard = lock_project(engine);
    Result<std::string> id = resolve_track_id(guard->project, *track);
    if (!id) return std::move(id).take_error();
    track_id = *id;
  } else {
    CommandResult added = execute_command(engine, "track_add",
                                          json{{"kind", "instrument"}, {"name", name.value_or(item.name)}, {"gesture", gesture}});
    if (!added) return added;
    track_id = added->contains("id") && (*added)["id"].is_string() ? (*added)["id"].get<std::string>() : std::string();
    created = true;
  }
  CommandResult patched = execute_command(engine, velune ? "synth_patch" : "mirrel_patch",
                                          json{{"track", track_id}, {"preset", item.id.substr(prefix.size())}, {"gesture", gesture}});
  if (!patched) {
    if (created) remove_added_track(engine, track_id, gesture);
    return patched;
  }
  json out = json::object();
  out["id"] = track_id;
  out["track"] = track_id;
  out["created_track"] = created;
  out["sound"] = item.name;
  out["instrument"] = velune ? "Velune" : "Mirrel";
  return read_track_and_instrument(engine, track_id, std::move(out));
}

std::uint32_t read_bars(const json& args) {
  std::optional<double> b;
  if (args.contains("bars") && args["bars"].is_number()) b = args["bars"].get<double>();
  if (!b) return 4;
  double t = std::trunc(*b);
  if (!(t > 0)) t = 0;
  if (t == 0) t = 1;
  if (t > 64) t = 64;
  return static_cast<std::uint32_t>(t);
}

CommandResult add_audio(Engine& engine, const json& args, const SoundItem& item, const std::optional<std::string>& track,
                        const std::optional<std::string>& name, double start) {
  const std::string fit = arg_str_opt(args, "fit").value_or("auto");
  if (fit == "none") {
    Result<json> placed = import_audio_clip(engine, track, name, SoundEntry{item.id, item.name, item.kind}, item.name, start);
    if (!placed) return std::move(placed).take_error();
    return *placed;
  }
  const std::string gesture = gesture_of(args);
  json copy = args;
  copy["id"] = item.id;
  copy["fit"] = "none";
  copy["gesture"] = gesture;
  CommandResult placed = execute_command(engine, "sound_add", copy);
  if (!placed) return placed;
  json r = *placed;
  std::string clip = r.contains("clip") && r["clip"].is_string() ? r["clip"].get<std::string>() : std::string();
  double length = 0;
  {
    EngineLock guard = lock_project(engine);
    Result<Clip*> c = find_clip_mut(*guard, clip);
    if (c) length = (*c)->length;
  }
  if (fit == "tempo" || (length > 0.4 && length <= 45.0)) {
    CommandResult stretched = execute_command(engine, "clip_stretch", json{{"clip", clip}, {"fit", "tempo"}, {"gesture", gesture}});
    r["stretched"] = stretched.ok();
    if (stretched) r["stretch"] = *stretched;
    else if (fit == "tempo") r["note"] = stretched.error();
  } else {
    r["stretched"] = false;
  }
  return r;
}

}  // namespace

CommandResult add_sound_to_track(Engine& engine, const json& args) {
  if (!args.is_object()) return fail("missing 'id'");
  std::optional<std::string> id = arg_str_opt(args, "id");
  if (!id) return fail("missing 'id'");
  Result<SoundItem> found = find_library_item(engine, *id);
  if (!found) return std::move(found).take_error();
  const SoundItem& item = *found;
  std::optional<std::string> track = arg_str_opt(args, "track");
  double start = arg_number_opt(args, "start").value_or(0.0);
  if (!(start > 0)) start = 0;
  std::optional<std::string> name = arg_str_opt(args, "name");
  const std::string& kind = item.kind;
  if (kind == "kit" || kind == "instrument" || kind == "preset") {
    if (item.id.rfind("preset:velune:", 0) == 0) return add_synth_preset(engine, args, item, track, name, true);
    if (item.id.rfind("preset:mirrel:", 0) == 0) return add_synth_preset(engine, args, item, track, name, false);
    Result<json> placed = place_instrument_sound(engine, SoundEntry{item.id, item.name, item.kind}, track, name,
                                                 [&](EngineState&, const SoundEntry&) { return plugin_for_sound(engine, item); });
    if (!placed) return std::move(placed).take_error();
    return *placed;
  }
  if (kind == "pattern") {
    const DrumPatternPreset* row = nullptr;
    for (const DrumPatternPreset& p : DRUM_PATTERN_PRESETS)
      if (item.id == "pattern:" + std::string(p.name)) row = &p;
    if (!row) return fail("unknown pattern");
    Result<json> placed = place_pattern_sound(engine, track, name, start, read_bars(args), *row, item.name,
                                              [&](Project& project, const std::optional<std::string>& wanted) {
                                                return add_drum_track(engine, project, wanted, std::nullopt);
                                              });
    if (!placed) return std::move(placed).take_error();
    return *placed;
  }
  if (kind == "loop" || kind == "midi" || kind == "sample") return place_sound_item(engine, args, item.id, track, start, name);
  if (kind == "audio") return add_audio(engine, args, item, track, name, start);
  if (kind == "effect" || kind == "effect_preset" || kind == "chain") {
    if (!track) return fail("'" + item.name + "' is an effect — say which track it goes on (or \"master\")");
    return add_sound_effects(engine, *track, item);
  }
  return fail("cannot add a " + kind);
}

}  // namespace vornell
