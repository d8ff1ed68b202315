#include "engine/tempo/retime.h"

#include <algorithm>
#include <cmath>

#include "engine/tempo/tempo_track.h"

namespace vornell {

double map_time(const TempoMap& from, const TempoMap& to, double seconds) {
  return to.beat_to_seconds(from.seconds_to_beat(seconds));
}

void normalize_points(Lane& lane) {
  std::erase_if(lane.points, [](const Point& p) { return !std::isfinite(p.t) || !std::isfinite(p.v) || !std::isfinite(p.bend); });
  for (Point& p : lane.points) {
    p.t = std::max(p.t, 0.0);
    p.bend = std::clamp(p.bend, -1.0, 1.0);
  }
  std::stable_sort(lane.points.begin(), lane.points.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
}

void normalize_take_group(TakeGroup& group) {
  double length = 0.0;
  for (const Take& t : group.takes) length = std::max(length, t.start + t.length);
  group.length = length;
  if (group.audition && *group.audition >= group.takes.size()) group.audition.reset();
  std::stable_sort(group.comp.begin(), group.comp.end(), [](const Seg& a, const Seg& b) { return a.start < b.start; });
  for (Seg& s : group.comp) {
    s.start = std::clamp(s.start, 0.0, length);
    s.end = std::clamp(s.end, s.start, length);
  }
  std::erase_if(group.comp, [&](const Seg& s) { return s.end <= s.start || s.take >= group.takes.size(); });
}

namespace {

void map_lanes(Automation& automation, const TempoMap& from, const TempoMap& to) {
  for (Lane& lane : automation.lanes.edit()) {
    for (Point& p : lane.points) p.t = std::max(map_time(from, to, p.t), 0.0);
    normalize_points(lane);
  }
}

void retime_midi_clip(Clip& clip, const TempoMap& from, const TempoMap& to) {
  const double old_start = clip.start;
  const double old_length = clip.length;
  const double flat_at = clip.takes && clip.takes->flat_at ? *clip.takes->flat_at : 0.0;
  const double origin = old_start - (clip.offset + flat_at);
  const double k = map_time(from, to, origin);
  const double l = map_time(from, to, old_start);
  double new_flat = 0.0;
  if (clip.takes) {
    TakeGroup& group = *clip.takes;
    for (Take& take : group.takes) {
      const double s = map_time(from, to, origin + take.start);
      const double e = map_time(from, to, origin + take.start + take.length);
      take.start = std::max(s - k, 0.0);
      take.length = std::max(e - s, 0.0);
    }
    for (Seg& seg : group.comp) {
      seg.start = map_time(from, to, origin + seg.start) - k;
      seg.end = map_time(from, to, origin + seg.end) - k;
    }
    normalize_take_group(group);
    if (group.flat_at) {
      group.flat_at = map_time(from, to, origin + *group.flat_at) - k;
      new_flat = *group.flat_at;
    }
  }
  clip.offset = std::max(l - k - new_flat, 0.0);
  clip.start = std::max(l, 0.0);
  clip.length = std::max(map_time(from, to, old_start + old_length) - l, 0.0001);
  // Notes built from a comp of MIDI takes follow the comp once takes are
  // built; until then the clip keeps its notes (they are in beats).
}

}  // namespace

void retime_project(Project& project, const RetimeRequest& request) {
  const TempoMap& s_from = request.source_map;
  const TempoMap& a_from = request.audio_source_map;
  const TempoMap& p_from = request.use_audio_source_map ? a_from : s_from;
  const TempoMap& to = request.target_map;
  for (Track& track : project.tracks.edit()) {
    for (Clip& clip : track.clips.edit()) {
      if (clip.kind != ClipKind::midi) continue;
      if (!request.clip_ids.empty() &&
          std::find(request.clip_ids.begin(), request.clip_ids.end(), clip.id) == request.clip_ids.end())
        continue;
      retime_midi_clip(clip, s_from, to);
    }
    switch (track.kind) {
      case TrackKind::instrument: map_lanes(track.automation, s_from, to); break;
      case TrackKind::audio:
        if (request.use_audio_source_map) map_lanes(track.automation, a_from, to);
        break;
      case TrackKind::bus:
        if (!request.tracks_only) map_lanes(track.automation, p_from, to);
        break;
    }
  }
  if (request.tracks_only) return;
  map_lanes(project.master.automation, p_from, to);
  for (Marker& m : project.markers) {
    const double start = std::max(map_time(p_from, to, m.time), 0.0);
    const double end = map_time(p_from, to, m.time + m.length);
    m.length = m.length > 0.0 && end - start > 0.0 ? end - start : 0.0;
    m.time = start;
  }
  project.loop_start = std::max(map_time(p_from, to, project.loop_start), 0.0);
  project.loop_end = std::max(map_time(p_from, to, project.loop_end), 0.0);
  for (Reference& r : project.references) {
    const double u = r.loop_enabled ? r.loop_start : std::max(r.offset, 0.0);
    r.offset = u - map_time(p_from, to, u - r.offset);
  }
}

void set_project_bpm(Project& project, double bpm) {
  const TempoMap old_map = TempoMap::of(project);
  project.bpm = std::clamp(std::isfinite(bpm) ? bpm : 120.0, 20.0, 999.0);
  project.tempo.points.clear();
  normalize_tempo_track(project);
  RetimeRequest request{{}, old_map, old_map, TempoMap::of(project), false, false};
  retime_project(project, request);
}

}  // namespace vornell
