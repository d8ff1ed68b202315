#include "app/arrangement/toolbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>

#include "app/actions.h"
#include "app/app.h"
#include "app/app_actions.h"
#include "app/arrangement/arrangement.h"
#include "app/arrangement/clip_paint.h"
#include "app/arrangement/paint.h"
#include "panels/small_widgets.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

std::optional<float> undo_toast_opacity(double age) {
  if (age > 4.0) return std::nullopt;
  return static_cast<float>(std::clamp((4.0 - age) / 0.4, 0.0, 1.0));
}

uint8_t tempo_lane_mode_after_click(bool shown) { return shown ? 0 : 1; }

namespace {

constexpr const char* kAddTrackActions[] = {"new_audio", "new_instrument", "new_drums", "new_bus",
                                            "new_click", "record_now",     "sounds"};

void tempo_switch(App& app, const ArrangeFrame& f, const ImRect& r) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Response resp = interact(r, salt_id("tempo_lane_toggle"), Sense::click);
  const bool shown = f.tempo_lane;
  const Color fill = shown ? rgb(0x5e, 0x4f, 0x38) : resp.hovered ? rgb(0x36, 0x3b, 0x42) : rgb(0x2a, 0x2e, 0x33);
  dl->AddRectFilled(r.Min, r.Max, ap::im(fill), 2);
  dl->AddRect(ImVec2(r.Min.x + 0.5f, r.Min.y + 0.5f), ImVec2(r.Max.x - 0.5f, r.Max.y - 0.5f),
              ap::im(rgb(0x0a, 0x0b, 0x0c)), 2);
  const Color mark = shown ? theme::accent : resp.hovered ? theme::text : theme::text_dim;
  const ImVec2 c = r.GetCenter();
  dl->AddTriangleFilled(ImVec2(c.x - 4, c.y - 2.5f), ImVec2(c.x + 4, c.y - 2.5f), ImVec2(c.x, c.y + 3), ap::im(mark));
  if (resp.hovered) ImGui::SetTooltip("Tempo lane: tempo changes, ramps and meter changes");
  if (resp.clicked) app.arrange.tempo_lane_mode = tempo_lane_mode_after_click(shown);
}

}  // namespace

void draw_corner_toolbar(App& app, const ArrangeFrame& f) {
  const Box& c = f.areas.corner;
  if (c.tiny()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ap::fill(dl, c, rgb(0x20, 0x23, 0x27));
  const float L = c.x0, T = c.y0;
  auto rect = [&](float a, float b) { return ImRect(ImVec2(L + a, T + 5), ImVec2(L + b, T + 25)); };

  if (chip(rect(8, 82), "add_track", "+ Track", false, theme::accent).clicked) ImGui::OpenPopup("add_track_menu");
  ImGui::SetNextWindowPos(ImVec2(L + 8, T + 26));
  if (ImGui::BeginPopup("add_track_menu")) {
    for (const char* id : kAddTrackActions) {
      const AppAction* a = find_action(id);
      if (!a) continue;
      const std::string label(a->label);
      if (ImGui::Selectable(label.c_str())) run_app_action(app, id);
    }
    ImGui::EndPopup();
  }

  if (chip(rect(218, 296), "grid_menu", snap_setting_label(app.arrange.snap_setting), false, theme::accent).clicked)
    ImGui::OpenPopup("grid_menu_popup");
  ImGui::SetNextWindowPos(ImVec2(L + 218, T + 26));
  if (ImGui::BeginPopup("grid_menu_popup")) {
    for (SnapSetting s : grid_menu_settings()) {
      const std::string label = snap_setting_label(s);
      if (ImGui::Selectable(label.c_str(), s == app.arrange.snap_setting)) app.arrange.snap_setting = s;
    }
    ImGui::EndPopup();
  }

  if (chip(rect(168, 214), "snap", "Snap", app.snap, theme::accent, "Snap to grid (hold Alt to bypass while dragging)")
          .clicked)
    app.snap = !app.snap;

  tempo_switch(app, f, rect(86, 110));

  std::string cut_hover;
  if (const AppAction* a = find_action("split_tool")) {
    cut_hover = std::string(a->label);
    if (!a->bindings.empty()) cut_hover += "  " + shortcut_text(a->bindings.front());
    cut_hover += "\n" + std::string(a->description);
  }
  const ImRect cut_r = rect(114, 138);
  const bool cut_clicked = icon_btn(cut_r, "cut_tool", " ", app.acts.cut_tool_active, theme::accent, cut_hover).clicked;
  paint_scissors(ImGui::GetWindowDrawList(), cut_r.GetCenter().x, cut_r.Min.y + 2);
  if (cut_clicked) {
    app.acts.cut_tool_active = !app.acts.cut_tool_active;
    if (app.acts.cut_tool_active)
      app.show_notice(platform_shortcut_string("Cut tool: click a clip to cut it (on the grid when Snap is on, hold "
                                               "Opt for anywhere). T or Esc for the pointer."),
                      false);
  }
}

void draw_undo_toast(App& app, const ArrangeFrame& f) {
  auto& toast = app.lane_message;
  if (!toast) return;
  const auto k = undo_toast_opacity(app.frame_time - toast->second);
  if (!k) {
    toast.reset();
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = ap::text_width(12, toast->first) + 32;
  const float cx = (f.areas.lanes.x0 + f.area.x1) / 2, cy = f.area.y1 - 34;
  const Box pill{cx - w / 2, cy - 15, cx + w / 2, cy + 15};
  for (int i = 3; i >= 1; --i) {
    const float g = static_cast<float>(i) * 6;
    ap::fill(dl, Box{pill.x0 - g, pill.y0 - g + 6, pill.x1 + g, pill.y1 + g + 6},
             Color{0, 0, 0, static_cast<uint8_t>(140 * *k / 6)}, 9 + g);
  }
  ap::fill(dl, pill, color_with_alpha(rgb(0x24, 0x27, 0x2c), *k), 9);
  dl->AddRect(ImVec2(pill.x0, pill.y0), ImVec2(pill.x1, pill.y1), ap::im(color_with_alpha(rgb(0x3a, 0x3f, 0x46), *k)), 9);
  ap::text(dl, cx, cy, Anchor{Align::center, Align::center}, 12, toast->first, color_with_alpha(theme::text, *k));
  app.gui->request_repaint();
}

}  // namespace vornell
