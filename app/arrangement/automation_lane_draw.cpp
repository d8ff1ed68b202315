#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/automation_lane.h"
#include "app/arrangement/grid.h"
#include "app/arrangement/lane_grid.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/track_headers.h"
#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

namespace {

constexpr Color kLine = rgb(0x0a, 0x0b, 0x0c);
constexpr Anchor kLeftMid{Align::min, Align::center};

void send_lane_points(App& app, const std::string& target, const std::string& key, const std::vector<Point>& pts) {
  app.send_command("automation_set", lane_points_args(target, key, pts));
}

// One lane: paints it and turns its gestures into whole-lane replacements.
void draw_lane(App& app, const ArrangeFrame& f, const Box& visible, const Box& lane_rect, const std::string& target,
               const Lane& lane, const ParamTarget& param, Color track_colour, const Track* track) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  LaneEditState& ui = app.arrange_edit.automation;
  const Project& project = *app.snapshot();
  const Color colour = lane_color(track_colour, lane.read, track == nullptr);
  const LaneBand band = lane_band(lane_rect.y0, lane_rect.y1);
  const float top = lane_rect.y0, bottom = lane_rect.y1;
  const float vl = std::max(visible.x0, lane_rect.x0), vr = visible.x1;
  auto y_of = [&](double v) { return lane_value_to_y(param, band, v); };

  ap::fill(dl, lane_rect, rgb(0x0f, 0x10, 0x12));
  if (track)
    for (const Clip& c : track->clips) {
      const float x0 = f.view.x_of(c.start), x1 = f.view.x_of(c.start + c.length);
      if (x1 < vl || x0 > vr) continue;
      ap::fill(dl, Box{x0, top, x1, bottom}, color_with_alpha(track_colour, 11.0f / 255));
    }
  paint_lane_grid(f.map, app.arrange.snap_setting, f.view, top, bottom);
  ap::hline(dl, vl, vr, y_of(automation_unit_to_value(param, 0.5)), rgb(0x1a, 0x1c, 0x20));
  ap::hline(dl, vl, vr, band.top, rgb(0x25, 0x28, 0x2d));
  ap::hline(dl, vl, vr, band.bottom, rgb(0x25, 0x28, 0x2d));
  {
    const float y = y_of(param.value);
    for (float x = vl; x < vr; x += 7) ap::hline(dl, x, std::min(x + 3, vr), y, rgb(0x3a, 0x3e, 0x45));
  }

  // The points shown: an edit in progress or just sent, else the snapshot's.
  const std::vector<Point>* shown = &lane.points;
  if (ui.lane_drag && ui.lane_drag->belongs_to(target, lane.param)) shown = &ui.lane_drag->edit_points;
  else if (ui.pending_drag && ui.pending_drag->drag.belongs_to(target, lane.param)) shown = &ui.pending_drag->drag.edit_points;

  if (ui.selection && ui.selection->target == target && ui.selection->key == lane.param) {
    const float a = f.view.x_of(std::min(ui.selection->t0, ui.selection->t1));
    const float b = f.view.x_of(std::max(ui.selection->t0, ui.selection->t1));
    ap::fill(dl, Box{a, top, b, bottom}, Color{14, 14, 14, 14});
    ap::vline(dl, a, top, bottom, Color{70, 70, 70, 70});
    ap::vline(dl, b, top, bottom, Color{70, 70, 70, 70});
  }

