#include "app/arrangement/clip_drag.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/arrangement/grid.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

using json = nlohmann::json;

namespace {

constexpr double kSame = 1e-6;

bool kind_matches(const Clip& clip, TrackKind track) {
  return clip.kind == ClipKind::audio ? track == TrackKind::audio : track == TrackKind::instrument;
}

const Asset* find_asset(const Project& p, const Clip& c) {
  if (!c.asset) return nullptr;
  auto it = p.assets.find(*c.asset);
  return it == p.assets.end() ? nullptr : &it->second;
}

const Clip* find_clip(const Project& p, const std::string& id) {
  for (const Track& t : p.tracks)
    for (const Clip& c : t.clips)
      if (c.id == id) return &c;
  return nullptr;
}

double beats_from_to(const Project& p, const TempoMap& map, double from, double to) {
  if (map.tempo_segments().size() == 1) return (to - from) / (60.0 / p.bpm);
  return map.seconds_to_beat(to) - map.seconds_to_beat(from);
}

}  // namespace

json round5(double x) {
  if (!std::isfinite(x)) return nullptr;
  return std::round(x * 100000.0) / 100000.0;
}

std::string multi_gesture_id(double frame_time, uint64_t sequence) {
  const double ms = std::max(0.0, std::trunc(frame_time * 1000.0));
  const uint64_t whole = ms >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(ms);
  return "multi-" + std::to_string(whole) + "-" + std::to_string(sequence);
}

std::vector<Note> shift_notes_by_beats(const std::vector<Note>& notes, double beats) {
  std::vector<Note> out = notes;
  for (Note& n : out) n.start -= beats;
  return out;
}

double min_clip_length(double pps, double length, double sample_rate) {
  const double one_sample = 1.0 / (sample_rate > 0 ? sample_rate : 48000.0);
  return std::max(std::min(8.0 / pps, length), one_sample);
}

ClipDragState begin_clip_drag(const ClipHit& hit, double press_time) {
  ClipDragState d;
  d.before = hit.clip;
  d.ghost = hit.clip;
  d.grab_offset = press_time - hit.clip.start;
  d.source_track = hit.track;
  d.target_track = hit.track;
  d.zone = hit.zone;
  return d;
}

void update_clip_drag(ClipDragState& drag, const DragFrame& f, double t, float y) {
  const Clip& b = drag.before;
  Clip& g = drag.ghost;
  const double s = b.start, len = b.length, e = s + len;
  const double m = min_clip_length(f.pps, len, f.project.sample_rate);
  auto snapped = [&](double raw) { return snapped_time(f.snap, f.pps, f.setting, f.map, raw); };
  switch (drag.zone) {
    case ClipZone::left_edge: {
      const double lo = b.kind == ClipKind::midi ? 0.0 : std::max(s - b.offset, 0.0);
      const double a = std::min(lo, e - m), z = std::max(lo, e - m);
      const double ns = std::max(0.0, std::clamp(snapped(t), a, z));
      g.start = ns;
      g.length = e - ns;
      if (b.kind == ClipKind::midi) {
        g.notes = shift_notes_by_beats(b.notes, beats_from_to(f.project, f.map, s, ns));
      } else {
        g.offset = ns - s + b.offset;
        g.fade_in = std::min(b.fade_in, g.length);
      }
      break;
    }
    case ClipZone::right_edge: {
      double hi = std::numeric_limits<double>::max();
      if (b.kind == ClipKind::audio) {
        if (const Asset* a = find_asset(f.project, b)) hi = s + (a->duration - b.offset);
      }
      const double ne = std::clamp(snapped(t), s + m, std::max(hi, s + m));
      g.length = ne - s;
      break;
    }
    case ClipZone::fade_in:
      g.fade_in = std::min(std::max(len - b.fade_out, 0.0), std::max(t - s, 0.0));
      break;
    case ClipZone::fade_out:
      g.fade_out = std::min(std::max(len - b.fade_in, 0.0), std::max(e - t, 0.0));
      break;
    case ClipZone::body: {
      g.start = snapped(t - drag.grab_offset);
      const auto& tracks = f.project.tracks;
      if (auto row = f.rows.lane_row_at(y, f.track_h); row && *row < tracks.size()) {
        if (kind_matches(b, tracks[*row].kind)) drag.target_track = *row;
        drag.to_new_track = false;
      } else if (!row) {
        drag.to_new_track = y >= f.rows.row_top(tracks.size());
      }
      break;
    }
  }
}

std::vector<PendingCommand> clip_drag_end_commands(const ClipDragState& drag, const Project& project,
                                                   std::span<const std::string> selected, bool alt,
                                                   const std::string& gesture) {
  std::vector<PendingCommand> out;
  const Clip& b = drag.before;
  const Clip& g = drag.ghost;
  json args{{"clip", b.id}};
  switch (drag.zone) {
    case ClipZone::left_edge:
      if (std::fabs(g.start - b.start) <= kSame) return out;
      args["start"] = round5(g.start);
      if (b.kind == ClipKind::midi) {
        args["length"] = round5(g.length);
        args["keep_notes_in_place"] = true;
      } else {
        args["offset"] = round5(g.offset);
        args["length"] = round5(g.length);
      }
      out.push_back({"clip_set", std::move(args)});
      return out;
    case ClipZone::right_edge:
      if (std::fabs(g.length - b.length) <= kSame) return out;
      args["length"] = round5(g.length);
      out.push_back({"clip_set", std::move(args)});
      return out;
    case ClipZone::fade_in:
      if (std::fabs(g.fade_in - b.fade_in) <= kSame) return out;
      args["fade_in"] = round5(g.fade_in);
      out.push_back({"clip_set", std::move(args)});
      return out;
    case ClipZone::fade_out:
      if (std::fabs(g.fade_out - b.fade_out) <= kSame) return out;
      args["fade_out"] = round5(g.fade_out);
      out.push_back({"clip_set", std::move(args)});
      return out;
    case ClipZone::body:
      break;
  }
  if (drag.to_new_track) {
    args["start"] = round5(g.start);
    args["copy"] = alt;
    out.push_back({"clip_to_new_track", std::move(args)});
    return out;
  }
  const double delta = g.start - b.start;
  const bool other_track = drag.target_track != drag.source_track && drag.target_track < project.tracks.size();
  if (!other_track && std::fabs(delta) <= kSame) return out;
  args["start"] = round5(g.start);
  if (other_track) args["track"] = project.tracks[drag.target_track].id;
  std::vector<std::string> further;
  for (const std::string& id : selected)
    if (id != b.id) further.push_back(id);
  if (!further.empty()) args["gesture"] = gesture;
  out.push_back({"clip_move", std::move(args)});
  if (std::fabs(delta) <= kSame) return out;
  for (const std::string& id : further) {
    const Clip* c = find_clip(project, id);
    if (!c) continue;
    out.push_back({"clip_move", json{{"clip", id}, {"start", round5(std::max(c->start + delta, 0.0))}, {"gesture", gesture}}});
  }
  return out;
}

}  // namespace vornell
