#include "engine/editing/support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/commands/args.h"

namespace vornell::editing {

using nlohmann::json;

std::optional<std::int64_t> json_integer(const json& value) {
  if (value.is_number_unsigned()) {
    std::uint64_t u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> json_unsigned(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> member_unsigned(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  return json_unsigned(*it);
}

namespace {

// One expression curve: a list of [beats, value] points.
Result<std::vector<ExprPoint>> read_curve(const json& note, const char* key, double lo, double hi) {
  std::vector<ExprPoint> out;
  auto it = note.find(key);
  if (it == note.end() || it->is_null()) return out;
  const std::string bad = std::string("'") + key + "' must be a list of [beats, value] points";
  if (!it->is_array()) return fail(bad);
  for (const json& p : *it) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return fail(bad);
    double at = p[0].get<double>(), v = p[1].get<double>();
    if (!std::isfinite(at) || !std::isfinite(v)) return fail(bad);
    out.push_back({std::max(at, 0.0), std::clamp(v, lo, hi)});
  }
  return out;
}

}  // namespace

Result<Note> read_note(const json& value) {
  if (!value.is_object()) return fail("note needs pitch");
  Note note;
  auto pitch = value.find("pitch");
  std::optional<std::int64_t> p = pitch == value.end() ? std::nullopt : json_integer(*pitch);
  if (!p && pitch != value.end() && pitch->is_number_unsigned()) p = 127;  // beyond int64: capped below
  if (!p || *p < 0) return fail("note needs pitch");
  note.pitch = static_cast<std::uint8_t>(std::min<std::int64_t>(*p, 127));
  note.velocity = 100;
  auto vel = value.find("velocity");
  if (vel != value.end()) {
    std::optional<std::int64_t> v = json_integer(*vel);
    if (!v && vel->is_number_unsigned()) v = 127;
    if (v && *v >= 0) note.velocity = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*v, 1, 127));
  }
  auto start = value.find("start");
  if (start == value.end() || !start->is_number() || !std::isfinite(start->get<double>()))
    return fail("note needs start (beats)");
  note.start = std::max(start->get<double>(), 0.0);
  note.length = 1.0;
  auto len = value.find("length");
  if (len != value.end() && len->is_number() && std::isfinite(len->get<double>()))
    note.length = std::max(len->get<double>(), 0.01);
  if (value.contains("bend") || value.contains("pressure") || value.contains("slide")) {
    NoteExpr expr;
    Result<std::vector<ExprPoint>> bend = read_curve(value, "bend", -96.0, 96.0);
    if (!bend) return std::move(bend).take_error();
    Result<std::vector<ExprPoint>> pressure = read_curve(value, "pressure", 0.0, 1.0);
    if (!pressure) return std::move(pressure).take_error();
    Result<std::vector<ExprPoint>> slide = read_curve(value, "slide", 0.0, 1.0);
    if (!slide) return std::move(slide).take_error();
    expr.bend = std::move(*bend);
    expr.pressure = std::move(*pressure);
    expr.slide = std::move(*slide);
    if (!expr.bend.empty() || !expr.pressure.empty() || !expr.slide.empty()) note.expr = std::move(expr);
  }
  return note;
}

Result<std::vector<Note>> read_notes_arg(const json& args) {
  std::vector<Note> out;
  if (!args.is_object()) return out;
  auto it = args.find("notes");
  if (it == args.end() || !it->is_array()) return out;
  for (const json& n : *it) {
    Result<Note> note = read_note(n);
    if (!note) return std::move(note).take_error();
    out.push_back(std::move(*note));
  }
  return out;
}

std::optional<std::set<std::uint64_t>> read_note_indices(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("notes");
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::set<std::uint64_t> out;
  for (const json& v : *it)
    if (std::optional<std::uint64_t> index = json_unsigned(v)) out.insert(*index);
  return out;
}

double round_to(double value, int places) {
  double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

Result<ClipPlace> locate_clip(const Project& project, std::string_view clip_id) {
  for (std::size_t t = 0; t < project.tracks.size(); ++t)
    for (std::size_t c = 0; c < project.tracks[t].clips.size(); ++c)
      if (project.tracks[t].clips[c].id == clip_id) return ClipPlace{t, c};
  return fail("no clip '" + std::string(clip_id) + "'");
}

Result<ClipPlace> clip_arg(const Project& project, const json& args) {
  Result<std::string> id = arg_str(args, "clip");
  if (!id) return std::move(id).take_error();
  return locate_clip(project, *id);
}

namespace {

bool device_exists(const Project& project, std::string_view id) {
  for (const Track& t : project.tracks) {
    if (t.instrument && t.instrument->id == id) return true;
    if (t.midi_fx && t.midi_fx->id == id) return true;
    for (const Plugin& p : t.chain)
      if (p.id == id) return true;
  }
  for (const Plugin& p : project.master.chain)
    if (p.id == id) return true;
  return false;
}

bool track_exists(const Project& project, std::string_view id) { return project.find_track(id) != nullptr; }

// A lane that names a device or a bus the project no longer has.
bool lane_dangles(const Project& project, const Lane& lane) {
  std::string_view param = lane.param;
  if (param.rfind("fx:", 0) == 0) {
    std::string_view rest = param.substr(3);
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    return !device_exists(project, rest.substr(0, colon));
  }
  if (param.rfind("send:", 0) == 0) return !track_exists(project, param.substr(5));
  return false;
}

void drop_lanes(const Project& project, Automation& automation) {
  erase_if(automation.lanes, [&](const Lane& l) { return lane_dangles(project, l); });
}

}  // namespace

void drop_dangling_references(Project& project) {
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const Automation& seen = std::as_const(project).tracks[i].automation;
    if (std::any_of(seen.lanes.begin(), seen.lanes.end(), [&](const Lane& l) { return lane_dangles(project, l); }))
      drop_lanes(project, project.tracks[i].automation);
  }
  drop_lanes(project, project.master.automation);
  auto& map = project.midi_map;
  map.erase(std::remove_if(map.begin(), map.end(),
                           [&](const MidiMap& m) {
                             if (m.track != "master" && !track_exists(project, m.track)) return true;
                             return m.plugin && !device_exists(project, *m.plugin);
                           }),
            map.end());
  if (project.video && project.video->audio_track && !track_exists(project, *project.video->audio_track)) {
    project.video->audio_track.reset();
    project.video->audio_clip.reset();
  }
}

std::string file_stem_name(std::string_view path_text) {
  std::filesystem::path path{std::string(path_text)};
  std::string file = path.filename().string();
  if (file.empty() || file == "." || file == "..") return std::string();
  std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return file;
  return file.substr(0, dot);
}

}  // namespace vornell::editing
