// clip_crossfade and clip_to_new_track.
#include "engine/editing/crossfade.h"

#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/catalogue.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/editing/commands.h"
#include "engine/editing/editing.h"
#include "engine/editing/support.h"
#include "engine/editing/track_clone.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

namespace {

double end_of(const Clip& c) { return c.start + c.length; }

bool continues(const Clip& x, const Clip& c) {
  return x.asset && c.asset && *x.asset == *c.asset && std::fabs((x.offset - x.start) - (c.offset - c.start)) < 0.0001;
}

}  // namespace

const Clip* find_crossfade_neighbour(const Track& track, const Clip& c) {
  const double cs = c.start, ce = end_of(c);
  const Clip* following = nullptr;
  const Clip* preceding = nullptr;
  for (const Clip& x : track.clips) {
    if (x.kind != ClipKind::audio || x.id == c.id) continue;
    const double xs = x.start, xe = end_of(x);
    if (xs > cs + 0.000001 && xs <= ce + 0.002 && xe > ce) {
      if (!following || std::fabs(xs - ce) < std::fabs(following->start - ce)) following = &x;
    }
    if (xs < cs - 0.000001 && xe >= cs - 0.002 && xe < ce) {
      if (!preceding || std::fabs(xe - cs) < std::fabs(end_of(*preceding) - cs)) preceding = &x;
    }
  }
  if (!following || !preceding) return following ? following : preceding;
  if (continues(*preceding, c) && !continues(*following, c)) return preceding;
  return following;
}

std::vector<CrossfadeSpan> list_track_crossfades(const Track& track) {
  std::vector<CrossfadeSpan> out;
  for (const Clip& l : track.clips) {
    if (l.kind != ClipKind::audio) continue;
    for (const Clip& r : track.clips) {
      if (r.kind != ClipKind::audio || r.id == l.id) continue;
      if (!(l.fade_out > 0 && r.fade_in > 0 && r.start > l.start)) continue;
      const double d = end_of(l) - r.start;
      if (d > 0.0001 && std::fabs(l.fade_out - d) < 0.001 && std::fabs(r.fade_in - d) < 0.001)
        out.push_back(CrossfadeSpan{l.id, r.id, r.start, end_of(l), l.fade_out_power});
    }
  }
  return out;
}

namespace editing {

namespace {

double round_half_away(double v) { return std::round(v); }

}  // namespace

CommandResult clip_crossfade(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    std::optional<std::string> clip_id = arg_str_opt(a, "clip");
    if (!clip_id) return fail("missing `clip`");
    const double r = engine.state.sample_rate > 0 ? engine.state.sample_rate : 48000.0;
    Result<ClipPlace> pa = locate_clip(project, *clip_id);
    if (!pa) return std::move(pa).take_error();
    Track& track = project.tracks[pa->track];
    const Clip A = track.clips[pa->clip];
    if (A.kind != ClipKind::audio) return fail("crossfades are for audio clips");
    Clip B;
    if (std::optional<std::string> with = arg_str_opt(a, "with")) {
      Result<ClipPlace> pb = locate_clip(project, *with);
      if (!pb) return std::move(pb).take_error();
      if (pb->track != pa->track) return fail("the two clips must be on the same track");
      B = project.tracks[pb->track].clips[pb->clip];
      if (B.kind != ClipKind::audio || B.id == A.id) return fail("crossfade two different audio clips");
    } else {
      const Clip* n = find_crossfade_neighbour(track, A);
      if (!n)
        return fail("no clip meets this one on its track: move two clips together (or overlap them) to crossfade");
      B = *n;
    }
    Clip L = B.start >= A.start ? A : B;
    Clip R = B.start >= A.start ? B : A;
    const double Ls = L.start, Le = end_of(L), Rs = R.start, Re = end_of(R);
    if (Le + 0.000001 >= Re) return fail("one clip lies inside the other; nothing to crossfade");
    if (Rs > Le + 0.002) {
      char text[120];
      std::snprintf(text, sizeof text, "the clips are %.0f ms apart; move them together to crossfade", (Rs - Le) * 1000.0);
      return fail(text);
    }
    double X;
    if (std::optional<double> len = arg_number_opt(a, "length")) {
      X = *len;
    } else {
      const double overlap = Le - Rs;
      X = overlap > 0.001 ? overlap : 0.015;
    }
    X = std::max(X, 0.0);
    const std::string shape = arg_str_opt(a, "shape").value_or("auto");
    auto find_in_track = [&](const std::string& id) -> Clip* {
      for (Clip& c : track.clips.edit())
        if (c.id == id) return &c;
      return nullptr;
    };
    if (X < 1.0 / r) {
      Clip* l = find_in_track(L.id);
      Clip* rr = find_in_track(R.id);
      l->fade_out = 0;
      l->fade_out_power = false;
      rr->fade_in = 0;
      rr->fade_in_power = false;
      return json{{"left", L.id}, {"right", R.id}, {"length", 0}, {"removed", true}};
    }
    X = std::min({X, 0.9 * L.length, 0.9 * R.length});
    double Le_max = Le, Rs_min = Rs;
    if (L.asset) {
      auto it = project.assets.find(*L.asset);
      if (it != project.assets.end()) Le_max = Le + std::max(0.0, it->second.duration - (L.length + L.offset));
    }
    if (R.asset && project.assets.count(*R.asset)) Rs_min = Rs - std::max(R.offset, 0.0);
    const double c = (Le + Rs) / 2, h = X / 2;
    double e = std::min(Le_max, c + h);
    double s = c - h - std::max(0.0, (c + h) - Le_max);
    if (s < Rs_min) {
      e = std::min(e + (Rs_min - s), Le_max);
      s = Rs_min;
    }
    s = std::max(s, Ls + 0.001);
    e = std::min(e, Re - 0.001);
    s = round_half_away(s * r) / r;
    e = round_half_away(e * r) / r;
    bool power;
    if (shape == "auto") {
      bool same = L.asset && R.asset && *L.asset == *R.asset &&
                  std::fabs((L.offset - Ls) - (R.offset - Rs)) < 1.5 / r;
      power = !same;
    } else if (shape == "equal_power") {
      power = true;
    } else if (shape == "equal_gain") {
      power = false;
    } else {
      return fail("unknown shape '" + shape + "': auto, equal_power or equal_gain");
    }
    Clip* l = find_in_track(L.id);
    Clip* rr = find_in_track(R.id);
    if (e - s < 0.001) {
      const double f = round_half_away(h * r) / r;
      l->fade_out = std::min(f, l->length);
      l->fade_out_power = false;
      rr->fade_in = std::min(f, rr->length);
      rr->fade_in_power = false;
      return json{{"left", L.id},
                  {"right", R.id},
                  {"length", 2 * f},
                  {"shape", "butt"},
                  {"note", "neither clip has audio past the join, so each fades to silence there"}};
    }
    const double F = e - s;
    l->length = e - Ls;
    l->fade_out = F;
    l->fade_out_power = power;
    l->fade_in = std::min(l->fade_in, std::max(l->length - F, 0.0));
    rr->offset = std::max(rr->offset - (Rs - s), 0.0);
    rr->start = s;
    rr->length = Re - s;
    rr->fade_in = F;
    rr->fade_in_power = power;
    rr->fade_out = std::min(rr->fade_out, std::max(rr->length - F, 0.0));
    return json{{"left", L.id}, {"right", R.id}, {"start", s}, {"end", e}, {"length", e - s},
                {"shape", power ? "equal_power" : "equal_gain"}};
  });
}

