#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/automation_lane.h"
#include "app/arrangement/grid.h"
#include "app/arrangement/marker_strip.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/track_headers.h"
#include "panels/small_widgets.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

namespace {

constexpr Color kStripFill = rgb(0x19, 0x1b, 0x1e);
constexpr Color kLine = rgb(0x0a, 0x0b, 0x0c);
constexpr Anchor kLeftMid{Align::min, Align::center};

struct PendingCommand {
  std::string name;
  nlohmann::json args;
};

void draw_marker_header(App& app, const Box& cell) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  LaneEditState& ui = app.arrange_edit.automation;
  ap::fill(dl, cell, kStripFill);
  ap::hline(dl, cell.x0, cell.x1, cell.y1 - 1, kLine);
  ap::text(dl, cell.x0 + 10, (cell.y0 + cell.y1) / 2, kLeftMid, 9, "MARKERS", theme::caption);
  const float L = cell.x0, S0 = cell.y0, S1 = cell.y1;
  Response draw = interact(ImRect(L + 218, S0 + 2, L + 260, S1 - 2), salt_id("auto_pencil"), Sense::click);
  paint_chip(dl, draw.rect, "Draw", ui.pencil, draw.hovered, theme::accent);
  if (draw.hovered)
    ImGui::SetTooltip("%s", platform_shortcut_string(
                                "Pencil: drag in an automation lane to draw (or hold Cmd while dragging)")
                                .c_str());
  if (draw.clicked) ui.pencil = !ui.pencil;

  // The master's automation button.
  const Automation& a = app.snapshot()->master.automation;
  const ImRect mr(L + 264, S0 + 2, L + 298, S1 - 2);
  Response m = interact(mr, salt_id(salt_id("master_auto"), "auto_btn"), Sense::click);
  const bool lit = shown_lane_count(a) > 0 || a.mode != AutomationMode::read;
  const ModeLook look = automation_mode_look(a.mode);
  dl->AddRectFilled(ImVec2(mr.Min.x + 1, mr.Min.y + 1), ImVec2(mr.Max.x - 1, mr.Max.y - 1),
                    ap::im(lit ? look.color : rgb(0x2a, 0x2e, 0x33)), 2);
  ap::text(dl, (mr.Min.x + mr.Max.x) / 2, (mr.Min.y + mr.Max.y) / 2, Anchor{Align::center, Align::center}, 9.5f,
           "Mstr", lit ? rgb(0x14, 0x14, 0x14) : rgb(0x9a, 0xa0, 0xa9));
  if (m.hovered) ImGui::SetTooltip("Automation: lanes and write mode (%s)", look.name);
  if (m.clicked) {
    // Shows the master's volume lane, or hides its lanes when some show.
    const bool any = shown_lane_count(a) > 0;
    if (any) {
      for (const Lane& l : a.lanes)
        if (l.shown) {
          nlohmann::json args = lane_target_args("master", l.param);
          args["shown"] = false;
          app.send_command("automation_lane", args);
        }
    } else {
      nlohmann::json args = lane_target_args("master", "volume");
      args["shown"] = true;
      app.send_command("automation_lane", args);
    }
  }
}

}  // namespace

