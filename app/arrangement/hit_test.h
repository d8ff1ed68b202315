#pragma once
// What lies under the pointer in the timeline: a clip and the zone of it
// that was hit, a tempo point, and the clips a rubber band meets.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/arrangement/arrange_state.h"
#include "app/arrangement/timeline.h"

namespace vornell {

class TempoMap;

struct ClipHit {
  Clip clip;
  size_t track = 0;
  ClipZone zone = ClipZone::body;
};

// Clips shorter than 2 px on screen still take 2 px.
struct ClipSpan {
  float x0 = 0, x1 = 0;
};
ClipSpan clip_span(const Clip& clip, const TimelineView& view);

// The zone of a clip hit at (px, py) in a row whose top is row_top. Audio
// clips wider than 28 px have fade handles in the band row_top + 16 .. 28
// and 6 px edges; narrower clips are all body.
ClipZone clip_zone(const Clip& clip, ClipSpan span, float row_top, double pps, float px, float py);

// The first row whose main lane holds py decides; its clips are tried from
// the last to the first. None when nothing is hit.
std::optional<ClipHit> hit_test_clip(const PieceList<Track>& tracks, const RowLayout& rows, float track_h,
                                     const TimelineView& view, float px, float py);

// The tempo point whose marker lies within 8 px of the pointer, the later
// one first; y is the bpm on the lane's scale lo .. hi.
std::optional<size_t> tempo_point_at(std::span<const TempoPoint> points, const TempoMap& map,
                                     const TimelineView& view, const Box& lane, double lo_bpm, double hi_bpm,
                                     float px, float py);

// Clips whose span meets the rectangle's x range and whose lane band
// (row_top + 2 .. row_top + track_h - 2) meets its y range, in track and
// clip order.
std::vector<std::string> marquee_hits(const PieceList<Track>& tracks, const RowLayout& rows, float track_h,
                                      const TimelineView& view, const Box& rect);

// The rubber band's selection: the base followed by the hits not in it.
std::vector<std::string> marquee_selection(const std::vector<std::string>& base,
                                           const std::vector<std::string>& hits);

}  // namespace vornell
