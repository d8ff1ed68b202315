#include "app/arrangement/lane_grid.h"

#include <imgui.h>

#include <cmath>
#include <limits>

#include "app/arrangement/paint.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

std::vector<GridLine> lane_grid_lines(const TempoMap& map, SnapSetting setting, const TimelineView& view) {
  std::vector<GridLine> out;
  const double t0 = view.time_at(view.rect.x0);
  const double t1 = view.time_at(view.rect.x1);
  const GridStep step = grid_step(map, setting, view.pps, (t0 + t1) / 2);
  int64_t bar = map.position_at_seconds(std::max(t0, 0.0)).bar;
  float last_x = std::numeric_limits<float>::lowest();
  const auto& meters = map.meter_segments();
  for (int visited = 0; visited < 20000; ++visited, ++bar) {
    const double bar_beat = map.bar_to_beat(bar);
    const double ts = map.beat_to_seconds(bar_beat);
    if (ts > t1) break;
    const float x = view.x_of(ts);
    if (!step.bar_step && step.beats > 0) {
      const MeterSegment& m = meters[map.meter_index_at_bar(bar)];
      const double len = m.num * 4.0 / m.den;
      const double u = 4.0 / m.den;
      const double s = step.beats;
      const double count = std::ceil(len / s - 1e-9);
      const float next_x = view.x_of(map.beat_to_seconds(bar_beat + len));
      if (count > 1 && (next_x - x) / count >= 6.0) {
        const int64_t n = static_cast<int64_t>(count);
        for (int64_t j = 1; j < n; ++j) {
          const double off = static_cast<double>(j) * s;
          const float lx = view.x_of(map.beat_to_seconds(bar_beat + off));
          if (lx < view.rect.x0 - 1 || lx > view.rect.x1 + 1) continue;
          const bool on_beat = std::fabs(std::round(off / u) * u - off) < 1e-6;
          out.push_back({lx, on_beat ? grid_color::beat : grid_color::step});
        }
      }
    }
    if (x - last_x >= 12.0f) {
      out.push_back({x, grid_color::bar});
      last_x = x;
    }
  }
  return out;
}

void paint_lane_grid(const TempoMap& map, SnapSetting setting, const TimelineView& view, float y0, float yb) {
  if (yb <= y0) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const GridLine& l : lane_grid_lines(map, setting, view)) {
    if (l.x < view.rect.x0 - 1 || l.x > view.rect.x1 + 1) continue;
    arrange_paint::vline(dl, std::floor(l.x), y0, yb, l.color);
  }
}

}  // namespace vornell
