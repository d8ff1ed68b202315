#include "engine/export/catalogue.h"

namespace vornell {

using nlohmann::json;

namespace {

json enum_text(std::initializer_list<const char*> values) {
  json p = {{"type", "string"}, {"enum", json::array()}};
  for (const char* v : values) p["enum"].push_back(v);
  return p;
}

json format_params() {
  json g = json::object();
  g["format"] = enum_prop("Default: from the file extension, else wav", {"wav", "flac", "mp3"});
  g["bit_depth"] = schema_prop("integer", "wav: 16 (TPDF dither), 24 or 32 (float). flac: 16 or 24. Default 24");
  g["mp3_mode"] = enum_prop("mp3: cbr = constant 320 kbps (default), vbr = highest-quality variable bitrate",
                            {"cbr", "vbr"});
  g["sample_rate"] = schema_prop("integer", "Convert to this rate on the way out, e.g. 44100. Default: the session rate");
  g["dither"] = schema_prop("boolean", "TPDF dither when writing 16-bit (default true)");
  json tags = schema_prop("object", "Metadata written into the file");
  tags["properties"] = {{"title", schema_prop("string", "")},
                        {"artist", schema_prop("string", "")},
                        {"album", schema_prop("string", "")},
                        {"year", schema_prop("string", "")},
                        {"track", schema_prop("string", "Track number, e.g. 3 or 3/12")}};
  g["tags"] = std::move(tags);
  return g;
}

json range_params() {
  json g = json::object();
  g["range"] = enum_prop("song = start to the last clip (default), loop = the loop range, custom = start/end",
                         {"song", "loop", "custom"});
  g["start"] = description_only(
      "Seconds, or text the timeline understands: \"bar 17\", \"1:23.5\", a section name (\"chorus 2\"). Giving "
      "start or end means range custom");
  g["end"] = description_only("Seconds or text, as start (\"last chorus end\", \"end - 8 bars\")");
  g["section"] = schema_prop("string",
                             "Export one named section (a marker): \"chorus 2\", \"bridge\", \"last chorus\". Same "
                             "as start and end at its edges");
  g["tail"] = description_only(
      "What follows the end of the range: \"auto\" keeps rendering until reverb and delay tails have died away "
      "(default for song), \"none\" stops dead (default for loop and custom), or a number of seconds");
  g["tail_db"] = schema_prop("number", "auto tail: the level in dBFS the tail must fall below (default -80)");
  g["tail_max"] = schema_prop("number", "auto tail: longest tail in seconds (default 15)");
  return g;
}

json run_params() {
  json g = json::object();
  g["background"] = schema_prop(
      "boolean",
      "Return at once with a job id; follow with export_status, stop with export_cancel. Default false: wait and "
      "return the files");
  g["realtime"] = schema_prop(
      "boolean",
      "Render at playback speed with hosted plugins in their realtime mode, for a VST3/AU that misbehaves when "
      "bounced offline. Default false (as fast as the machine goes)");
  return g;
}

json target_item() {
  json props = json::object();
  props["name"] = schema_prop("string", "Used in the file name");
  props["preset"] = schema_prop("string", "Start from a preset and change what is given here");
  props["lufs"] = schema_prop("number", "Integrated loudness target. Omit to keep the mix's own level");
  props["ceiling_db"] = schema_prop("number", "True-peak ceiling in dBTP (default -1)");
  props["format"] = enum_text({"wav", "flac", "mp3"});
  props["bit_depth"] = schema_prop("integer", "16, 24 or 32");
  props["mp3_mode"] = enum_text({"cbr", "vbr"});
  props["sample_rate"] = schema_prop("integer", "");
  props["dither"] = schema_prop("boolean", "");
  return json{{"description", "A preset name, or an object"},
              {"anyOf", json::array({json{{"type", "string"}}, json{{"type", "object"}, {"properties", props}}})}};
}

}  // namespace

CommandSpec export_spec(std::string name, std::string description, json properties, const std::vector<json>& groups) {
  json merged = properties.is_object() ? std::move(properties) : json::object();
  for (const json& group : groups) {
    for (auto it = group.begin(); it != group.end(); ++it) merged[it.key()] = it.value();
  }
  return object_schema(std::move(name), std::move(description), std::move(merged), {}, true);
}

std::vector<CommandSpec> export_command_specs() {
  const json format = format_params();
  const json range = range_params();
  const json run = run_params();
  std::vector<CommandSpec> out;

  json mix = json::object();
  mix["path"] = schema_prop(
      "string", "Output file. The extension picks the format. Default: <project name> in the project's bounces folder");
  mix["master"] = schema_prop(
      "boolean", "false = leave out the master chain and master fader (the raw sum of the tracks). Default true");
  out.push_back(export_spec(
      "export_mix",
      "Bounce the mix to one file: WAV (16-bit dithered, 24-bit, 32-bit float), FLAC (16/24) or MP3 (320 kbps or "
      "VBR), optionally at another sample rate and with tags. Renders a private copy of the session, so playback "
      "and the project are not disturbed. Returns the file with its duration, integrated LUFS and true peak.",
      std::move(mix), {format, range, run}));

  json stems = json::object();
  stems["dir"] = schema_prop("string", "Folder to write into. Default: Stems inside the project's bounces folder");
  stems["stems"] = enum_prop("Default tracks", {"tracks", "buses"});
  stems["tracks"] = list_prop(
      "string", "Only these tracks or buses (ids or names). Muted ones are rendered too when named here");
  stems["master"] = schema_prop("boolean", "true = run every stem through the master chain and fader as well. Default false");
  stems["prefix"] = schema_prop("string", "Put in front of every file name, e.g. the song title");
  stems["click"] = schema_prop(
      "boolean",
      "Also export each click track as a stem of its own (a click track is left out otherwise, as is any track on "
      "a monitor-only output). Default false");
  out.push_back(export_spec(
      "export_stems",
      "Export stems: one file per track, or per bus, all the same length so they line up at zero. stems \"tracks\" "
      "(default) = every audible track with clips, each through its own inserts, fader, pan, its bus and its sends "
      "(so a vocal stem carries its own reverb); a list in `tracks` picks certain tracks or buses. stems \"buses\" = "
      "one file per bus (everything routed or sent into it) plus one for each track that goes straight to the "
      "master: that set always sums to the mix exactly. Files are named NN Name from the track order. Without the "
      "master chain (default) the stems sum to the mix as long as the buses hold only linear effects (EQ, reverb, "
      "delay); the result says when they do not.",
      std::move(stems), {format, range, run}));

  json targets = json::object();
  targets["dir"] = schema_prop("string", "Folder to write into. Default: the project's bounces folder");
  targets["name"] = schema_prop("string", "Base file name (default: the project name). Files are named <name> - <target>");
  json list = schema_prop("array", "Default [\"streaming\", \"loud\", \"archive\"]");
  list["items"] = target_item();
  targets["targets"] = std::move(list);
  targets["tags"] = schema_prop("object", "Metadata for every file: title, artist, album, year, track");
  out.push_back(export_spec(
      "export_targets",
      "Render several masters of the mix in one go, each to its own loudness, true-peak ceiling and format. The mix "
      "is rendered once; for every target the limiter that ends the master chain (the one master_match_loudness "
      "uses, or a default one) is set on a private copy until the written file measures on target, so the "
      "session's master settings are exactly as they were afterwards. Targets are preset names or objects. "
      "Presets: streaming (-14 LUFS, -1 dBTP, 24-bit WAV), loud (-9 LUFS, -1 dBTP, 24-bit WAV), archive (24-bit "
      "WAV at the mix's own level, limiter as it is in the session), cd (16-bit 44.1 kHz WAV at the mix's own "
      "level), mp3 (-14 LUFS, -1 dBTP, 320 kbps MP3). Each file comes back with the LUFS and true peak measured "
      "from the file itself and whether it is within tolerance (0.5 LU, never over the ceiling).",
      std::move(targets), {range, run}));

  out.push_back(export_spec("export_status",
                            "Progress of the running export (0-1 and what it is doing), or the files and "
                            "measurements of the last one that finished.",
                            json::object(), {}));
  out.push_back(export_spec("export_cancel", "Stop the running export and remove the files it had written.",
                            json::object(), {}));
  return out;
}

}  // namespace vornell