  if (shown->empty()) {
    ap::text(dl, visible.x0 + 10, top + 11, kLeftMid, 10,
             "No automation yet: click to add a point, drag with the pencil to draw", theme::caption);
  } else {
    // One sample every 1.5 px across the visible width, with the points' own
    // corners (and hold steps) put in where they fall.
    const float xa = std::floor(vl), xb = std::ceil(vr);
    std::vector<ImVec2> vtx;
    if (xb > xa) {
      const size_t n = size_t((xb - xa) / 1.5f);
      vtx.reserve(n + 2 + 2 * shown->size());
      size_t next = size_t(std::lower_bound(shown->begin(), shown->end(), f.view.time_at(xa),
                                            [](const Point& p, double t) { return p.t < t; }) -
                           shown->begin());
      for (size_t k = 0; k <= n + 1; ++k) {
        const float xk = xa + 1.5f * float(k);
        while (next < shown->size() && f.view.x_of((*shown)[next].t) <= xk) {
          const Point& p = (*shown)[next];
          const float px = f.view.x_of(p.t);
          if (next > 0 && (*shown)[next - 1].curve == PointCurve::hold)
            vtx.push_back(ImVec2(px, y_of((*shown)[next - 1].v)));
          vtx.push_back(ImVec2(px, y_of(p.v)));
          ++next;
        }
        const double v = lane_value_at(*shown, f.view.time_at(xk)).value_or(param.value);
        vtx.push_back(ImVec2(xk, y_of(v)));
      }
    }
    if (lane.read && vtx.size() > 1) {
      const bool mid_base = param.min < 0 && param.max > 0 && param.key != "volume" && !param.key.starts_with("send:");
      const float base = mid_base ? y_of(0) : band.bottom;
      const ImU32 ct = ap::im(color_with_alpha(colour, 51.0f / 255)), cb = ap::im(color_with_alpha(colour, 7.0f / 255));
      for (size_t i = 0; i + 1 < vtx.size(); ++i) {
        if (vtx[i + 1].x <= vtx[i].x) continue;
        dl->AddRectFilledMultiColor(ImVec2(vtx[i].x, std::min(vtx[i].y, base)),
                                    ImVec2(vtx[i + 1].x, std::max(vtx[i].y, base)), ct, ct, cb, cb);
      }
    }
    if (vtx.size() > 1) dl->AddPolyline(vtx.data(), int(vtx.size()), ap::im(colour), 0, 1.5f);
  }

