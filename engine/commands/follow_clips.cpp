#include "engine/commands/follow_clips.h"

#include <algorithm>
#include <cmath>

#include "engine/automation/lanes.h"
#include "engine/automation/recorder.h"
#include "engine/model/project.h"

namespace vornell {

namespace {

struct Move {
  double old_start;
  double old_end;
  double shift;
};

}  // namespace

void shift_lane_range(std::vector<Point>& points, double old_start, double old_end, double shift) {
  if (std::fabs(shift) < 1e-6 || points.empty()) return;
  auto in_old = [&](const Point& p) { return p.t >= old_start - 1e-6 && p.t <= old_end + 1e-6; };
  if (std::none_of(points.begin(), points.end(), in_old)) return;
  std::vector<Point> moved;
  for (const Point& p : points) {
    if (!in_old(p)) continue;
    Point q = p;
    q.t = std::max(0.0, p.t + shift);
    moved.push_back(q);
  }
  points.erase(std::remove_if(points.begin(), points.end(), in_old), points.end());
  double ns = old_start + shift - 1e-6, ne = old_end + shift + 1e-6;
  points.erase(std::remove_if(points.begin(), points.end(), [&](const Point& p) { return p.t >= ns && p.t <= ne; }),
               points.end());
  points.insert(points.end(), moved.begin(), moved.end());
  normalize_points(points);
}

void follow_clips_automation(Engine& engine, Project& live, const Project& before) {
  // Moves made while playing are recorded into the same edit.
  record_edit_moves(engine, live, before);
  if (!live.automation_follows_clips) return;
  for (std::size_t t = 0; t < live.tracks.size(); ++t) {
    const Track& track = std::as_const(live).tracks[t];
    if (track.automation.lanes.empty()) continue;
    // The same piece as before the edit: nothing of it moved.
    if (t < before.tracks.size() && before.tracks.piece(t) == live.tracks.piece(t)) continue;
    const Track* old = before.find_track(track.id);
    if (!old || old->automation.mode != track.automation.mode) continue;
    std::vector<Move> moves;
    for (std::size_t i = 0; i < track.clips.size(); ++i) {
      const Clip& clip = track.clips[i];
      // Clips mostly keep their places; look there first.
      auto it = i < old->clips.size() && old->clips[i].id == clip.id
                    ? old->clips.begin() + static_cast<std::ptrdiff_t>(i)
                    : std::find_if(old->clips.begin(), old->clips.end(), [&](const Clip& c) { return c.id == clip.id; });
      if (it == old->clips.end()) continue;
      if (std::fabs(clip.start - it->start) > 1e-9 && std::fabs(clip.length - it->length) < 1e-6 &&
          std::fabs(clip.offset - it->offset) < 1e-6)
        moves.push_back({it->start, it->start + it->length, clip.start - it->start});
    }
    // Lanes the edit itself changed are left alone. Compared only now: most
    // edits move no clip, and the lanes are the larger part to compare.
    if (moves.empty() || old->automation.lanes != track.automation.lanes) continue;
    // Right moves go from the latest clip, left moves from the earliest, so a
    // moved range never lands on points that are still to move.
    std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.old_start < b.old_start; });
    if (std::all_of(moves.begin(), moves.end(), [](const Move& m) { return m.shift > 0; }))
      std::reverse(moves.begin(), moves.end());
    for (const Move& m : moves)
      for (Lane& lane : live.tracks[t].automation.lanes.edit())
        shift_lane_range(lane.points, m.old_start, m.old_end, m.shift);
  }
}

}  // namespace vornell
