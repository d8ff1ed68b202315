// pattern_set and pattern_get: step patterns in and out of MIDI clips.
#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/transaction.h"
#include "engine/editing/commands.h"
#include "engine/editing/editing.h"
#include "engine/editing/pattern.h"
#include "engine/editing/support.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

namespace editing {

namespace {

Result<double> read_grid(const json& args) {
  std::string text = arg_str_opt(args, "grid").value_or("1/16");
  return parse_grid(text);
}

json bars_value(double clip_beats, double bar) {
  double v = std::round(clip_beats / bar * 100.0) / 100.0;
  return std::isfinite(v) ? json(v) : json(nullptr);
}

bool drum_instrument(const Track& t) {
  return t.instrument && t.instrument->kind == PluginKind::builtin &&
         (t.instrument->type == "drums" || t.instrument->type == "pandrel");
}

}  // namespace

CommandResult pattern_set(Engine& engine, const json& args) {
  Result<double> grid = read_grid(args);
  if (!grid) return std::move(grid).take_error();
  std::optional<double> swing = arg_number_opt(args, "swing");
  if (swing && (*swing < 50 || *swing > 75)) return fail("swing is 50 (straight) to 75; 66 is a triplet feel");
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    std::string track_id;
    std::optional<std::string> clip_id;
    const Clip* named = nullptr;
    if (std::optional<std::string> c = arg_str_opt(a, "clip")) {
      Result<ClipPlace> place = locate_clip(project, *c);
      if (!place) return std::move(place).take_error();
      track_id = project.tracks[place->track].id;
      clip_id = *c;
      named = &project.tracks[place->track].clips[place->clip];
    } else if (std::optional<std::string> t = arg_str_opt(a, "track")) {
      Result<std::string> id = resolve_track_id(project, *t);
      if (!id) return std::move(id).take_error();
      track_id = *id;
    } else {
      return fail("say which `clip` to rewrite or which `track` the pattern goes on");
    }
    double start = std::max(arg_number_opt(a, "start").value_or(0.0), 0.0);
    double pos_start = start, pos_length = 0;
    if (named) {
      pos_start = named->start;
      pos_length = named->length;
    }
    const double bar = beats_in_span(project, pos_start, pos_length).second;
    const std::uint32_t base = static_cast<std::uint32_t>(std::max(1.0, std::round(bar / *grid)));
    // A Pandrel kit's own pad names would resolve here; without the kit
    // library the drum names of the built-in table apply.
    Result<ParsedLanes> lanes = parse_pattern_lanes(a, base, PadResolver());
    if (!lanes) return std::move(lanes).take_error();
    StepPattern pattern;
    pattern.lanes = std::move(lanes->lanes);
    pattern.grid = *grid;
    pattern.length = lanes->length;
    if (swing) {
      pattern.swing = *swing;
    } else if (named) {
      double clip_beats = beats_in_span(project, named->start, named->length).first;
      pattern.swing = pattern_from_notes(named->notes, clip_beats, *grid, bar, true, pattern.length).pattern.swing;
    } else {
      pattern.swing = 50;
    }
    bool bars_given = false;
    std::uint32_t bars = 1;
    if (std::optional<double> b = arg_number_opt(a, "bars")) {
      bars_given = true;
      double t = std::trunc(*b);
      bars = static_cast<std::uint32_t>(std::clamp(t, 1.0, 256.0));
    }
    const bool merge = arg_bool(a, "merge").value_or(false);
    Result<std::string> written = write_pattern_to_clip(project, track_id, clip_id, start, bars_given, bars, pattern, merge);
    if (!written) return std::move(written).take_error();
    Result<ClipPlace> place = locate_clip(project, *written);
    const Clip& clip = project.tracks[place->track].clips[place->clip];
    double clip_beats = beats_in_span(project, clip.start, clip.length).first;
    json out = json::object();
    out["clip"] = *written;
    out["track"] = track_id;
    out["notes"] = clip.notes.size();
    out["length_steps"] = pattern.length;
    out["swing"] = std::isfinite(pattern.swing) ? json(pattern.swing) : json(nullptr);
    out["bars"] = bars_value(clip_beats, bar);
    return out;
  });
}

CommandResult pattern_get(Engine& engine, const json& args) {
  Result<double> grid = read_grid(args);
  if (!grid) return std::move(grid).take_error();
  EngineLock guard = lock_project(engine);
  const Project& project = guard->project;
  std::optional<ClipPlace> place;
  if (std::optional<std::string> c = arg_str_opt(args, "clip")) {
    Result<ClipPlace> found = locate_clip(project, *c);
    if (!found) return std::move(found).take_error();
    place = *found;
  } else if (std::optional<std::string> t = arg_str_opt(args, "track")) {
    Result<std::string> id = resolve_track_id(project, *t);
    if (!id) return std::move(id).take_error();
    for (std::size_t ti = 0; ti < project.tracks.size() && !place; ++ti) {
      if (project.tracks[ti].id != *id) continue;
      for (std::size_t ci = 0; ci < project.tracks[ti].clips.size(); ++ci)
        if (project.tracks[ti].clips[ci].kind == ClipKind::midi) {
          place = ClipPlace{ti, ci};
          break;
        }
    }
    if (!place) return fail("that track has no MIDI clip yet — pattern_set makes one");
  } else {
    return fail("say which `clip` or `track`");
  }
  const Track& track = project.tracks[place->track];
  const Clip& clip = track.clips[place->clip];
  if (clip.kind != ClipKind::midi) return fail("that is an audio clip");
  const bool drum_kit = drum_instrument(track);
  // A Pandrel kit's pads would name the lanes; without the kit library the
  // built-in drum names do.
  std::optional<std::vector<std::pair<std::uint8_t, std::string>>> pads;
  auto [clip_beats, bar] = beats_in_span(project, clip.start, clip.length);
  DecodedPattern decoded = pattern_from_notes(clip.notes, clip_beats, *grid, bar, false, 0);
  json lanes = json::array();
  for (const PatternLane& lane : decoded.pattern.lanes) lanes.push_back(lane_to_json(lane, pads, drum_kit));
  json out = json::object();
  out["clip"] = clip.id;
  out["grid"] = arg_str_opt(args, "grid").value_or("1/16");
  out["length"] = decoded.pattern.length;
  out["swing"] = decoded.pattern.swing;
  out["exact"] = decoded.exact;
  out["drum_kit"] = drum_kit;
  out["bars"] = bars_value(clip_beats, bar);
  out["lanes"] = std::move(lanes);
  return out;
}

}  // namespace editing

std::optional<CommandResult> run_pattern_command(Engine& engine, const std::string& name, json& args) {
  if (name == "pattern_set") return editing::pattern_set(engine, args);
  if (name == "pattern_get") return editing::pattern_get(engine, args);
  return std::nullopt;
}

}  // namespace vornell