  // Interaction.
  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  const bool alt = io.KeyAlt;
  auto pointer_time = [&](float x) {
    return snapped_time(app.snap && !alt, app.pps, app.arrange.snap_setting, f.map, f.view.time_at(x));
  };
  std::vector<LanePointPos> pos;
  pos.reserve(shown->size());
  for (const Point& p : *shown) pos.push_back({f.view.x_of(p.t), y_of(p.v)});
  // The segment that a press at (x, y) would bend, on the points shown.
  auto bendable_at = [&](float x, float y) -> std::optional<size_t> {
    const double t = f.view.time_at(x);
    std::optional<double> v = lane_value_at(*shown, t);
    if (!v) return std::nullopt;
    size_t i = 0;
    while (i + 1 < shown->size() && (*shown)[i + 1].t <= t) ++i;
    const float w = i + 1 < shown->size() ? f.view.x_of((*shown)[i + 1].t) - f.view.x_of((*shown)[i].t) : 0;
    return lane_bendable_segment(*shown, t, y_of(*v), y, w);
  };
  const ImRect hit_rect(lane_rect.x0, top, lane_rect.x1, bottom);
  Response r = interact(hit_rect, salt_id("lane" + target + lane.param), Sense::click_and_drag);
  const bool pencil = ui.pencil || io.KeyCtrl;
  const bool mine = ui.lane_drag && ui.lane_drag->belongs_to(target, lane.param);
  std::optional<size_t> hover_hit;
  std::optional<size_t> bend_handle;
  if (r.hovered && pointer_known && !mine) {
    hover_hit = lane_point_hit(pos, io.MousePos.x, io.MousePos.y);
    if (hover_hit) {
      ui.hovered_point = std::make_pair(LaneRef{target, lane.param}, *hover_hit);
      app.acts.automation.selected_point = LanePoint{target, lane.param, *hover_hit};
    } else {
      bend_handle = bendable_at(io.MousePos.x, io.MousePos.y);
    }
    const double pt = f.view.time_at(io.MousePos.x);
    const bool in_sel = ui.selection && ui.selection->target == target && ui.selection->key == lane.param &&
                        pt >= std::min(ui.selection->t0, ui.selection->t1) &&
                        pt <= std::max(ui.selection->t0, ui.selection->t1);
    ImGui::SetMouseCursor(pencil      ? ImGuiMouseCursor_Arrow
                          : hover_hit ? ImGuiMouseCursor_Hand
                          : (in_sel || bend_handle) ? ImGuiMouseCursor_ResizeNS
                                                    : ImGuiMouseCursor_Arrow);
  }
  if (r.drag_started) {
    const ImVec2 at = io.MouseClickedPos[0];
    LaneDrag d;
    d.target = target;
    d.key = lane.param;
    d.press_points = lane.points;
    d.edit_points = lane.points;
    d.press_x = at.x;
    d.press_y = at.y;
    std::optional<size_t> hit = lane_point_hit(pos, at.x, at.y);
    const double press_t = pointer_time(at.x);
    const std::optional<size_t> seg = bendable_at(at.x, at.y);
    const bool in_selection = ui.selection && ui.selection->target == target && ui.selection->key == lane.param &&
                              press_t >= std::min(ui.selection->t0, ui.selection->t1) &&
                              press_t <= std::max(ui.selection->t0, ui.selection->t1);
    if (pencil) {
      d.kind = LaneDragKind::draw_start;
    } else if (hit) {
      d.kind = LaneDragKind::move_point;
      d.a = *hit;
    } else if (seg && *seg < lane.points.size()) {
      d.kind = LaneDragKind::bend;
      d.a = *seg;
      d.b = lane.points[*seg].bend;
    } else if (!in_selection) {
      d.kind = LaneDragKind::select;
      d.set_a_time(press_t);
    } else {
      d.kind = io.KeyShift ? LaneDragKind::scale_range : LaneDragKind::shift_range;
    }
    ui.lane_drag = std::move(d);
    ui.focused_lane = LaneRef{target, lane.param};
  }
  if (r.dragged && pointer_known && ui.lane_drag && ui.lane_drag->belongs_to(target, lane.param)) {
    LaneDrag& d = *ui.lane_drag;
    const double t = pointer_time(io.MousePos.x);
    const double v = lane_y_to_value(param, band, io.MousePos.y);
    switch (d.kind) {
      case LaneDragKind::draw_start:
      case LaneDragKind::draw:
        lane_draw_sample(d, t, v, param.stepped, app.pps);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
        break;
      case LaneDragKind::move_point:
        lane_move_point(d, t, v, io.KeyShift);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        break;
      case LaneDragKind::bend:
        lane_bend(d, io.MousePos.y - d.press_y, band.height());
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        break;
      case LaneDragKind::shift_range:
      case LaneDragKind::scale_range:
        if (ui.selection) {
          if (d.kind == LaneDragKind::shift_range)
            lane_shift_range(d, param, ui.selection->t0, ui.selection->t1, io.MousePos.y - d.press_y, band.height(),
                             app.pps);
          else
            lane_scale_range(d, param, ui.selection->t0, ui.selection->t1, io.MousePos.y - d.press_y, band.height());
        }
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        break;
      case LaneDragKind::select:
        ui.selection = LaneSelection{target, lane.param, d.a_time(), t};
        app.acts.automation.range_selection =
            LaneRange{target, lane.param, std::min(d.a_time(), t), std::max(d.a_time(), t)};
        break;
      default: break;
    }
  }
  if (r.drag_stopped && ui.lane_drag && ui.lane_drag->belongs_to(target, lane.param)) {
    LaneDrag done = std::move(*ui.lane_drag);
    ui.lane_drag.reset();
    if (std::optional<std::vector<Point>> pts = lane_drag_result(done)) {
      send_lane_points(app, target, lane.param, *pts);
      ui.pending_drag = PendingLaneDrag{std::move(done), app.snapshot_generation(), app.frame_time};
    }
  }
  const bool was_drag = io.MouseDragMaxDistanceSqr[0] >= 9;
  if (r.clicked && !was_drag && pointer_known) {
    ui.focused_lane = LaneRef{target, lane.param};
    ui.selection.reset();
    app.acts.automation.range_selection.reset();
    if (!lane_point_hit(pos, io.MousePos.x, io.MousePos.y))
      send_lane_points(app, target, lane.param,
                       lane_click_add(lane.points, pointer_time(io.MousePos.x),
                                      lane_y_to_value(param, band, io.MousePos.y), param.stepped));
  }
  if (r.double_clicked && pointer_known)
    if (auto left = lane_remove_point(lane.points, lane_point_hit(pos, io.MousePos.x, io.MousePos.y)))
      send_lane_points(app, target, lane.param, *left);