void draw_marker_strip(App& app, const ArrangeFrame& f) {
  const Box band = f.areas.marker_strip;
  if (band.height() < 2) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::shared_ptr<const Project> keep = app.snapshot();
  const Project& project = *keep;
  LaneEditState& ui = app.arrange_edit.automation;
  const float E = f.areas.lanes.x0, R = band.x1, S0 = band.y0, S1 = band.y1;
  const ImGuiIO& io = ImGui::GetIO();
  const bool alt = io.KeyAlt;
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  auto pointer_time = [&](float x) {
    return snapped_time(app.snap && !alt, app.pps, app.arrange.snap_setting, f.map, f.view.time_at(x));
  };
  std::vector<PendingCommand> pending;

  dl->PushClipRect(ImVec2(E, S0), ImVec2(R, S1), true);
  ap::fill(dl, Box{E, S0, R, S1}, kStripFill);
  ap::hline(dl, E, R, S1 - 1, kLine);
  if (project.markers.empty())
    ap::text(dl, E + 10, (S0 + S1) / 2, kLeftMid, 10,
             "Double-click to name a section  \u00b7  right-click to find the sections from the arrangement",
             theme::caption);

  std::optional<std::string_view> drag_id;
  if (ui.marker_drag) drag_id = ui.marker_drag->id;
  const std::vector<Section> sections =
      marker_sections(project, drag_id, ui.marker_drag ? ui.marker_drag->time : 0);
  bool handle_used = false;
  for (const Section& s : sections) {
    const float x0 = f.view.x_of(s.time), x1 = f.view.x_of(s.end);
    if (x0 > R || x1 < E) continue;
    const float xr = section_band_right(x0, x1);
    const Color c = section_color(*s.marker);
    ap::fill(dl, Box{x0, S0 + 2, xr, S1 - 2}, section_band_color(c), 2);
    ap::fill(dl, Box{x0, S0 + 2, x0 + 2.5f, S1 - 2}, c, 1);
    {
      // The section's start line over the tracks.
      dl->PushClipRect(ImVec2(E, f.areas.lanes.y0), ImVec2(R, f.areas.lanes.y1), false);
      ap::vline(ImGui::GetWindowDrawList(), x0, f.areas.lanes.y0, f.areas.lanes.y1, color_with_alpha(c, 40.0f / 255));
      dl->PopClipRect();
    }
    const std::string& id = s.marker->id;
    if (ui.marker_rename && ui.marker_rename->id == id) {
      // Rename in place.
      ImGui::SetCursorScreenPos(ImVec2(x0, S0 + 2));
      ImGui::PushItemWidth(120);
      ImGui::PushID(("mk_rename" + id).c_str());
      if (!ui.marker_rename->focus_requested) {
        ImGui::SetKeyboardFocusHere();
        ui.marker_rename->focus_requested = true;
      }
      char buf[256];
      std::snprintf(buf, sizeof buf, "%s", ui.marker_rename->text.c_str());
      if (ImGui::InputText("##name", buf, sizeof buf)) ui.marker_rename->text = buf;
      const bool lost = ImGui::IsItemDeactivated();
      ImGui::PopID();
      ImGui::PopItemWidth();
      if (lost) {
        const MarkerRename done = *ui.marker_rename;
        ui.marker_rename.reset();
        if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
          if (auto args = marker_rename_end(project, done.id, done.text)) pending.push_back({"marker_set", *args});
      }
      continue;
    }
    layout_text(dl, ImRect(x0 + 7, S0 + 2, xr - 3, S1 - 2), s.marker->name, 10.5f, section_label_color(c));
    const float hw = section_handle_width(s.marker->name, x0, xr);
    const ImRect handle(std::max(x0, E), S0 + 2, std::min(x0 + hw, R), S1 - 2);
    if (handle.GetWidth() <= 0) continue;
    Response h = interact(handle, salt_id("marker", std::hash<std::string>{}(id)), Sense::click_and_drag);
    if (h.hovered || h.dragged) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      handle_used = true;
    }
    if (h.drag_started) {
      const double press = pointer_known ? f.view.time_at(io.MouseClickedPos[0].x) : s.marker->time;
      ui.marker_drag = MarkerDrag{id, press - s.marker->time, s.marker->time};
    }
    if (h.dragged && ui.marker_drag && ui.marker_drag->id == id && pointer_known) {
      const double t = f.view.time_at(io.MousePos.x) - ui.marker_drag->grab_offset;
      ui.marker_drag->time = snapped_time(app.snap && !alt, app.pps, app.arrange.snap_setting, f.map, t);
    }
    if (h.drag_stopped && ui.marker_drag && ui.marker_drag->id == id) {
      const double t = ui.marker_drag->time;
      ui.marker_drag.reset();
      if (auto args = marker_drag_end(project, id, t)) pending.push_back({"marker_set", *args});
    }
    if (h.double_clicked) {
      ui.marker_rename = MarkerRename{id, s.marker->name, false};
    } else if (h.clicked && !(ui.marker_drag && ui.marker_drag->id == id)) {
      if (io.MouseDragMaxDistanceSqr[0] < 9) pending.push_back({"transport_seek", {{"time", s.marker->time}}});
    }
  }
  // The strip's own area is made after the handles, so that they take the pointer first.
  Response strip = interact(ImRect(E, S0, R, S1), salt_id("marker_strip"), Sense::click);
  if (!handle_used && strip.double_clicked && pointer_known)
    pending.push_back({"marker_add", marker_add_args(project, pointer_time(io.MousePos.x))});
  dl->PopClipRect();

  draw_marker_header(app, Box{band.x0, S0, E, S1});
  for (PendingCommand& c : pending) app.send_command(c.name, std::move(c.args));
}

}  // namespace vornell
