#include "app/arrangement/timeline.h"

#include <algorithm>
#include <cmath>

#include "engine/model/project.h"

namespace vornell {

using namespace arrange_size;

double clamp_pps(double pps) {
  if (std::isnan(pps)) return kPpsMin;
  return std::clamp(pps, kPpsMin, kPpsMax);
}

float clamp_track_h(float track_h) {
  if (std::isnan(track_h)) return kTrackHMin;
  return std::clamp(track_h, kTrackHMin, kTrackHMax);
}

std::optional<size_t> RowLayout::lane_row_at(float y, float track_h) const {
  const size_t n = track_count();
  for (size_t i = 0; i < n; ++i) {
    const float top = row_top(i);
    if (y >= top && y < top + track_h) return i;
  }
  return std::nullopt;
}

std::vector<float> automation_lane_offsets(const Project& project) {
  std::vector<float> out;
  out.reserve(project.tracks.size() + 1);
  float sum = 0;
  out.push_back(sum);
  for (const Track& t : project.tracks) {
    for (const Lane& l : t.automation.lanes)
      if (l.shown) sum += kAutomationLaneH;
    out.push_back(sum);
  }
  return out;
}

float take_lane_height(const Project& project, size_t track_index, const std::set<std::string>& shown) {
  if (track_index >= project.tracks.size()) return 0;
  const Track& t = project.tracks[track_index];
  if (shown.empty() || !shown.contains(t.id)) return 0;
  size_t k = 0;
  for (const Clip& c : t.clips)
    if (c.takes && !c.takes->flat_at) k = std::max(k, c.takes->takes.size());
  return k == 0 ? 0.0f : 22.0f + 36.0f * static_cast<float>(k);
}

std::vector<float> take_lane_offsets(const Project& project, const std::set<std::string>& shown) {
  std::vector<float> out;
  out.reserve(project.tracks.size() + 1);
  float sum = 0;
  out.push_back(sum);
  for (size_t i = 0; i < project.tracks.size(); ++i) {
    sum += take_lane_height(project, i, shown);
    out.push_back(sum);
  }
  return out;
}

std::vector<float> track_row_tops(size_t first, size_t last, float track_h, const std::vector<float>& take_extra,
                                  const std::vector<float>& automation_extra) {
  std::vector<float> out;
  if (first > last) return out;
  out.reserve(last - first + 1);
  for (size_t i = first; i <= last; ++i) {
    const float take = i < take_extra.size() ? take_extra[i] : 0.0f;
    const float autom = i < automation_extra.size() ? automation_extra[i] : 0.0f;
    out.push_back(static_cast<float>(i) * track_h + take + autom);
  }
  return out;
}

ArrangeAreas arrange_areas(const Box& a, bool tempo_shown, bool has_video) {
  ArrangeAreas r;
  const float lanes_left = std::min(a.x0 + kHeaderW, a.x1);
  float y = a.y0;
  auto band = [&](float h) {
    Box b{a.x0, y, a.x1, std::min(y + h, a.y1)};
    y = b.y1;
    return b;
  };
  r.corner = Box{a.x0, a.y0, lanes_left, std::min(a.y0 + kRulerH, a.y1)};
  r.ruler = Box{lanes_left, a.y0, a.x1, r.corner.y1};
  y = r.corner.y1;
  r.tempo_lane = band(tempo_shown ? kTempoLaneH : 0);
  r.marker_strip = band(kMarkerH);
  r.video_lane = band(has_video ? kVideoH : 0);
  r.headers = Box{a.x0, y, lanes_left, a.y1};
  r.lanes = Box{lanes_left, y, a.x1, a.y1};
  return r;
}

bool tempo_lane_shown(uint8_t mode, const Project& project) {
  return mode == 1 || (mode == 2 && !project.tempo.empty());
}

double latest_clip_end(const Project& project) {
  double end = 0;
  for (const Track& t : project.tracks)
    for (const Clip& c : t.clips) end = std::max(end, c.start + c.length);
  return end;
}

RowMetrics row_metrics(const Project& project, float track_h, const std::set<std::string>& take_lanes_shown) {
  RowMetrics m;
  const size_t n = project.tracks.size();
  m.row_offsets = track_row_tops(0, n, track_h, take_lane_offsets(project, take_lanes_shown),
                                 automation_lane_offsets(project));
  size_t master_lanes = 0;
  for (const Lane& l : project.master.automation.lanes)
    if (l.shown) ++master_lanes;
  m.master_block = master_lanes == 0 ? 0.0f : kMasterHeaderH + kAutomationLaneH * static_cast<float>(master_lanes);
  m.content_height = m.row_offsets.back() + kAddRowH + m.master_block;
  return m;
}

void zoom_to_fit(ViewState& v, float lane_width, double latest_end) {
  if (!v.fit_pending || !(lane_width > 50)) return;
  v.fit_pending = false;
  if (latest_end > 1.0) {
    v.pps = clamp_pps((static_cast<double>(lane_width) - 28.0) / latest_end);
    v.scroll_x = 0;
  }
}

void apply_zoom_scroll(ViewState& v, const ScrollInput& in, const ArrangeAreas& areas, const Box& arrange) {
  if (!in.pointer_x || !in.pointer_y) return;
  const float px = *in.pointer_x, py = *in.pointer_y;
  const Box& lanes = areas.lanes;
  const bool over_lanes = px >= lanes.x0 && px <= arrange.x1 && py >= arrange.y0 && py <= arrange.y1;
  const bool over_headers = px >= arrange.x0 && px < lanes.x0 && py >= lanes.y0 && py <= arrange.y1;
  if (over_lanes) {
    if (std::fabs(in.zoom - 1.0f) > 1e-4f && std::isfinite(in.zoom) && in.zoom > 0) {
      const double anchor = in.pointer_x ? static_cast<double>(px) : lanes.x0 + lanes.width() / 2.0;
      const double new_pps = clamp_pps(v.pps * in.zoom);
      const double dx = anchor - lanes.x0;
      v.scroll_x = std::max(0.0, v.scroll_x + dx / v.pps - dx / new_pps);
      v.pps = new_pps;
    }
    if (in.dx != 0) v.scroll_x = std::max(0.0, v.scroll_x - in.dx / v.pps);
    if (in.dy != 0) v.scroll_y -= in.dy;
  } else if (over_headers) {
    v.scroll_y -= in.dy;
  }
}

float clamp_scroll_y(float scroll_y, float content_height, float visible_height) {
  const float most = std::max(0.0f, content_height - visible_height);
  if (std::isnan(scroll_y)) return 0;
  return std::min(most, std::max(0.0f, scroll_y));
}

double follow_playhead(double scroll_x, double position, double pps, float lane_width) {
  const double visible = lane_width / pps;
  if (position < scroll_x || position > scroll_x + 0.97 * visible) return std::max(0.0, position - 0.08 * visible);
  return scroll_x;
}

}  // namespace vornell
