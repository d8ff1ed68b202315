#include "app/arrangement/arrangement.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/clip_lanes.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/ruler.h"
#include "app/arrangement/starter.h"
#include "app/arrangement/toolbar.h"

namespace vornell {

using namespace arrange_size;
namespace ap = arrange_paint;

namespace {

constexpr Color kHeaderFill = rgb(0x19, 0x1b, 0x1e);
constexpr Color kFrameLine = rgb(0x0a, 0x0b, 0x0c);

ScrollInput frame_scroll_input() {
  ScrollInput in;
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) || !ImGui::IsMousePosValid(&io.MousePos)) return in;
  in.pointer_x = io.MousePos.x;
  in.pointer_y = io.MousePos.y;
  constexpr float kWheelStep = 40.0f;
  if (io.KeyCtrl) {
    // The wheel with Ctrl zooms about the pointer.
    if (io.MouseWheel != 0) in.zoom = std::pow(1.15f, io.MouseWheel);
    in.dx = io.MouseWheelH * kWheelStep;
  } else if (io.KeyShift) {
    in.dx = (io.MouseWheel + io.MouseWheelH) * kWheelStep;
  } else {
    in.dx = io.MouseWheelH * kWheelStep;
    in.dy = io.MouseWheel * kWheelStep;
  }
  return in;
}

void paint_playhead(const App& app, const ArrangeFrame& f) {
  const double x = f.areas.lanes.x0 + (app.status.position - app.scroll_x) * app.pps;
  if (!(x >= f.areas.lanes.x0 - 1 && x <= f.area.x1)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color c = app.status.recording ? rgb(0xdc, 0x4a, 0x41) : theme::accent;
  const float fx = static_cast<float>(x);
  const float top = f.area.y0;
  ap::vline(dl, fx, top + 12, f.area.y1, c);
  dl->AddTriangleFilled(ImVec2(fx - 5, top + 19), ImVec2(fx + 5, top + 19), ImVec2(fx, top + 28), ap::im(c));
}

void paint_frame_lines(const ArrangeFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float e = f.areas.lanes.x0;
  ap::vline(dl, e, f.area.y0, f.area.y1, kFrameLine);
  ap::hline(dl, f.area.x0, f.area.x1, f.area.y0 + kRulerH, kFrameLine);
}

}  // namespace

ArrangeFrame prepare_arrange_frame(App& app, const Box& area) {
  ArrangeFrame f;
  f.area = area;
  const Project& project = *app.snapshot();
  app.track_h = clamp_track_h(app.track_h);
  app.pps = clamp_pps(app.pps);
  app.scroll_x = std::max(0.0, std::isfinite(app.scroll_x) ? app.scroll_x : 0.0);

  // 1. Layout.
  f.tempo_lane = tempo_lane_shown(app.arrange.tempo_lane_mode, project);
  f.areas = arrange_areas(area, f.tempo_lane, project.video.has_value());
  f.metrics = row_metrics(project, app.track_h, app.arrange.take_lanes_shown);
  f.map = TempoMap::of(project);

  ViewState v{app.pps, app.scroll_x, app.scroll_y, app.fit_pending};
  const double pps_before = v.pps;
  // 2. Zoom to fit.
  zoom_to_fit(v, f.areas.lane_width(), latest_clip_end(project));
  // 3. Zoom and scroll from the pointer.
  apply_zoom_scroll(v, frame_scroll_input(), f.areas, area);
  // 4. Vertical clamp.
  v.scroll_y = clamp_scroll_y(v.scroll_y, f.metrics.content_height, area.y1 - f.areas.lanes.y0);
  // 5. Follow the playhead.
  if (app.status.playing && !app.arrange.clip_drag)
    v.scroll_x = follow_playhead(v.scroll_x, app.status.position, pps_before, f.areas.lane_width());
  app.pps = v.pps;
  app.scroll_x = v.scroll_x;
  app.scroll_y = v.scroll_y;
  app.fit_pending = v.fit_pending;
  // 6. Record start.
  if (app.status.recording) {
    if (!app.arrange.record_start) app.arrange.record_start = app.status.position;
  } else {
    app.arrange.record_start.reset();
  }
  // 7. The mapping and the rows.
  f.view = TimelineView{f.areas.lanes, app.scroll_x, app.pps};
  f.rows.row_offsets = f.metrics.row_offsets;
  f.rows.rect = f.areas.lanes;
  f.rows.scroll_y = app.scroll_y;
  return f;
}

void draw_arrangement(App& app, const Box& area) {
  if (area.tiny()) return;
  const ArrangeFrame f = prepare_arrange_frame(app, area);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // 8. Escape puts the cut tool away.
  InputLayer& input = app.gui->input();
  if (app.acts.cut_tool_active && !input.text_field_focused() && input.take(key(GLFW_KEY_ESCAPE), ModMatch::all_exact))
    app.acts.cut_tool_active = false;

  // 9. Clip lanes.
  draw_clip_lanes(app, f);
  draw_live_recording(app, f);
  // 10. The starter panel of an empty project.
  if (starter_shown(app.snapshot()->tracks.size(), f.areas.lane_width())) draw_starter_panel(app, f);
  // 11. Ruler, seeking and the loop band.
  draw_ruler(app, f);
  // 12. Header column.
  draw_header_column(app, f);
  // 13. Bands over the rows, then the overlays.
  draw_corner_toolbar(app, f);
  if (f.tempo_lane) draw_tempo_lane(app, f);
  draw_marker_strip(app, f);
  if (f.areas.video_lane.height() > 0) ap::fill(dl, f.areas.video_lane, kHeaderFill);
  paint_playhead(app, f);
  draw_undo_toast(app, f);
  paint_frame_lines(f);
}

}  // namespace vornell
