#include "app/arrangement/clip_lanes.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/arrangement/lane_grid.h"
#include "app/arrangement/paint.h"

namespace vornell {

namespace ap = arrange_paint;

namespace {

constexpr Color kLaneFill = rgb(0x12, 0x13, 0x15);
constexpr Color kRowLine = rgb(0x0a, 0x0b, 0x0c);

}  // namespace

Color row_fill(TrackKind kind, bool selected) {
  if (kind == TrackKind::bus) return selected ? rgb(0x1d, 0x1e, 0x21) : rgb(0x15, 0x16, 0x19);
  return selected ? rgb(0x1e, 0x20, 0x22) : rgb(0x16, 0x18, 0x1a);
}

void draw_clip_lanes(App& app, const ArrangeFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Box& r = f.areas.lanes;
  const Project& project = *app.snapshot();
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  ap::fill(dl, r, kLaneFill);
  for (size_t i = 0; i < project.tracks.size(); ++i) {
    const float y0 = f.rows.row_top(i), y1 = y0 + app.track_h;
    if (y0 > r.y1 || y1 < r.y0) continue;
    const Track& t = project.tracks[i];
    ap::fill(dl, Box{r.x0, y0, r.x1, y1}, row_fill(t.kind, app.selection.track == t.id));
    ap::hline(dl, r.x0, r.x1, y1, kRowLine);
  }
  paint_lane_grid(f.map, app.arrange.snap_setting, f.view, r.y0,
                  std::min(r.y1, f.rows.row_top(project.tracks.size())));
  dl->PopClipRect();
}

}  // namespace vornell
