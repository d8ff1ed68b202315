// Catalogue entries of the automation and marker commands.
#include "engine/automation/commands.h"

namespace vornell {

using nlohmann::json;

namespace {

const char* const kTimeText =
    "Seconds as a number (12.5), or text: bars as \"17\", \"17.3\" (bar.beat), \"bar 17\", \"bar 17 beat 3\" "
    "(through the tempo map), clock time as \"12.5s\" or \"1:23.5\", \"end\", \"end - 8 bars\", a section name "
    "(\"chorus 2\", \"last chorus\", \"bridge\"), or \"last chorus end\"";

json time_prop(const std::string& description = kTimeText) {
  return {{"type", json::array({"number", "string"})}, {"description", description}};
}

json choice(std::initializer_list<const char*> values) { return {{"type", "string"}, {"enum", values}}; }

json choice(std::initializer_list<const char*> values, std::string_view description) {
  json c = choice(values);
  c["description"] = description;
  return c;
}

const char* const kTargetText = "A track or bus id/name, or \"master\".";

}  // namespace

json with_target_props(json properties) {
  if (!properties.is_object()) return properties;
  const std::pair<const char*, json> shared[] = {
      {"target", schema_prop("string", kTargetText)},
      {"param", schema_prop("string",
                            "volume (dB), pan (-1\u20261) or mute (0/1) of the target; with `plugin`, one of that "
                            "plugin's parameter names as in fx_set (e.g. b3_gain, cutoff, mix). Default volume")},
      {"plugin", schema_prop("string", "Automate a parameter of this insert or instrument: plugin id, type or name on "
                                       "the target (as in fx_set)")},
      {"send", schema_prop("string", "Automate the level (dB) of the target's send to this bus (id or name)")},
  };
  for (const auto& [key, prop] : shared)
    if (!properties.contains(key)) properties[key] = prop;
  return properties;
}

std::vector<CommandSpec> automation_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(object_schema(
      "automation_ramp",
      "Automate a move over time: go from one value to another between two times. The workhorse for mix moves: "
      "\"fade the song out over the last 8 bars\" (target master, to -60, start \"end - 8 bars\", end \"end\"), "
      "\"open the filter through the build\" (plugin synth, param cutoff, from 400, to 12000), \"bring the vocal up "
      "to -3 dB for the chorus\". Values are in the parameter's own unit: dB for volume and sends, -1\u20261 pan, Hz, "
      "ms, 0\u20131 for VST3/AU parameters. Outside the range the lane keeps what it had (or the control's current "
      "value), so nothing else moves. Fades to or from silence (-60) get a natural fade shape unless you give a "
      "curve. One undo step.",
      with_target_props({
          {"from", schema_prop("number", "Value at the start. Default: whatever the parameter is at that time, so the "
                                         "move starts without a jump")},
          {"to", schema_prop("number", "Value at the end")},
          {"start", time_prop()},
          {"end", time_prop()},
          {"section", schema_prop("string", "Instead of start/end: ramp across this whole section (a marker name; "
                                            "\"last chorus\", \"verse 2\")")},
          {"curve", choice({"linear", "exp", "log", "hold"},
                           "linear (default); exp = starts slowly and finishes fast; log = moves fast then settles; "
                           "hold = stays at `from` and steps to `to` at the end")},
          {"bend", schema_prop("number", "-1\u20261, finer control of the curve: positive like exp, negative like log. "
                                         "Overrides curve")},
      }),
      {"target", "to"}, false));
  out.push_back(object_schema(
      "automation_offset",
      "Relative automation: raise or lower a parameter by an amount across a time range, leaving everything outside "
      "untouched, with short ramps in and out so it does not jump. This is \"bring the vocal up 2 dB in the last "
      "chorus\" (target Vocal, delta 2, section \"last chorus\"), \"ride the guitars down 3 dB in the verses\", \"a "
      "bit more reverb send on the bridge\". Works on an empty lane (offsets the control's current value) and on "
      "existing automation (moves the drawn curve). One undo step.",
      with_target_props({
          {"delta", schema_prop("number", "How much to add, in the parameter's unit (dB for volume and sends). "
                                          "Negative lowers")},
          {"start", time_prop()},
          {"end", time_prop()},
          {"section", schema_prop("string", "Instead of start/end: a section name (\"last chorus\", \"verse 2\", "
                                            "\"bridge\")")},
          {"ramp", time_prop("Length of the ramp in and the ramp out: seconds, or \"1 beat\", \"1 bar\". Default 0.08 "
                             "s (use longer, e.g. \"1 beat\", for a move that should be heard as a swell)")},
      }),
      {"target", "delta"}, false));
  json point_item = {
      {"type", "object"},
      {"properties",
       {{"time", time_prop()},
        {"value", {{"type", json::array({"number", "boolean"})}, {"description", "In the parameter's unit"}}},
        {"curve", choice({"linear", "hold"}, "Segment to the next point. Default linear (hold for mute and other "
                                             "switches)")},
        {"bend", schema_prop("number", "-1\u20261, curve of the segment to the next point")}}},
      {"required", json::array({"time", "value"})}};
  out.push_back(object_schema(
      "automation_set",
      "Write automation points on a lane. Each point is a time and a value in the parameter's unit, with the shape "
      "of the segment that follows it (linear, hold = step, and a bend). mode replace (default) replaces what is "
      "between the first and last point given (or between start and end); merge adds the points and keeps the rest; "
      "all replaces the whole lane. Use it for steps and precise shapes: \"mute the guitars in the second verse\" is "
      "param mute with points [{time: \"verse 2\", value: 1, curve: \"hold\"}, {time: \"verse 2 end\", value: 0}]; a "
      "reverb throw on one word is a send lane stepping up just before the word and back after it. For plain moves "
      "prefer automation_ramp and automation_offset. One undo step.",
      with_target_props({
          {"points", {{"type", "array"}, {"items", point_item}}},
          {"mode", choice({"replace", "merge", "all"})},
          {"start", time_prop()},
          {"end", time_prop()},
          {"read", schema_prop("boolean", "Lane on/off: off keeps the points but plays the control's own value")},
      }),
      {"target", "points"}, false));
  out.push_back(object_schema(
      "automation_get",
      "Read automation. With no target: every lane in the project (where, how many points, value range). With a "
      "target: its lanes. With a parameter (param / plugin+param / send): that lane's points with times in seconds "
      "and bars, the value in units, and what the parameter is at start and end. Also reports the target's write "
      "mode.",
      with_target_props({
          {"start", time_prop()},
          {"end", time_prop()},
          {"at", time_prop("Also report the lane's value at this time")},
      }),
      {}, true));
  out.push_back(object_schema(
      "automation_clear",
      "Remove automation: a whole lane (param / plugin+param / send), part of it (start/end or section; what is "
      "outside keeps its shape), or with all=true every lane on the target (target \"all\" = the whole project). The "
      "control goes back to its own value where nothing is left. One undo step.",
      with_target_props({
          {"start", time_prop()},
          {"end", time_prop()},
          {"section", schema_prop("string", "A section name instead of start/end")},
          {"all", schema_prop("boolean", "Every lane on the target")},
      }),
      {"target"}, false));
  out.push_back(object_schema(
      "automation_lane",
      "Lane switches: read on/off (off keeps the points but plays the control's own value) and whether the lane is "
      "shown under the track in the arrange view. show_automated=true shows every lane of the target that has "
      "points.",
      with_target_props({
          {"read", schema_prop("boolean", "Play the lane (default on)")},
          {"shown", schema_prop("boolean", "Show the lane under the track")},
          {"show_automated", schema_prop("boolean", "Show every lane on the target that has automation (no param "
                                                    "needed)")},
      }),
      {"target"}, false));
  out.push_back(object_schema(
      "automation_mode",
      "How moving a control behaves while the song plays, per track: read (default; lanes play, moving a control "
      "only changes its resting value), touch (records while a control is being moved, then glides back to the "
      "existing curve), latch (records from the first move until playback stops, holding the last value), write "
      "(overwrites every lane of the track from where playback started until it stops). Recorded moves are thinned "
      "to a few points and one gesture is one undo step. follow_clips: whether moving a clip moves the automation "
      "under it (default on).",
      {
          {"target", schema_prop("string", "A track or bus id/name, \"master\", or \"all\" (default all)")},
          {"mode", choice({"read", "touch", "latch", "write"})},
          {"follow_clips", schema_prop("boolean", "Project-wide: automation moves with clips")},
      },
      {}, false));
  out.push_back(object_schema(
      "automation_targets",
      "List everything on a track, bus or the master that can be automated, with range, unit and current value: "
      "volume, pan, mute, each send, and every parameter of every insert and the instrument (built-in and VST3/AU).",
      {
          {"target", schema_prop("string", kTargetText)},
          {"all", schema_prop("boolean", "Velune synth: list all of its parameters, not only the macros and what the "
                                         "patch uses")},
      },
      {"target"}, true));
  out.push_back(object_schema(
      "marker_add",
      "Name a place or a section of the song (\"Verse 1\", \"Chorus 2\", \"Bridge\", \"Drop\"). A marker with no end "
      "is a section that runs to the next marker. Once sections are named, every automation command can use them as "
      "times (\"last chorus\", \"bridge end\", \"chorus 2 - 1 bar\").",
      {
          {"name", schema_prop("string", "e.g. Chorus 2")},
          {"time", time_prop()},
          {"end", time_prop("Optional end, to make it a region")},
          {"color", schema_prop("string", "#rrggbb")},
      },
      {"name", "time"}, false));
  out.push_back(object_schema("marker_set", "Rename or move a marker.",
                              {
                                  {"marker", schema_prop("string", "Marker id or name")},
                                  {"name", schema_prop("string", "")},
                                  {"time", time_prop()},
                                  {"end", time_prop("New end; 0 or the same as time = no fixed end")},
                                  {"color", schema_prop("string", "#rrggbb")},
                              },
                              {"marker"}, false));
  out.push_back(object_schema("marker_remove", "Delete a marker (id or name), or with all=true every marker.",
                              {
                                  {"marker", schema_prop("string", "Marker id or name")},
                                  {"all", schema_prop("boolean", "")},
                              },
                              {}, false));
  out.push_back(object_schema("marker_list",
                              "The song's markers in order, each with where its section starts and ends (seconds "
                              "and bars).",
                              json::object(), {}, true));
  out.push_back(object_schema(
      "sections_suggest",
      "Find the sections of an unmarked song from the arrangement: where clips start and stop and where the energy "
      "changes, bar by bar. Returns boundaries on bar lines with a guessed name for each section (Intro, Verse, "
      "Chorus, Bridge, Break, Outro; the loudest, fullest sections are called Chorus), its energy and how many "
      "tracks play. They are guesses: read them before relying on them. apply=true adds them as markers (one undo "
      "step) so \"the last chorus\" then works as a time.",
      {
          {"min_bars", schema_prop("integer", "Shortest section, in bars. Default 4")},
          {"apply", schema_prop("boolean", "Add the sections as markers")},
          {"replace", schema_prop("boolean", "With apply: remove the existing markers first")},
      },
      {}, false));
  return out;
}

}  // namespace vornell
