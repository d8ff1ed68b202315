#include "engine/tempo/tempo_commands.h"

#include "engine/tempo/retime.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/commands/transaction.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/model_access.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/tempo_track.h"
#include "engine/tempo/text_util.h"
#include "engine/tempo/time_args.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {

using nlohmann::json;
using tempo_text::json_unsigned;
using tempo_text::round3;

namespace {

const char* kBpmRange = "bpm must be 20\u2013999";

// A JSON number in 20..999, nothing when the key is absent or not a number,
// or the range sentence.
Result<std::optional<double>> read_bpm(const json& args, const char* key) {
  using Bpm = std::optional<double>;
  if (!args.is_object()) return Bpm{};
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return Bpm{};
  double v = it->get<double>();
  if (!(v >= 20.0 && v <= 999.0)) return fail(kBpmRange);
  return Bpm{v};
}

std::optional<uint64_t> read_index(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("index");
  if (it == args.end()) return std::nullopt;
  return json_unsigned(*it);
}

std::optional<bool> read_bool(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The point list users see and index: the stored points, or the one implied
// point at the start.
std::vector<TempoPoint> visible_points(const Project& project) {
  if (!project.tempo.points.empty()) return project.tempo.points;
  TempoPoint p;
  p.beat = 0;
  p.bpm = project.bpm;
  p.ramp = false;
  return {p};
}

CommandResult common_tail(Project& project, const TempoMap& old_map) {
  normalize_tempo_track(project);
  TempoMap new_map = TempoMap::of(project);
  follow_tempo_change(project, old_map, new_map);
  return tempo_map_json(project);
}

}  // namespace

void follow_tempo_change(Project& project, const TempoMap& old_map, const TempoMap& new_map) {
  retime_project(project, RetimeRequest{{}, old_map, old_map, new_map, false, false});
}

CommandResult tempo_get_report(const Project& project, const json& args) {
  json out = tempo_map_json(project);
  TempoMap map = TempoMap::of(project);
  Result<std::optional<double>> pos = parse_position_arg(map, args);
  if (!pos.ok()) return fail(pos.error());
  if (!pos->has_value()) return out;
  double q = **pos;
  BarPosition p = map.position_at_beat(q);
  json at = json::object();
  at["time"] = round3(map.beat_to_seconds(q));
  at["bar"] = p.bar + 1;
  at["beat"] = round3(p.beat_in_bar + 1.0);
  at["qn"] = round3(q);
  at["bpm"] = round3(map.bpm_at_beat(q));
  at["time_sig"] = json::array({p.num, p.den});
  double whole_beat = std::floor(p.beat_in_bar + 1e-6) + 1.0;
  at["position"] = std::to_string(p.bar + 1) + "." + std::to_string(saturate_i64(whole_beat));
  out["at"] = std::move(at);
  return out;
}

CommandResult tempo_set_edit(Project& project, const json& args) {
  TempoMap old_map = TempoMap::of(project);
  Result<std::optional<double>> bpm = read_bpm(args, "bpm");
  if (!bpm.ok()) return fail(bpm.error());
  if (bpm->has_value()) {
    project.bpm = **bpm;
    project.tempo.points.clear();
  }
  if (args.is_object()) {
    auto sigs = args.find("time_sigs");
    if (sigs != args.end() && sigs->is_array()) {
      project.tempo.sigs.clear();
      for (const json& entry : *sigs) {
        std::optional<uint64_t> bar;
        const json* sig = nullptr;
        if (entry.is_object()) {
          auto b = entry.find("bar");
          if (b != entry.end()) bar = json_unsigned(*b);
          auto s = entry.find("sig");
          if (s != entry.end()) sig = &*s;
        }
        if (!bar || sig == nullptr) return fail("each time_sigs entry needs bar and sig");
        auto meter = parse_time_sig_arg(sig);
        if (!meter.ok()) return fail(meter.error());
        auto [num, den] = **meter;
        if (*bar <= 1) {
          tempo_model::set_project_sig(project, num, den);
        } else {
          uint32_t model_bar = *bar - 1 > 4294967295ull ? 4294967295u : uint32_t(*bar - 1);
          project.tempo.sigs.push_back(tempo_model::make_sig(model_bar, num, den));
        }
      }
      normalize_tempo_track(project);
    }
    auto points = args.find("points");
    if (points != args.end() && points->is_array()) {
      TempoTrack positioning = project.tempo;
      if (positioning.points.empty()) {
        TempoPoint p;
        p.beat = 0;
        p.bpm = project.bpm;
        positioning.points.push_back(p);
      }
      TempoMap pos_map(old_map.bpm_at_beat(0), tempo_model::project_num(project),
                       tempo_model::project_den(project), positioning);
      std::vector<TempoPoint> list;
      for (const json& entry : *points) {
        if (!entry.is_object() || !entry.contains("bpm") || !entry["bpm"].is_number()) {
          return fail("each point needs bpm");
        }
        double v = entry["bpm"].get<double>();
        if (!(v >= 20.0 && v <= 999.0)) return fail(kBpmRange);
        Result<std::optional<double>> pos = parse_position_arg(pos_map, entry);
        if (!pos.ok()) return fail(pos.error());
        TempoPoint p;
        p.beat = pos->value_or(0.0);
        p.bpm = v;
        p.ramp = read_bool(entry, "ramp").value_or(false);
        list.push_back(p);
      }
      std::stable_sort(list.begin(), list.end(), [](const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
      if (!list.empty() && list.front().beat < 1e-6) project.bpm = list.front().bpm;
      project.tempo.points = std::move(list);
    }
  }
  return common_tail(project, old_map);
}

CommandResult tempo_point_set_edit(Project& project, const json& args) {
  TempoMap old_map = TempoMap::of(project);
  std::vector<TempoPoint> list = visible_points(project);
  Result<std::optional<double>> pos = parse_position_arg(old_map, args);
  if (!pos.ok()) return fail(pos.error());
  Result<std::optional<double>> bpm = read_bpm(args, "bpm");
  if (!bpm.ok()) return fail(bpm.error());
  std::optional<uint64_t> index = read_index(args);
  size_t edited;
  if (index) {
    uint64_t i = *index;
    if (i >= list.size()) {
      return fail("no tempo point " + std::to_string(i) + " \u2014 there are " + std::to_string(list.size()) +
                  " (see tempo_get)");
    }
    if (i != 0 && pos->has_value()) {
      double lower = list[i - 1].beat + 0.01;
      double upper = i + 1 < list.size() ? list[i + 1].beat - 0.01 : std::numeric_limits<double>::infinity();
      if (upper < lower) upper = lower;
      list[i].beat = std::clamp(**pos, lower, upper);
    }
    if (bpm->has_value()) list[i].bpm = **bpm;
    edited = size_t(i);
  } else if (pos->has_value()) {
    double p = **pos;
    auto near = std::find_if(list.begin(), list.end(), [&](const TempoPoint& t) { return std::fabs(t.beat - p) <= 0.001; });
    if (near != list.end()) {
      if (bpm->has_value()) near->bpm = **bpm;
      edited = size_t(near - list.begin());
    } else {
      TempoPoint added;
      added.beat = p;
      added.ramp = false;
      if (bpm->has_value()) {
        added.bpm = **bpm;
      } else {
        added.bpm = old_map.bpm_at_beat(p);
        if (!read_bool(args, "ramp")) return fail("give bpm for the new point");
      }
      auto at = std::find_if(list.begin(), list.end(), [&](const TempoPoint& t) { return !(t.beat < p); });
      edited = size_t(at - list.begin());
      list.insert(at, added);
    }
  } else {
    return fail("say where: bar (and beat), or time in seconds \u2014 or index to change an existing point");
  }
  if (auto ramp = read_bool(args, "ramp")) list[edited].ramp = *ramp;
  project.bpm = list.front().bpm;
  project.tempo.points = std::move(list);
  return common_tail(project, old_map);
}

CommandResult tempo_point_remove_edit(Project& project, const json& args) {
  TempoMap old_map = TempoMap::of(project);
  std::vector<TempoPoint> list = visible_points(project);
  const char* first_point =
      "the first point is the starting tempo and cannot be removed \u2014 change it with tempo_point_set index=0";
  size_t remove;
  if (std::optional<uint64_t> index = read_index(args)) {
    if (*index == 0) return fail(first_point);
    if (*index >= list.size()) return fail("no tempo point " + std::to_string(*index));
    remove = size_t(*index);
  } else {
    Result<std::optional<double>> pos = parse_position_arg(old_map, args);
    if (!pos.ok()) return fail(pos.error());
    if (!pos->has_value()) return fail("give index or a position");
    double p = **pos;
    size_t best = 0;
    for (size_t i = 1; i < list.size(); ++i) {
      if (std::fabs(list[i].beat - p) < std::fabs(list[best].beat - p)) best = i;
    }
    if (best == 0) return fail(first_point);
    remove = best;
  }
  list.erase(list.begin() + std::ptrdiff_t(remove));
  project.tempo.points = std::move(list);
  return common_tail(project, old_map);
}

CommandResult time_sig_set_edit(Project& project, const json& args) {
  // The bar is read like meter_set reads it, so "9" (text) is bar 9 and never
  // silently the song's own signature.
  Result<std::optional<uint32_t>> bar_arg = arg_bar(args, "bar");
  if (!bar_arg.ok()) return fail(bar_arg.error());
  uint32_t bar = bar_arg->value_or(1);
  bool remove = read_bool(args, "remove").value_or(false);
  auto same_bar = [&](const SigPoint& s) { return s.bar == bar - 1; };
  std::vector<SigPoint>& sigs = project.tempo.sigs;
  if (remove) {
    if (bar == 1) return fail("bar 1 always has a signature \u2014 set it instead");
    sigs.erase(std::remove_if(sigs.begin(), sigs.end(), same_bar), sigs.end());
  } else {
    const json* sig = nullptr;
    if (args.is_object()) {
      auto it = args.find("sig");
      if (it != args.end()) sig = &*it;
    }
    if (sig == nullptr) return fail("give sig, e.g. [3,4]");
    auto meter = parse_time_sig_arg(sig);
    if (!meter.ok()) return fail(meter.error());
    auto [num, den] = **meter;
    if (bar == 1) {
      tempo_model::set_project_sig(project, num, den);
    } else {
      sigs.erase(std::remove_if(sigs.begin(), sigs.end(), same_bar), sigs.end());
      sigs.push_back(tempo_model::make_sig(bar - 1, num, den));
    }
  }
  normalize_tempo_track(project);
  return tempo_map_json(project);
}

std::optional<CommandResult> run_tempo_command(Engine& engine, const std::string& name, json& args) {
  if (name == "tempo_get") {
    EngineLock guard = lock_project(engine);
    return tempo_get_report(guard->project, args);
  }
  if (name == "tempo_set") return edit_project(engine, args, tempo_set_edit);
  if (name == "tempo_point_set") return edit_project(engine, args, tempo_point_set_edit);
  if (name == "tempo_point_remove") return edit_project(engine, args, tempo_point_remove_edit);
  if (name == "time_sig_set") return edit_project(engine, args, time_sig_set_edit);
  return std::nullopt;
}

Result<StretchMode> parse_stretch_mode(const std::string& text) {
  std::string w = tempo_text::ascii_lower(text);
  if (w == "auto") return StretchMode::auto_;
  if (w == "poly" || w == "mix" || w == "complex" || w == "polyphonic") return StretchMode::poly;
  if (w == "rhythmic" || w == "beats" || w == "drums" || w == "percussive") return StretchMode::rhythmic;
  if (w == "mono" || w == "solo" || w == "vocal" || w == "voice" || w == "monophonic") return StretchMode::mono;
  return fail("unknown stretch mode '" + w + "' \u2014 use auto, poly, rhythmic or mono");
}

CommandSpec command_spec_entry(std::string name, std::string description, json properties, bool read_only) {
  return object_schema(std::move(name), std::move(description), std::move(properties), {}, read_only);
}

json tempo_position_props(json extra) {
  json p = json::object();
  p["bar"] = schema_prop("number", "Bar number, counted from 1");
  p["beat"] = schema_prop("number", "Beat within that bar, counted from 1 (default 1)");
  p["time"] = schema_prop("number", "Or: timeline seconds");
  p["qn"] = schema_prop("number", "Or: quarter notes from the start of the song");
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

json tempo_listen_props(json extra) {
  json p = json::object();
  p["source"] = schema_prop("string",
                            "What to listen to: \"master\" (the full mix), a track id/name (drums are best), or a clip id");
  p["clips"] = json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Or: clip ids to listen together"}};
  p["start"] = schema_prop("number", "Only listen from this timeline time (seconds)");
  p["end"] = schema_prop("number", "\u2026to this time");
  p["bpm_hint"] = schema_prop("number", "Roughly the tempo, if known: settles half-time/double-time doubt");
  p["min_bpm"] = schema_prop("number", "Default 55");
  p["max_bpm"] = schema_prop("number", "Default 215");
  p["time_sig"] = json{{"description", "Signature of the playing, e.g. [3,4] or \"6/8\" (default: the session's)"}};
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

std::vector<CommandSpec> tempo_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(command_spec_entry(
      "tempo_get",
      "The session's tempo map: every tempo point (position in bars, beats and seconds, bpm, whether it ramps to the "
      "next) and every time-signature change. With `time` (seconds) or `bar`/`beat` it also converts that position: "
      "bar, beat, seconds and the tempo there.",
      tempo_position_props(), true));

  json point_item = json::object();
  point_item["type"] = "object";
  point_item["properties"] =
      tempo_position_props({{"bpm", schema_prop("number", "")}, {"ramp", schema_prop("boolean", "Glide to the next point")}});
  point_item["required"] = json::array({"bpm"});
  const char* sig_text = "[3,4] or \"6/8\"";
  json sig_item = json::object();
  sig_item["type"] = "object";
  sig_item["properties"] = {{"bar", schema_prop("integer", "Bar number from 1")}, {"sig", {{"description", sig_text}}}};
  sig_item["required"] = json::array({"bar", "sig"});
  json set_props = json::object();
  set_props["bpm"] = schema_prop("number", "Tempo at the start, 20\u2013999");
  set_props["points"] = json{{"type", "array"}, {"items", point_item}};
  set_props["time_sigs"] = json{{"type", "array"}, {"items", sig_item}};
  out.push_back(command_spec_entry(
      "tempo_set",
      "Replace the whole tempo map. `bpm` alone = one constant tempo. `points` = tempo changes: each has a position "
      "(bar, or time in seconds) and a bpm; ramp=true glides to the next point instead of jumping. `time_sigs` = "
      "signature changes at bars. MIDI clips keep their bars and beats; audio clips stay where they are in seconds "
      "unless they have follow_tempo (clip_stretch). To change tempo and have ALL audio follow, use tempo_conform.",
      set_props, false));

  out.push_back(command_spec_entry(
      "tempo_point_set",
      "Add a tempo point or change one. Give a position (bar, or time in seconds) and bpm to add; give index (from "
      "tempo_get) to change that point's bpm, ramp or position. \"Speed up from 100 to 120 over bars 9\u201312\" = a "
      "point at bar 9 with bpm 100 ramp=true and a point at bar 13 with bpm 120.",
      tempo_position_props({{"index", schema_prop("integer", "Existing point to change (0 = the tempo at the start)")},
                            {"bpm", schema_prop("number", "20\u2013999")},
                            {"ramp", schema_prop("boolean", "Glide to the next point instead of holding")}}),
      false));

  out.push_back(command_spec_entry(
      "tempo_point_remove",
      "Remove a tempo point by index (from tempo_get) or position. The first point (the starting tempo) cannot be "
      "removed.",
      tempo_position_props({{"index", schema_prop("integer", "")}}), false));

  out.push_back(command_spec_entry(
      "time_sig_set",
      "Change the time signature from a bar onward (bar 1 = the whole song's signature). remove=true deletes the "
      "change at that bar.",
      json{{"bar", schema_prop("integer", "Bar number from 1 (default 1)")},
           {"sig", {{"description", sig_text}}},
           {"remove", schema_prop("boolean", "")}},
      false));

  out.push_back(command_spec_entry(
      "tempo_detect",
      "Listen for the beat: overall tempo, confidence (0\u20131), beat and downbeat times, and how much the tempo "
      "drifts over time (a curve, and the spread in percent). Works on drums or a full mix; give bpm_hint if the "
      "result is half or double what you expect. Changes nothing.",
      tempo_listen_props(), true));

  out.push_back(command_spec_entry(
      "tempo_map_from_audio",
      "\"It wasn't played to a click \u2014 give me a grid\": builds a tempo map that follows the performance (from the "
      "drums or the full mix), so bars and beats line up with the playing. The audio is not changed or moved. MIDI "
      "clips and clips with follow_tempo move with the new grid. Returns how well the grid fits (ms off the detected "
      "beats). If the bar lines land on the wrong beat, call again with first_downbeat.",
      tempo_listen_props(
          {{"resolution",
            {{"type", "string"},
             {"enum", {"beat", "bar"}},
             {"description",
              "beat (default): the grid follows every beat, with only as many tempo points as it takes to stay within "
              "2 ms; bar: one point per bar at most \u2014 smoother, exact on the bar lines, beats inside a bar can be "
              "several ms off when the tempo moves"}}},
           {"first_downbeat",
            schema_prop("number",
                        "Timeline time (seconds) of a beat that is the first beat of a bar, if the detected bar lines "
                        "are off")}}),
      false));

  out.push_back(command_spec_entry(
      "tempo_conform",
      "\"Make it steady\" / \"slow the whole song down to 92\": time-stretches every audio clip (each with the engine "
      "that suits it: drums rhythmic, single lines mono, everything else poly) so the song sits on ONE constant "
      "tempo, and sets the session to it. MIDI follows by itself. If the session already has a tempo map (hand-made "
      "or from tempo_map_from_audio) that map says how the performance moves; otherwise give `source` to have the "
      "drift detected first, or just `bpm` to move a song that is already steady to a new tempo. Without bpm the "
      "song keeps its average tempo. One undo step.",
      tempo_listen_props(
          {{"bpm", schema_prop("number", "Target tempo (default: the performance's average)")},
           {"mode",
            {{"type", "string"},
             {"enum", {"auto", "poly", "rhythmic", "mono"}},
             {"description", "Force one stretch engine for every clip (default: auto per clip)"}}}}),
      false));
  return out;
}

}  // namespace vornell
