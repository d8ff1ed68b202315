// The catalogue entries of the sound command family. The descriptions are
// what the assistant learns these commands from: fixed texts.
#include "engine/sounds/sounds.h"

namespace vornell {

using nlohmann::json;

namespace {

json typed(json type, std::string_view description) {
  return json{{"type", std::move(type)}, {"description", std::string(description)}};
}

}  // namespace

std::vector<CommandSpec> sounds_command_specs() {
  std::vector<CommandSpec> out;

  out.push_back(object_schema(
      "plugins_status",
      "What is installed and how the last plugin scan went: how many VST3/AU instruments and effects are known, when they "
      "were scanned (never = no scan yet; plugins_scan does one, and only when the user asks), which files were skipped "
      "because they crashed or hung with the reason, and whether a scan is running. Use it for \"why can't I see my "
      "plugin\", \"do I have any synths installed\".",
      json::object(), {}, true));

  {
    json p = json::object();
    p["target"] = schema_prop("string", "Track id or name, or \"master\"");
    p["plugin"] = schema_prop("string", "The effect to replace: id, type or name");
    p["with"] = schema_prop("string", "What goes there instead");
    p["params"] = schema_prop("object", "Initial parameters (built-ins)");
    out.push_back(object_schema(
        "fx_replace",
        "Swap one effect for another in the same insert slot, one undo step (\"use the other compressor here instead\", "
        "\"swap the reverb for <plugin name>\"). `with` is a built-in type, an installed VST3/AU effect by uid or name, or "
        "a library effect preset by id or name.",
        p, {"target", "plugin", "with"}, false));
  }

  {
    json p = json::object();
    p["query"] = schema_prop("string", "Words to match in names, categories and tags, e.g. \"warm pad\", \"vocal\", \"kick\"");
    p["kind"] = enum_prop(
        "Only this kind (plugin_preset: presets inside installed VST3/AU plugins; preset_list / preset_search say more "
        "about them. sample, loop, midi: the free Vornell sound library — drum and synth one-shots, synth loops, chord and "
        "drum-groove MIDI — downloaded on first use)",
        {"instrument", "preset", "kit", "effect", "effect_preset", "chain", "pattern", "audio", "plugin_preset", "sample",
         "loop", "midi"});
    p["favorites"] = schema_prop("boolean", "Only the user's favourites");
    p["limit"] = schema_prop("integer", "Most items to return (default 200)");
    out.push_back(object_schema(
        "sound_list",
        "The sound library in one list: instruments, synth presets, drum kits, effects, effect presets, effect chains "
        "(vocal chain, drum bus, master…), drum patterns, and audio files from the project and the user's sound folders. "
        "Each item has an id for sound_add / sound_preview. Filter with query words and/or kind. Use this to answer \"what "
        "sounds do I have\", \"find me a pad\", \"is there a vocal chain\".",
        p, {}, true));
  }

  {
    json p = json::object();
    p["id"] = schema_prop("string", "Item id from sound_list, or its name");
    p["track"] = schema_prop("string", "Track id or name, or \"master\" for effects and chains. Omit to create a track.");
    p["start"] = schema_prop("number", "Timeline position in seconds for patterns and audio (default 0)");
    p["bars"] = schema_prop("integer", "Patterns: how many bars the clip lasts (the pattern repeats). Default 4");
    p["fit"] = enum_prop(
        "Audio: auto (default) time-stretches a file of 45 s or less to the song tempo when its beat can be found; tempo "
        "always tries; none leaves it as recorded",
        {"auto", "tempo", "none"});
    p["name"] = schema_prop("string", "Name for a track it creates");
    p["pad"] = typed(json::array({"integer", "string"}),
                     "Library one-shots (kind sample) on a Pandrel track: the pad (MIDI note or pad name) the sample goes on");
    p["part"] = enum_prop("MIDI items: the chord part (default) or the bass line that comes with it", {"main", "bass"});
    p["gesture"] = schema_prop("string", "Undo group to join");
    out.push_back(object_schema(
        "sound_add",
        "Put a sound from the library into the session in one undo step. Without `track` it makes the right kind of track "
        "for it: an instrument, preset or kit makes an instrument track that plays at once; a drum pattern makes a drum "
        "track with the pattern on it; an audio file makes an audio track. With `track`: an instrument/preset/kit replaces "
        "that track's instrument, a pattern or audio file lands on it at `start`, and an effect, effect preset or chain is "
        "added to its inserts (track \"master\" for the master). `id` may also be a plain name (\"Vocal Chain\", \"Warm "
        "Pad\", \"Backbeat\"); the closest library item is used.",
        p, {"id"}, false));
  }

  {
    json p = json::object();
    p["id"] = schema_prop("string", "Item id from sound_list, or its name");
    p["level_db"] = schema_prop("number", "Preview level (default -6)");
    out.push_back(object_schema(
        "sound_preview",
        "Audition a library sound through the preview bus without touching the project: an instrument, preset or kit "
        "plays a short phrase in the song's key at the song's tempo, a pattern plays on its kit, an audio file plays from "
        "its start. A new preview replaces the one playing. Effects cannot be auditioned on their own.",
        p, {"id"}, true));
  }

  out.push_back(object_schema("sound_preview_stop", "Stop the preview.", json::object(), {}, true));

  {
    json p = json::object();
    p["id"] = schema_prop("string", "Item id");
    p["on"] = schema_prop("boolean", "Default true");
    out.push_back(object_schema(
        "sound_favorite",
        "Mark or unmark a library item as a favourite (kept across sessions, not part of the project).", p, {"id"}, true));
  }

  {
    json p = json::object();
    p["folders"] = list_prop("string", "Folder paths");
    out.push_back(object_schema(
        "sound_folders",
        "The user's sound folders (loops, samples). Give `folders` to replace the list; with no arguments it returns the "
        "current one. Audio files in them show up in sound_list as kind audio.",
        p, {}, true));
  }

  {
    json p = json::object();
    p["type"] = json{{"type", "string"}, {"enum", {"audio", "instrument", "drums", "bus"}}};
    p["name"] = schema_prop("string", "Track name");
    p["sound"] = schema_prop("string", "instrument / drums: library item id or name (e.g. \"Warm Pad\", \"Deep\" kit)");
    p["pattern"] = schema_prop("string", "drums: starter pattern name (default \"Backbeat\"), or \"none\"");
    p["start"] = schema_prop("number", "drums: where the starter pattern goes, seconds (default 0)");
    p["arm"] = schema_prop("boolean", "Record-arm the new track (and disarm the others)");
    out.push_back(object_schema(
        "track_create",
        "Make a track that is ready to use, one undo step. type audio: picks the next hardware input no other audio track "
        "uses. instrument: an instrument track playing Velune (default preset Electric Piano; `sound` names any instrument "
        "/ Velune preset / kit from sound_list). drums: a Pandrel sampled kit (the synthesized kit only until a kit is "
        "installed; `sound` names a kit) with a starter beat on it that pattern_set edits (pattern \"none\" for an empty "
        "kit). bus: a group / effect return. Prefer this to track_add when someone says \"give me a drum track\", \"add a "
        "keys track\", \"new vocal track\".",
        p, {"type"}, false));
  }

  {
    json p = json::object();
    p["track"] = schema_prop("string", "Track id or name.");
    p["count_in_bars"] = schema_prop("integer", "Bars of click before recording starts, 0–4 (default 1)");
    p["name"] = schema_prop("string", "Name for a track it creates");
    out.push_back(object_schema(
        "record_now",
        "Start recording with a count-in, in one go: arms `track` (or makes a new audio track on the next free input when "
        "none is given and nothing is armed; armed tracks are used as they are), plays `count_in_bars` of click from the "
        "preview bus, then records from the playhead exactly on the next bar. Stop with transport_stop. \"record me\", "
        "\"roll\", \"let me get this idea down\".",
        p, {}, false));
  }

  {
    json lane = json::object();
    lane["sound"] = schema_prop("string", "Drum pad: kick, snare, clap, rim, hat, open_hat, tom_low, tom_mid, tom_high, crash, ride, perc");
    lane["pitch"] = description_only("Instead of sound: MIDI note number or name (C2, F#3)");
    lane["steps"] = description_only("String (x X o .) or array of velocities 0–127");
    lane["gate"] = schema_prop("number", "Note length in steps (default 1; longer for bass lines and chords)");
    json p = json::object();
    p["clip"] = schema_prop("string", "MIDI clip id to rewrite");
    p["track"] = schema_prop("string", "Track id or name.");
    p["start"] = schema_prop("number", "Seconds (default 0)");
    p["bars"] = schema_prop("integer", "Clip length in bars (default: keep the clip's length, or 4 for a new one)");
    p["grid"] = schema_prop("string", "Step size: 1/16 (default), 1/8, 1/32, 1/16T, 1/8T");
    p["length"] = schema_prop("integer", "Steps in the pattern before it repeats (default one bar)");
    p["swing"] = schema_prop("number", "50 = straight, 66 = triplet feel, up to 75. Delays every second step.");
    p["merge"] = schema_prop("boolean", "Keep lanes that are not mentioned (default false)");
    p["lanes"] = json{{"type", "array"},
                      {"items", json{{"type", "object"}, {"properties", lane}, {"required", json::array({"steps"})}}}};
    out.push_back(object_schema(
        "pattern_set",
        "Write a step pattern as an ordinary MIDI clip, one undo step: a grid of steps per drum sound (or per pitch), with "
        "velocity and swing. The pattern repeats to fill the clip. Give `clip` to rewrite that clip, or `track` (+ "
        "`start`) to rewrite the clip that starts there or make one. Lanes not mentioned are cleared unless merge=true. "
        "Steps are either a string, one character per step (x hit, X accent, o ghost, . rest) or velocities 0–127. "
        "Example: {track: \"Drums\", lanes: [{sound: \"kick\", steps: \"x...x...x...x...\"}, {sound: \"snare\", steps: "
        "\"....x.......x...\"}, {sound: \"hat\", steps: \"x.x.x.x.x.x.x.x.\"}], swing: 58}",
        p, {"lanes"}, false));
  }

  {
    json p = json::object();
    p["clip"] = schema_prop("string", "MIDI clip id");
    p["track"] = schema_prop("string", "Or the track: its first MIDI clip is read");
    p["grid"] = schema_prop("string", "Step size (default 1/16)");
    out.push_back(object_schema(
        "pattern_get",
        "Read a MIDI clip back as a step pattern: grid, pattern length, swing and the steps of every lane, plus whether the "
        "clip is exactly that pattern repeated (`exact`). Read before changing a beat (\"take the kick off the 3\", \"add "
        "ghost notes\").",
        p, {}, true));
  }
  return out;
}

}  // namespace vornell
