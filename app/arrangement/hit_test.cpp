#include "app/arrangement/hit_test.h"

#include <algorithm>
#include <cmath>

#include "engine/tempo/tempo_map.h"

namespace vornell {

ClipSpan clip_span(const Clip& clip, const TimelineView& view) {
  ClipSpan s;
  s.x0 = view.x_of(clip.start);
  s.x1 = std::max(view.x_of(clip.start + clip.length), s.x0 + 2.0f);
  return s;
}

ClipZone clip_zone(const Clip& clip, ClipSpan span, float row_top, double pps, float px, float py) {
  const float w = span.x1 - span.x0;
  if (w <= 28) return ClipZone::body;
  if (clip.kind == ClipKind::audio && py >= row_top + 16 && py <= row_top + 28) {
    const float lo = span.x0 + 4, hi = span.x1 - 4;
    const float fin = std::clamp(span.x0 + static_cast<float>(clip.fade_in * pps), lo, hi);
    const float fout = std::clamp(span.x1 - static_cast<float>(clip.fade_out * pps), lo, hi);
    if (std::fabs(px - fin) <= 6) return ClipZone::fade_in;
    if (std::fabs(px - fout) <= 6) return ClipZone::fade_out;
  }
  if (px < span.x0 + 6) return ClipZone::left_edge;
  if (px > span.x1 - 6) return ClipZone::right_edge;
  return ClipZone::body;
}

std::optional<ClipHit> hit_test_clip(const PieceList<Track>& tracks, const RowLayout& rows, float track_h,
                                     const TimelineView& view, float px, float py) {
  for (size_t i = 0; i < tracks.size(); ++i) {
    const float top = rows.row_top(i);
    if (!(py >= top && py < top + track_h)) continue;
    const auto& clips = tracks[i].clips;
    for (size_t k = clips.size(); k-- > 0;) {
      const Clip& c = clips[k];
      const ClipSpan s = clip_span(c, view);
      if (px < s.x0 || px > s.x1 || py < top + 2 || py > top + track_h - 2) continue;
      return ClipHit{c, i, clip_zone(c, s, top, view.pps, px, py)};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<size_t> tempo_point_at(std::span<const TempoPoint> points, const TempoMap& map,
                                     const TimelineView& view, const Box& lane, double lo_bpm, double hi_bpm,
                                     float px, float py) {
  const double range = hi_bpm - lo_bpm;
  for (size_t k = points.size(); k-- > 0;) {
    const float x = view.x_of(map.beat_to_seconds(points[k].beat));
    const double frac = range != 0 ? (points[k].bpm - lo_bpm) / range : 0.0;
    const float y = lane.y1 - lane.height() * static_cast<float>(frac);
    if (std::hypot(px - x, py - y) <= 8.0f) return k;
  }
  return std::nullopt;
}

std::vector<std::string> marquee_hits(const PieceList<Track>& tracks, const RowLayout& rows, float track_h,
                                      const TimelineView& view, const Box& rect) {
  std::vector<std::string> out;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const float top = rows.row_top(i);
    if (top + track_h - 2 < rect.y0 || top + 2 > rect.y1) continue;
    for (const Clip& c : tracks[i].clips) {
      const ClipSpan s = clip_span(c, view);
      if (s.x1 >= rect.x0 && s.x0 <= rect.x1) out.push_back(c.id);
    }
  }
  return out;
}

std::vector<std::string> marquee_selection(const std::vector<std::string>& base,
                                           const std::vector<std::string>& hits) {
  std::vector<std::string> out = base;
  for (const std::string& id : hits)
    if (std::find(base.begin(), base.end(), id) == base.end()) out.push_back(id);
  return out;
}

}  // namespace vornell
