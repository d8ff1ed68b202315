// Placing online catalogue items: audio clips, Pandrel pads and MIDI parts.
#include "engine/sounds/online/place.h"

#include <cmath>

#include "engine/commands/args.h"
#include "engine/runtime/engine.h"
#include "engine/sounds/online/catalog.h"
#include "engine/sounds/online/midi_file.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using nlohmann::json;

namespace {

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

std::optional<std::string> string_at(const json& r, const char* key) {
  if (r.is_object() && r.contains(key) && r[key].is_string()) return r[key].get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> preferred_audio_file(const CatalogEntry& entry) {
  for (const char* label : {"hard", "wav", "medium", "soft"})
    for (const auto& [l, path] : entry.files)
      if (l == label) return path;
  return std::nullopt;
}

std::optional<std::string> first_instrument_item(Engine& engine, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    Result<SoundItem> item = find_library_item(engine, n);
    if (item && (item->kind == "preset" || item->kind == "instrument")) return item->id;
  }
  return std::nullopt;
}

std::string midi_track_name(bool drums, const std::string& item_name, const std::string& part) {
  if (!drums && part == "bass") return item_name + " Bass";
  return item_name;
}

std::uint64_t bars_for_beats(double file_beats, std::uint32_t num, std::uint32_t den) {
  double bar = std::max<std::uint32_t>(num, 1) * 4.0 / std::max<std::uint32_t>(den, 1);
  double bars = std::ceil(file_beats / bar - 0.000001);
  return bars < 1 || !std::isfinite(bars) ? 1 : static_cast<std::uint64_t>(bars);
}

CommandResult place_sound_item(Engine& engine, const json& args, const std::string& item_id,
                               const std::optional<std::string>& track, double start, const std::optional<std::string>& name) {
  std::optional<CatalogEntry> entry = find_catalog_entry(item_id);
  if (!entry) return fail("that sound is no longer in the library");
  const std::string gesture = arg_str_opt(args, "gesture").value_or(new_id("snd"));
  std::optional<Track> target;
  if (track) {
    EngineLock guard = lock_project(engine);
    Result<std::string> id = resolve_track_id(guard->project, *track);
    if (!id) return std::move(id).take_error();
    if (const Track* t = guard->project.find_track(*id)) target = *t;
  }
  if (entry->kind == "loop" || entry->kind == "oneshot") {
    std::optional<std::string> file = preferred_audio_file(*entry);
    if (!file) return fail("that sound has no audio file");
    Result<std::filesystem::path> local = download_sound(*file);
    if (!local) return std::move(local).take_error();
    const std::string path = local->string();
    if (target && target->instrument && target->instrument->kind == PluginKind::builtin && target->instrument->type == "pandrel") {
      if (entry->kind == "loop")
        return fail("'" + entry->name + "' is a loop — loops go on audio tracks; leave `track` out and a new one is made");
      json pad = args.is_object() && args.contains("pad") ? args["pad"] : json(entry->instrument);
      CommandResult r = execute_command(engine, "pandrel_sample_assign",
                                        json{{"track", target->id}, {"pad", pad}, {"file", path}, {"gesture", gesture}});
      if (!r) return r;
      json out = *r;
      out["track"] = target->id;
      out["created_track"] = false;
      out["sound"] = entry->name;
      out["file"] = path;
      return out;
    }
    json add = json::object();
    add["id"] = "file:" + path;
    add["start"] = start;
    add["fit"] = "none";
    add["gesture"] = gesture;
    add["name"] = name.value_or(entry->name);
    if (target) add["track"] = target->id;
    CommandResult placed = execute_command(engine, "sound_add", add);
    if (!placed) return placed;
    json out = *placed;
    if (entry->kind == "loop" && entry->bpm) {
      std::string clip = string_at(out, "clip").value_or("");
      double song_bpm;
      {
        EngineLock guard = lock_project(engine);
        song_bpm = TempoMap::of(guard->project).bpm_at_seconds(start);
      }
      if (std::fabs(song_bpm - *entry->bpm) > 0.05) {
        CommandResult s = execute_command(engine, "clip_stretch", json{{"clip", clip}, {"source_bpm", *entry->bpm}, {"gesture", gesture}});
        out["stretched"] = s.ok();
      }
    }
    out["sound"] = entry->name;
    out["file"] = path;
    return out;
  }
  // MIDI
  const std::string part = arg_str_opt(args, "part").value_or("main");
  const bool bass = part == "bass";
  std::optional<std::string> file;
  for (const auto& [label, path] : entry->files)
    if (label == (bass ? "bass" : "mid")) {
      file = path;
      break;
    }
  if (!file) return fail(bass ? "'" + entry->name + "' has no bass line" : std::string("that MIDI item has no .mid file"));
  Result<std::filesystem::path> local = download_sound(*file);
  if (!local) return std::move(local).take_error();
  Result<MidiFileNotes> midi = read_midi_file(local->string());
  if (!midi) return std::move(midi).take_error();
  if (midi->notes.empty()) return fail("that MIDI file has no notes");
  const bool drums = entry->instrument == "drums";
  std::string track_id;
  bool created = false;
  if (!target) {
    std::string track_name = name.value_or(midi_track_name(drums, entry->name, part));
    CommandResult made = fail("");
    if (drums) {
      made = execute_command(engine, "track_create",
                             json{{"type", "drums"}, {"name", track_name}, {"pattern", "none"}, {"gesture", gesture}});
    } else {
      std::vector<std::string> candidates = bass ? std::vector<std::string>{"Ladder Bass", "Sub Bass", "Bass"}
                                                 : std::vector<std::string>{"Electric Piano", "Reed Piano", "Warm Pad"};
      std::string instrument = first_instrument_item(engine, candidates).value_or(kDefaultInstrumentId);
      made = execute_command(engine, "sound_add", json{{"id", instrument}, {"name", track_name}, {"gesture", gesture}});
    }
    if (!made) return made;
    std::optional<std::string> id = string_at(*made, "track");
    if (!id) id = string_at(*made, "id");
    if (!id) return fail("could not make a track for it");
    track_id = *id;
    created = true;
  } else {
    if (target->kind != TrackKind::instrument)
      return fail("MIDI goes on instrument tracks and '" + target->name + "' is not one — leave `track` out and a new one is made");
    track_id = target->id;
  }
  double end = start, clip_beats = 0, bar_beats = 4;
  std::uint64_t bars = 1;
  {
    EngineLock guard = lock_project(engine);
    TempoMap map = TempoMap::of(guard->project);
    auto [num, den] = map.meter_at_beat(map.seconds_to_beat(start));
    bar_beats = std::max<std::uint32_t>(num, 1) * 4.0 / std::max<std::uint32_t>(den, 1);
    bars = bars_for_beats(midi->length, num, den);
    clip_beats = static_cast<double>(bars) * bar_beats;
    end = map.seconds_after_beats(start, clip_beats);
  }
  json notes = json::array();
  for (const MidiFileNote& n : midi->notes)
    notes.push_back(json{{"pitch", n.pitch}, {"velocity", n.velocity}, {"start", number_or_null(n.start)}, {"length", number_or_null(n.length)}});
  CommandResult clip_made = execute_command(
      engine, "midi_clip_create",
      json{{"track", track_id}, {"start", start}, {"length", number_or_null(end - start)}, {"notes", notes}, {"gesture", gesture}});
  if (!clip_made) return clip_made;
  std::optional<std::string> clip = string_at(*clip_made, "clip");
  if (!clip) clip = string_at(*clip_made, "id");
  if (clip)
    (void)execute_command(engine, "clip_set",
                          json{{"clip", *clip}, {"name", bass ? entry->name + " (bass)" : entry->name}, {"gesture", gesture}});
  json out = json::object();
  out["track"] = track_id;
  out["created_track"] = created;
  out["clip"] = clip.value_or("");
  out["sound"] = entry->name;
  out["bars"] = number_or_null(clip_beats / bar_beats);
  out["notes"] = midi->notes.size();
  out["key"] = entry->key;
  out["bpm"] = entry->bpm ? number_or_null(*entry->bpm) : json(nullptr);
  return out;
}

}  // namespace vornell