  // Points.
  const bool dragging_point = mine && ui.lane_drag->kind == LaneDragKind::move_point;
  for (size_t i = 0; i < pos.size(); ++i) {
    if (pos[i].x < visible.x0 - 6 || pos[i].x > visible.x1 + 6) continue;
    const bool big = (dragging_point && ui.lane_drag->a == i) || hover_hit == i;
    const ImVec2 c(pos[i].x, pos[i].y);
    dl->AddCircleFilled(c, big ? 4.5f : 3, ap::im(big ? theme::white : mix_color(colour, theme::white, 0.35f)));
    dl->AddCircle(c, big ? 4.5f : 3, ap::im(kLine), 0, 1);
  }
  if (bend_handle && *bend_handle + 1 < shown->size()) {
    const double mt = ((*shown)[*bend_handle].t + (*shown)[*bend_handle + 1].t) / 2;
    if (std::optional<double> v = lane_value_at(*shown, mt))
      dl->AddCircle(ImVec2(f.view.x_of(mt), y_of(*v)), 4, ap::im(theme::white), 0, 1.5f);
  }
  ap::hline(dl, lane_rect.x0, lane_rect.x1, bottom - 1, kLine);

  // Readout: a dragged or hovered point, else what a drag does, else the
  // curve under the pointer.
  auto value_text = [&](double v) { return format_automation_value(param, v); };
  auto position_text = [&](double t) { return bar_position_text(project, t); };
  std::optional<std::pair<std::string, ImVec2>> readout;
  const std::optional<size_t> point = dragging_point ? std::optional<size_t>(ui.lane_drag->a) : hover_hit;
  if (point && *point < shown->size()) {
    const Point& p = (*shown)[*point];
    readout = std::make_pair(value_text(p.v) + "   " + position_text(p.t), ImVec2(pos[*point].x, pos[*point].y));
  } else if (mine && pointer_known) {
    const LaneDrag& d = *ui.lane_drag;
    const ImVec2 at = io.MousePos;
    const double t = pointer_time(at.x);
    if (d.kind == LaneDragKind::bend && d.a < d.edit_points.size()) {
      readout = std::make_pair(lane_bend_text(d.edit_points[size_t(d.a)].bend), at);
    } else if (d.kind == LaneDragKind::select) {
      readout = std::make_pair(position_text(std::min(d.a_time(), t)) + " \u2013 " + position_text(std::max(d.a_time(), t)), at);
    } else if (d.kind == LaneDragKind::shift_range || d.kind == LaneDragKind::scale_range) {
      const double now = lane_value_at(d.edit_points, t).value_or(param.value);
      const double was = lane_value_at(d.press_points, t).value_or(param.value);
      readout = std::make_pair(value_text(now) + "   (was " + value_text(was) + ")", ImVec2(at.x, y_of(now)));
    } else if (d.kind == LaneDragKind::draw) {
      readout = std::make_pair(value_text(d.b) + "   " + position_text(d.a_time()),
                               ImVec2(f.view.x_of(d.a_time()), y_of(d.b)));
    }
  } else if (r.hovered && pointer_known && !ui.lane_drag) {
    const float x = io.MousePos.x;
    const double t = f.view.time_at(x);
    const double v = lane_value_at(*shown, t).value_or(param.value);
    ap::vline(dl, x, top, bottom, Color{22, 22, 22, 22});
    dl->AddCircleFilled(ImVec2(x, y_of(v)), 2.5f, ap::im(theme::white));
    readout = std::make_pair(value_text(v) + "   " + position_text(std::max(t, 0.0)), ImVec2(x, y_of(v)));
  }
  if (readout) {
    const std::string& text = readout->first;
    const float tw = ap::text_width(10, text);
    const ReadoutBox b = readout_box(readout->second.x, readout->second.y, tw, 13, top, visible.x1);
    dl->AddRectFilled(ImVec2(b.left, b.top), ImVec2(b.left + b.width, b.top + b.height), ap::im(Color{7, 8, 9, 235}), 3);
    dl->AddRect(ImVec2(b.left, b.top), ImVec2(b.left + b.width, b.top + b.height),
                ap::im(color_with_alpha(colour, 140.0f / 255)), 3);
    ap::text(dl, b.left + 6, b.top + 3, Anchor{}, 10, text, theme::white);
  }
}

