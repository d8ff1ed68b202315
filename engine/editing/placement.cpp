#include "engine/editing/placement.h"

#include <algorithm>

#include "engine/commands/args.h"
#include "engine/commands/device_records.h"
#include "engine/commands/transaction.h"
#include "engine/editing/audio_import.h"
#include "engine/editing/pattern.h"
#include "engine/editing/support.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;
using editing::drop_dangling_references;

namespace {

Result<json> finish(CommandResult r) {
  if (!r) return std::move(r).take_error();
  return std::move(*r);
}

}  // namespace

Result<json> place_instrument_sound(Engine& engine, const SoundEntry& sound, const std::optional<std::string>& track,
                                    const std::optional<std::string>& name, const PluginForSound& plugin_for_sound) {
  return finish(edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    if (!plugin_for_sound) return fail("not a built-in preset");
    Result<Plugin> plugin = plugin_for_sound(engine.state, sound);
    if (!plugin) return std::move(plugin).take_error();
    std::string track_id;
    bool created = false;
    if (track) {
      Result<std::string> id = resolve_track_id(project, *track);
      if (!id) return std::move(id).take_error();
      Track* t = project.find_track(*id);
      if (!t) return fail("track vanished");
      if (t->kind != TrackKind::instrument)
        return fail("'" + t->name + "' is not an instrument track — leave `track` out and a new one is made");
      t->instrument = *plugin;
      track_id = *id;
      drop_dangling_references(project);
    } else {
      std::string wanted = name ? *name : (sound.kind == "kit" || sound.id == "inst:drums") ? "Drums" : sound.name;
      Track t = Track::create(TrackKind::instrument, unique_track_name(project, wanted), project.tracks.size());
      t.instrument = *plugin;
      track_id = t.id;
      project.tracks.push_back(std::move(t));
      created = true;
    }
    return json{{"track", track_id}, {"created_track", created}, {"plugin", plugin->id}, {"sound", sound.name}};
  }));
}

Result<json> place_pattern_sound(Engine& engine, const std::optional<std::string>& track,
                                 const std::optional<std::string>& name, double start, std::uint32_t bars,
                                 const DrumPatternPreset& preset, const std::string& sound_name,
                                 const AddDrumTrack& add_drum_track) {
  return finish(edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    std::string track_id;
    bool created = false;
    if (track) {
      Result<std::string> id = resolve_track_id(project, *track);
      if (!id) return std::move(id).take_error();
      const Track* t = project.find_track(*id);
      if (!t || t->kind != TrackKind::instrument)
        return fail("patterns go on instrument tracks — leave `track` out and a drum track is made");
      track_id = *id;
    } else if (add_drum_track) {
      Result<std::string> id = add_drum_track(project, name);
      if (!id) return std::move(id).take_error();
      track_id = *id;
      created = true;
    } else {
      // The kit library (Pandrel kits) is not part of this build: a new drum
      // track plays the built-in drum kit device.
      Result<Plugin> drums = make_plugin(engine, "drums", std::nullopt);
      if (!drums) return std::move(drums).take_error();
      Track t = Track::create(TrackKind::instrument, unique_track_name(project, name.value_or("Drums")), project.tracks.size());
      t.instrument = std::move(*drums);
      track_id = t.id;
      project.tracks.push_back(std::move(t));
      created = true;
    }
    StepPattern pattern = pattern_from_preset(preset);
    Result<std::string> clip = write_pattern_to_clip(project, track_id, std::nullopt, start, true, bars, pattern, false);
    if (!clip) return std::move(clip).take_error();
    return json{{"track", track_id}, {"created_track", created}, {"clip", *clip}, {"sound", sound_name}};
  }));
}

Result<json> import_audio_clip(Engine& engine, const std::optional<std::string>& track,
                               const std::optional<std::string>& name, const SoundEntry& sound,
                               const std::string& sound_name, double start) {
  std::optional<std::string> asset_ref;
  std::optional<PreparedImport> prepared;
  if (sound.id.size() >= 6 && sound.id.rfind("asset:", 0) == 0) {
    asset_ref = sound.id.substr(6);
  } else {
    std::string path = sound.id.rfind("file:", 0) == 0 ? sound.id.substr(5) : sound.id;
    // Read and decoded here, before the edit holds the engine lock.
    prepared = prepare_import(engine, path);
  }
  return finish(edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    std::string track_id;
    bool created = false;
    if (track) {
      Result<std::string> id = resolve_track_id(project, *track);
      if (!id) return std::move(id).take_error();
      const Track* t = project.find_track(*id);
      if (!t || t->kind != TrackKind::audio)
        return fail("audio files go on audio tracks — leave `track` out and a new one is made");
      track_id = *id;
    } else {
      Track t = Track::create(TrackKind::audio, unique_track_name(project, name.value_or(sound.name)), project.tracks.size());
      track_id = t.id;
      project.tracks.push_back(std::move(t));
      created = true;
    }
    std::string asset_id;
    if (asset_ref) {
      asset_id = *asset_ref;
    } else {
      Result<std::string> id = import_prepared(engine.state, project, *prepared);
      if (!id) return std::move(id).take_error();
      asset_id = *id;
    }
    auto it = project.assets.find(asset_id);
    if (it == project.assets.end()) return fail("that audio is no longer in the project");
    Clip clip = Clip::new_audio(it->second.name, asset_id, std::max(start, 0.0), it->second.duration);
    std::string clip_id = clip.id;
    Track* t = project.find_track(track_id);
    if (!t) return fail("track vanished");
    t->clips.push_back(std::move(clip));
    return json{{"track", track_id}, {"created_track", created}, {"clip", clip_id}, {"sound", sound_name}};
  }));
}

Result<std::string> add_starter_beat(Engine& engine, const std::string& track_id) {
  std::string clip_id;
  CommandResult r = edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    StepPattern pattern = pattern_from_preset(DRUM_PATTERN_PRESETS.front());
    Result<std::string> clip = write_pattern_to_clip(project, track_id, std::nullopt, 0.0, true, 2, pattern, false);
    if (!clip) return std::move(clip).take_error();
    clip_id = *clip;
    return json::object();
  });
  if (!r) return std::move(r).take_error();
  return clip_id;
}

}  // namespace vornell