CommandResult clip_to_new_track(Engine& engine, const json& args) {
  return edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    std::optional<std::string> clip_id = arg_str_opt(a, "clip");
    if (!clip_id) return fail("missing `clip`");
    Result<ClipPlace> place = locate_clip(project, *clip_id);
    if (!place) return std::move(place).take_error();
    auto [track, ids] = clone_track(engine.state, project.tracks[place->track]);
    (void)ids;
    if (std::optional<std::string> name = arg_str_opt(a, "name")) {
      std::string_view trimmed = cmdtext::trim(*name);
      if (!trimmed.empty()) track.name = std::string(trimmed);
    }
    auto& clips = project.tracks[place->track].clips;
    Clip clip;
    if (arg_bool(a, "copy").value_or(false)) {
      clip = clips[place->clip];
      clip.id = new_id("clip");
    } else {
      clip = std::move(clips[place->clip]);
      clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(place->clip));
    }
    if (std::optional<double> start = arg_number_opt(a, "start")) clip.start = std::max(*start, 0.0);
    json out = json{{"track", track.id}, {"clip", clip.id}, {"name", track.name}};
    track.clips.push_back(std::move(clip));
    project.tracks.push_back(std::move(track));
    return out;
  });
}

}  // namespace editing

std::optional<CommandResult> run_crossfade_command(Engine& engine, const std::string& name, json& args) {
  if (name == "clip_crossfade") return editing::clip_crossfade(engine, args);
  if (name == "clip_to_new_track") return editing::clip_to_new_track(engine, args);
  return std::nullopt;
}

std::vector<CommandSpec> crossfade_command_specs() {
  std::vector<CommandSpec> out;
  json shape = enum_prop(
      "auto (default): equal gain when both sides play the same recording continuously (a cut), else equal power",
      {"auto", "equal_power", "equal_gain"});
  json xfade_props = json::object();
  xfade_props["clip"] = schema_prop("string", "Clip id");
  xfade_props["with"] = schema_prop("string", "The other clip (default: the neighbour on the same track)");
  xfade_props["length"] = schema_prop(
      "number", "Crossfade length in seconds (default: the overlap, or 0.015 when the clips only touch; 0 removes the crossfade)");
  xfade_props["shape"] = shape;
  out.push_back(object_schema(
      "clip_crossfade",
      "Crossfade two audio clips on the same track where they meet (\"crossfade the edit\", \"smooth that cut\"). Give one "
      "clip and its neighbour is found (the clip that starts where it ends, else the one it starts after), or both with "
      "`with`. Overlapping clips are crossfaded across the overlap; clips that only touch are extended into their source "
      "audio so the crossfade is centred on the join (default 15 ms). `length` re-sizes an existing crossfade around its "
      "centre; 0 removes it. One undo step. Click-free in playback and export.",
      xfade_props, {"clip"}, false));
  json move_props = json::object();
  move_props["clip"] = schema_prop("string", "Clip id");
  move_props["start"] = schema_prop("number", "Where the clip starts on the new track, seconds (default: where it is)");
  move_props["copy"] = schema_prop("boolean", "Copy the clip instead of moving it (default false)");
  move_props["name"] = schema_prop("string", "Name of the new track (default: the source track's name + \" copy\")");
  out.push_back(object_schema(
      "clip_to_new_track",
      "Put a clip on a new track that copies the clip's track: its instrument, inserts with their settings (built-in and "
      "VST3/AU state), sends, fader, pan and output (not its clips or automation). The new track goes below the last one. "
      "Moves the clip, or copies it with copy=true. One undo step.",
      move_props, {"clip"}, false));
  return out;
}

}  // namespace vornell
