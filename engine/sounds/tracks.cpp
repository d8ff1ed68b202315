// Built-in instruments for library items, and track_create.
#include <algorithm>
#include <cmath>

#include "engine/commands/device_records.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/dsp/catalogue.h"
#include "engine/editing/pattern.h"
#include "engine/editing/recording_and_render.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/building.h"
#include "engine/sounds/seams.h"

namespace vornell {

using nlohmann::json;

ParamMap preset_param_map(std::string_view kind, const ParamList& params) {
  ParamMap map;
  for (const auto& [name, value] : params) map[std::string(name)] = value;
  if (kind == "eq") {
    // A band the preset sets is a band it uses: switch it on explicitly.
    for (const auto& [name, value] : params) {
      if (name.size() < 3 || name[0] != 'b') continue;
      std::size_t underscore = name.find('_');
      if (underscore == std::string_view::npos || underscore < 2) continue;
      std::string_view digits = name.substr(1, underscore - 1);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      map["b" + std::string(digits) + "_on"] = 1;
    }
  }
  return map;
}

Result<Plugin> plugin_for_sound(const Engine& engine, const SoundItem& item) {
  std::size_t colon = item.id.find(':');
  std::string prefix = colon == std::string::npos ? item.id : item.id.substr(0, colon);
  std::string rest = colon == std::string::npos ? std::string() : item.id.substr(colon + 1);
  Result<Plugin> made = fail("");
  if (prefix == "inst" || prefix == "ext") {
    made = make_plugin(engine, rest, std::nullopt);
  } else if (prefix == "kit") {
    auto style = std::find_if(DRUM_KIT_STYLES.begin(), DRUM_KIT_STYLES.end(), [&](const DrumKitStyle& s) { return s.style == rest; });
    if (style == DRUM_KIT_STYLES.end()) return fail("unknown kit");
    made = make_plugin(engine, "drums", ParamMap{{"kit", static_cast<double>(style->kit)}});
  } else if (prefix == "preset") {
    if (rest.rfind("synth:", 0) != 0) return fail("not a built-in preset");
    const SynthSound* sound = find_synth_sound(std::string_view(rest).substr(6));
    if (!sound) return fail("unknown preset");
    made = make_plugin(engine, "synth", preset_param_map("synth", sound->params));
    if (made) made->state = "preset:" + std::string(sound->name);
  } else if (prefix == "pandrel") {
    made = make_plugin(engine, "pandrel", std::nullopt);
    if (made) made->state = pandrel_kit_state(rest);
  } else {
    return fail("'" + item.name + "' is not an instrument");
  }
  if (!made) return made;
  const DeviceSpec* spec = made->kind == PluginKind::builtin ? find_device_spec(made->type) : nullptr;
  if (!spec || !spec->is_instrument) return fail("'" + item.name + "' is an effect, not an instrument");
  if (item.kind == "kit") made->name = item.name;
  return made;
}

std::vector<std::uint64_t> next_free_input(const Project& project) {
  std::uint64_t n = 0;
  for (;;) {
    bool used = std::any_of(project.tracks.begin(), project.tracks.end(), [&](const Track& t) {
      return t.kind == TrackKind::audio && std::find(t.input.begin(), t.input.end(), n) != t.input.end();
    });
    if (!used) return {n};
    ++n;
  }
}

Result<const DrumPatternPreset*> find_starter_pattern(const std::string& text) {
  std::string wanted = cmdtext::lower(text);
  for (const DrumPatternPreset& p : DRUM_PATTERN_PRESETS)
    if (cmdtext::lower(p.name) == wanted) return &p;
  for (const DrumPatternPreset& p : DRUM_PATTERN_PRESETS)
    if (cmdtext::lower(p.name).find(wanted) != std::string::npos) return &p;
  std::string names;
  for (const DrumPatternPreset& p : DRUM_PATTERN_PRESETS) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return fail("no pattern '" + text + "'. Patterns: " + names);
}

Result<std::string> add_drum_track(const Engine& engine, Project& project, const std::optional<std::string>& wanted,
                                   std::optional<Plugin> instrument) {
  Track t = Track::create(TrackKind::instrument, unique_track_name(project, wanted.value_or("Drums")), project.tracks.size());
  if (!instrument) {
    Result<Plugin> made = fail("");
    if (pandrel_kits_installed()) {
      made = make_plugin(engine, "pandrel", std::nullopt);
    } else {
      ensure_kit_installed("boom-room");
      made = make_plugin(engine, "drums", std::nullopt);
    }
    if (!made) return std::move(made).take_error();
    instrument = std::move(*made);
  }
  t.instrument = std::move(instrument);
  std::string id = t.id;
  project.tracks.push_back(std::move(t));
  return id;
}

CommandResult create_track(Engine& engine, const TrackRequest& request) {
  return edit_project(engine, request.args, [&](Project& project, const json&) -> CommandResult {
    std::string track_id;
    json clip = nullptr;
    if (request.type == "audio" || request.type == "bus") {
      const bool audio = request.type == "audio";
      std::string name = request.name ? *request.name : numbered_track_name(project, audio ? "Audio" : "Bus");
      Track t = Track::create(audio ? TrackKind::audio : TrackKind::bus, name, project.tracks.size());
      if (audio) t.input = request.inputs;
      track_id = t.id;
      project.tracks.push_back(std::move(t));
    } else if (request.type == "instrument") {
      Plugin instrument;
      std::string default_name;
      if (request.sound) {
        Result<Plugin> made = plugin_for_sound(engine, *request.sound);
        if (!made) return std::move(made).take_error();
        instrument = std::move(*made);
        default_name = request.sound->kind == "kit" ? "Drums" : request.sound->name;
      } else {
        const SynthSound& first = SYNTH_SOUNDS.front();
        Result<Plugin> made = make_plugin(engine, "synth", preset_param_map("synth", first.params));
        if (!made) return std::move(made).take_error();
        instrument = std::move(*made);
        instrument.state = "preset:" + std::string(first.name);
        default_name = "Keys";
      }
      Track t = Track::create(TrackKind::instrument, unique_track_name(project, request.name.value_or(default_name)),
                              project.tracks.size());
      t.instrument = std::move(instrument);
      track_id = t.id;
      project.tracks.push_back(std::move(t));
    } else if (request.type == "drums") {
      std::optional<Plugin> instrument;
      if (request.sound) {
        Result<Plugin> made = plugin_for_sound(engine, *request.sound);
        if (!made) return std::move(made).take_error();
        instrument = std::move(*made);
      }
      Result<std::string> id = add_drum_track(engine, project, request.name, std::move(instrument));
      if (!id) return std::move(id).take_error();
      track_id = *id;
      std::string pattern_name = arg_str_opt(request.args, "pattern").value_or("Backbeat");
      if (!cmdtext::ascii_iequal(pattern_name, "none")) {
        Result<const DrumPatternPreset*> row = find_starter_pattern(pattern_name);
        if (!row) return std::move(row).take_error();
        double start = arg_number_opt(request.args, "start").value_or(0.0);
        if (!(start > 0)) start = 0;
        Result<std::string> written = write_pattern_to_clip(project, track_id, std::nullopt, start, true, 4,
                                                            pattern_from_preset(**row), false);
        if (!written) return std::move(written).take_error();
        clip = *written;
      }
    } else {
      return fail("unknown track type '" + request.type + "' — audio, instrument, drums or bus");
    }
    if (request.arm)
      for (Track& t : project.tracks.edit()) t.armed = t.id == track_id && t.kind != TrackKind::bus;
    const Track* made = project.find_track(track_id);
    if (!made) return fail("track vanished");
    json out = json::object();
    out["id"] = track_id;
    out["track"] = track_id;
    out["name"] = made->name;
    out["kind"] = made->kind == TrackKind::audio ? "audio" : made->kind == TrackKind::bus ? "bus" : "instrument";
    out["input"] = made->input;
    out["armed"] = made->armed;
    out["clip"] = clip;
    out["instrument"] = made->instrument ? json(made->instrument->name) : json(nullptr);
    return out;
  });
}

CommandResult track_create_command(Engine& engine, const json& args) {
  std::optional<std::string> type = arg_str_opt(args, "type");
  if (!type) return fail("missing 'type' (audio, instrument, drums, bus)");
  std::optional<std::string> name = arg_str_opt(args, "name");
  const bool arm = arg_bool(args, "arm").value_or(false);
  std::optional<SoundItem> sound;
  if (std::optional<std::string> s = arg_str_opt(args, "sound")) {
    Result<SoundItem> found = find_library_item(engine, *s);
    if (!found) return std::move(found).take_error();
    sound = std::move(*found);
  } else if (*type == "instrument" && find_device_spec("velune")) {
    Result<SoundItem> found = find_library_item(engine, "preset:velune:Electric Piano");
    if (found) sound = std::move(*found);
  }
  std::vector<std::uint64_t> inputs;
  {
    EngineLock guard = lock_project(engine);
    inputs = next_free_input(guard->project);
  }
  const bool synth_road = (*type == "drums" || *type == "instrument") && sound &&
                          (sound->id.rfind("preset:velune:", 0) == 0 || sound->id.rfind("preset:mirrel:", 0) == 0);
  if (synth_road) {
    json add = json::object();
    add["id"] = sound->id;
    if (name) add["name"] = *name;
    if (args.is_object() && args.contains("gesture")) add["gesture"] = args["gesture"];
    CommandResult r = add_sound_to_track(engine, add);
    if (!r) return r;
    json out = *r;
    if (arm && out.contains("track") && out["track"].is_string()) {
      Status armed = arm_only_track(engine, out["track"].get<std::string>());
      if (!armed) return std::move(armed).take_error();
      out["armed"] = true;
    }
    out["id"] = out.contains("track") ? out["track"] : json(nullptr);
    return out;
  }
  TrackRequest request{*type, name, inputs, sound, args.is_object() ? args : json::object(), arm};
  return create_track(engine, request);
}

}  // namespace vornell