void draw_target_lanes(App& app, const ArrangeFrame& f, const std::string& target, const Automation& automation,
                       float y, Color colour, const Track* track) {
  const Project& project = *app.snapshot();
  const Box& lanes = f.areas.lanes;
  size_t k = 0;
  for (const Lane& lane : automation.lanes) {
    if (!lane.shown) continue;
    const float y0 = y + kAutomationLaneHeight * float(k++);
    if (y0 > lanes.y1 || y0 + kAutomationLaneHeight < lanes.y0) continue;
    std::optional<ParamTarget> param = resolve_param_target(project, target, lane.param);
    if (!param || !mappable_target(*param)) continue;
    draw_lane(app, f, lanes, Box{lanes.x0, y0, lanes.x1, y0 + kAutomationLaneHeight}, target, lane, *param, colour,
              track);
  }
}

}  // namespace

bool copy_automation_selection(App& app) {
  LaneEditState& ui = app.arrange_edit.automation;
  if (!ui.selection) return false;
  const Project& project = *app.snapshot();
  const Automation* automation = automation_of(project, ui.selection->target);
  const Lane* lane = automation ? find_lane(*automation, ui.selection->key) : nullptr;
  if (!lane) return false;
  ui.clipboard = copy_lane_range(lane->points, ui.selection->t0, ui.selection->t1);
  app.show_notice(copied_points_notice(ui.clipboard.points.size()), false);
  return true;
}

bool paste_automation_at_playhead(App& app) {
  LaneEditState& ui = app.arrange_edit.automation;
  if (ui.clipboard.points.empty()) return false;
  std::optional<LaneRef> into = ui.focused_lane;
  if (!into && ui.selection) into = LaneRef{ui.selection->target, ui.selection->key};
  if (!into) return false;
  const Project& project = *app.snapshot();
  std::optional<ParamTarget> param = resolve_param_target(project, into->target, into->key);
  if (!param) return false;
  const Automation* automation = automation_of(project, into->target);
  const Lane* lane = automation ? find_lane(*automation, into->key) : nullptr;
  send_lane_points(app, into->target, into->key,
                   paste_lane_clipboard(lane ? lane->points : std::vector<Point>{}, ui.clipboard, *param,
                                        std::max(app.status.position, 0.0)));
  return true;
}

void draw_automation_lanes(App& app, const ArrangeFrame& f) {
  LaneEditState& ui = app.arrange_edit.automation;
  // A sent edit is shown until the engine's next state, at most 0.6 s.
  if (ui.pending_drag &&
      (ui.pending_drag->snapshot_id != app.snapshot_generation() || app.frame_time - ui.pending_drag->released_at > 0.6))
    ui.pending_drag.reset();
  if (ui.pending_drag) request_next_frame();
  ui.hovered_point.reset();
  std::shared_ptr<const Project> keep = app.snapshot();
  const Project& project = *keep;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Box& lanes = f.areas.lanes;
  dl->PushClipRect(ImVec2(lanes.x0, lanes.y0), ImVec2(lanes.x1, lanes.y1), true);
  const ColumnPlan plan = plan_header_column(project, f.rows.row_offsets, lanes.y0, lanes.y1, f.rows.scroll_y,
                                             app.track_h, lanes.x0);
  for (const ColumnRow& row : plan.rows) {
    if (row.shown_lanes == 0) continue;
    const Track& t = project.tracks[row.index];
    draw_target_lanes(app, f, t.id, t.automation, row.lanes_top, header_lane_color(t.color, t.kind), &t);
  }
  if (plan.master_header) {
    // The master's strip across the lanes, level with its header.
    const Box strip{lanes.x0, plan.master_header->y0, lanes.x1, plan.master_header->y1};
    ap::fill(dl, strip, rgb(0x19, 0x1b, 0x1e));
    ap::hline(dl, strip.x0, strip.x1, strip.y0, kLine);
    ap::hline(dl, strip.x0, strip.x1, strip.y1 - 1, kLine);
  }
  if (plan.master_header)
    draw_target_lanes(app, f, "master", project.master.automation, plan.master_lanes_top, rgb(0x9a, 0xa0, 0xa9),
                      nullptr);
  dl->PopClipRect();
}

}  // namespace vornell
