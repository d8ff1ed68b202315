#include "app/layout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/actions.h"
#include "app/app.h"
#include "app/arrangement/arrangement.h"
#include "app/menu.h"
#include "app/files_panel.h"
#include "app/status_strip.h"
#include "app/transport_bar.h"
#include "app/transport_buttons.h"
#include "app/ux_state.h"
#include "panels/small_widgets.h"
#include "panels/text.h"

namespace vornell {

namespace {

constexpr Color kWindow = rgb(18, 19, 21);
constexpr Color kBar = rgb(32, 35, 39);
constexpr Color kPanel = rgb(25, 27, 30);
constexpr const char* kTabLabels[4] = {"Mixer", "Editor", "Plugins", "Reference"};
constexpr const char* kTabIds[4] = {"mixer", "editor", "plugins", "reference"};

ImU32 col(Color c) { return to_im_color(c); }

void fill(const Box& b, Color c) { ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), col(c)); }

// A child area with a fixed identifier over `b`; false when it is too small.
bool begin_region(const char* id, const Box& b) {
  if (b.tiny()) return false;
  ImGui::SetCursorScreenPos(ImVec2(b.x0, b.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  ImGui::BeginChild(id, ImVec2(b.width(), b.height()), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  return true;
}
void end_region() {
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

// A splitter in a small child area of its own, submitted after the panels it
// lies between so that the pointer finds it above them.
SplitMove splitter(const char* name, const ImRect& line, bool vertical) {
  ImRect hit = line;
  if (vertical) hit.Min.x -= 3, hit.Max.x += 3;
  else hit.Min.y -= 3, hit.Max.y += 3;
  const Box b{hit.Min.x, hit.Min.y, hit.Max.x, hit.Max.y};
  SplitMove m;
  if (b.width() <= 0 || b.height() <= 0) return m;
  const std::string id = std::string("split_") + name;
  ImGui::SetCursorScreenPos(hit.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild(id.c_str(), hit.GetSize(), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  m = split_handle(line, vertical, name);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  return m;
}

void draw_lower_dock(App& app, const Box& d) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  LayoutState& ui = app.ui;
  const Box bar{d.x0, d.y0, d.x1, std::min(d.y0 + kDockTabBar, d.y1)};
  fill(bar, kBar);
  dl->AddLine(ImVec2(bar.x0, bar.y1 - 0.5f), ImVec2(bar.x1, bar.y1 - 0.5f), col(bar_color::dark));
  DockInput in;
  in.width = d.width();
  in.tab = app.tab;
  in.inspector_open = app.inspector;
  in.inspector_overlay = ui.inspector_overlay;
  in.collapsed = app.lower_collapsed;
  in.insp_w = app.insp_w;
  const DockLayout dock = compute_dock(in);
  ui.inspector_cramped = dock.cramped;

  float x = d.x0 + 6;
  for (uint8_t i = 0; i < 4; ++i) {
    TextLayout t = layout_lines(ImGui::GetFont(), 12.0f, kTabLabels[i], 0);
    const ImRect r(ImVec2(x, bar.y0), ImVec2(x + t.width + 26, bar.y1));
    Response resp = interact(r, salt_id(salt_id("tab"), kTabIds[i]), Sense::click);
    const bool current = app.tab == i && !dock.overlay_active;
    if (current && !app.lower_collapsed) {
      dl->AddRectFilled(r.Min, r.Max, col(kPanel));
      dl->AddRectFilled(r.Min, ImVec2(r.Max.x, r.Min.y + 2), col(bar_color::value));
    }
    paint_layout(dl, t, ImVec2(x + 13, r.GetCenter().y - t.height / 2),
                 current || resp.hovered ? bar_color::value : bar_color::secondary);
    if (resp.clicked) {
      if (current) app.lower_collapsed = !app.lower_collapsed;
      else app.lower_collapsed = false, app.tab = i, ui.inspector_overlay = false;
      mark_layout_changed(app);
    }
    x = r.Max.x + 2;
  }
  const ImRect chip_r(ImVec2(d.x1 - 6 - 84, bar.y0 + 4), ImVec2(d.x1 - 6, bar.y1 - 4));
  if (chip(chip_r, "insp_toggle", "Inspector", dock.inspector_chip_on, bar_color::amber).clicked)
    run_layout_action(app, "inspector");
  const ImRect full_r(ImVec2(chip_r.Min.x - 6 - 24, bar.y0 + 3), ImVec2(chip_r.Min.x - 6, bar.y1 - 3));
  if (icon_btn(full_r, "full", "\xe2\x96\xb2", app.lower_full, bar_color::amber).clicked) run_layout_action(app, "lower_full");
  const ImRect fold_r(ImVec2(full_r.Min.x - 2 - 24, bar.y0 + 3), ImVec2(full_r.Min.x - 2, bar.y1 - 3));
  if (icon_btn(fold_r, "fold", "\xe2\x96\xbc", app.lower_collapsed, bar_color::amber).clicked)
    run_layout_action(app, "lower_fold");
  if (app.lower_collapsed) return;

  const float insp = dock.inspector_width;
  const Box main{d.x0, bar.y1 + 1, d.x1 - insp, d.y1};
  if (main.width() > 2 && main.height() > 0) {
    if (app.tab == 1) fill(main, kWindow);
    if (begin_region("lower_main", main)) end_region();
  }
  if (insp > 0) {
    const Box col_box{d.x1 - insp, bar.y1, d.x1, d.y1};
    if (begin_region("lower_insp", col_box)) end_region();
    dl->AddLine(ImVec2(col_box.x0 + 0.5f, col_box.y0), ImVec2(col_box.x0 + 0.5f, col_box.y1), col(bar_color::dark));
    if (!dock.cramped) {
      SplitMove m = splitter("insp", ImRect(ImVec2(col_box.x0, col_box.y0), ImVec2(col_box.x0 + 1, col_box.y1)), true);
      if (m.double_clicked) app.insp_w = layout_size::kInspReset, mark_layout_changed(app);
      else if (m.movement != 0) {
        app.insp_w = std::clamp(insp - m.movement, layout_size::kInspMin, layout_size::kInspMax);
        mark_layout_changed(app);
      }
    }
  }
}

void draw_assistant(App& app, const Box& a, bool as_rail) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(a.x0 + 0.5f, a.y0), ImVec2(a.x0 + 0.5f, a.y1), col(bar_color::dark));
  if (as_rail) {
    if (!begin_region("assistant_rail", a)) return;
    const ImRect open(ImVec2(a.x0 + 7, a.y0 + 8), ImVec2(a.x0 + 37, a.y0 + 38));
    const char* tip = app.ui.assistant_squeezed && !app.rail
                          ? "The window is too narrow for the full panel next to the left panel. Click to open it (the "
                            "left panel closes)."
                          : "Open the assistant to connect it. Everything else works without it.";
    bool clicked = icon_btn(open, "rail_open", "\xe2\x97\x86", false, bar_color::amber, tip).clicked;
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(a.x0 + 22, open.Max.y + 12), 3.5f, col(rgb(110, 117, 127)));
    const ImRect mic(ImVec2(a.x0 + 7, open.Max.y + 12 + 14), ImVec2(a.x0 + 37, open.Max.y + 12 + 14 + 28));
    Response mr = interact(mic, salt_id("rail_mic"), Sense::click);
    paint_mic_glyph(ImGui::GetWindowDrawList(), mic.GetCenter().x, mic.GetCenter().y,
                    mr.hovered ? theme::white : bar_color::value, 1.0f);
    if (mr.hovered) ImGui::SetTooltip("Talk to the assistant\nHold the talk key and say what you want.");
    clicked |= mr.clicked;
    if (clicked) {
      if (app.ui.assistant_squeezed) app.sounds = false, app.ui.files_open = false;
      app.assistant = true;
      app.rail = false;
      mark_layout_changed(app);
    }
    end_region();
    return;
  }
  if (!begin_region("assistant", a)) return;
  const Box header{a.x0, a.y0, a.x1, std::min(a.y0 + 34, a.y1)};
  fill(header, kBar);
  ImDrawList* cdl = ImGui::GetWindowDrawList();
  cdl->AddLine(ImVec2(header.x0, header.y1 - 0.5f), ImVec2(header.x1, header.y1 - 0.5f), col(bar_color::dark));
  const float cy = (header.y0 + header.y1) / 2;
  TextLayout title = layout_lines(ImGui::GetFont(), 13.5f, "Assistant", 0);
  paint_layout(cdl, title, ImVec2(a.x0 + 14, cy - title.height / 2), bar_color::value);
  const float dot_x = a.x0 + 14 + title.width + 12;
  cdl->AddCircleFilled(ImVec2(dot_x, cy), 3.0f, col(rgb(110, 117, 127)));
  TextLayout state = layout_lines(ImGui::GetFont(), 11.0f, "Not signed in", 0);
  paint_layout(cdl, state, ImVec2(dot_x + 20, cy - state.height / 2), bar_color::secondary);
  const ImRect settings(ImVec2(a.x1 - 8 - 58, cy - 10), ImVec2(a.x1 - 8, cy + 10));
  if (chip(settings, "asst_settings", "Settings", app.ui.assistant_settings_open, bar_color::amber).clicked)
    app.ui.assistant_settings_open = !app.ui.assistant_settings_open;
  // Nothing to clear while no conversation can run in this build.
  const ImRect fresh(ImVec2(settings.Max.x - 62 - 40, cy - 10), ImVec2(settings.Max.x - 62, cy + 10));
  (void)chip(fresh, "asst_new", "New", false, bar_color::amber, "Start a new conversation");
  end_region();
}

}  // namespace

LayoutInput layout_input(const App& app) {
  LayoutInput in;
  in.left_w = app.left_w;
  in.right_w = app.right_w;
  in.lower_h = app.lower_h;
  in.rail = app.rail;
  in.lower_full = app.lower_full;
  in.lower_collapsed = app.lower_collapsed;
  in.left_open = app.sounds || app.ui.files_open;
  in.assistant_open = app.assistant;
  in.has_tracks = !app.snapshot()->tracks.empty();
  return in;
}

bool run_layout_action(App& app, std::string_view id) {
  LayoutState& ui = app.ui;
  if (id == "files") {
    ui.files_open = !ui.files_open;
    ui.projects_menu_open = false;
  } else if (id == "lower_fold") {
    app.lower_collapsed = !app.lower_collapsed;
    if (app.lower_collapsed) app.lower_full = false;
  } else if (id == "lower_full") {
    app.lower_full = !app.lower_full;
    if (app.lower_full) app.lower_collapsed = false;
  } else if (id == "inspector") {
    if (ui.inspector_cramped) {
      ui.inspector_overlay = app.inspector ? !ui.inspector_overlay : true;
      app.lower_collapsed = false;
      app.inspector = true;
    } else {
      app.inspector = !app.inspector;
    }
  } else if (id == "assistant") {
    app.assistant = !app.assistant;
  } else {
    return false;
  }
  mark_layout_changed(app);
  return true;
}

void draw_layout(App& app, float top) {
  LayoutState& ui = app.ui;
  const bool pointer_held = ImGui::IsAnyMouseDown();
  layout_persistence_step(app, pointer_held);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Box root{vp->Pos.x, vp->Pos.y + top, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  if (root.width() <= 0 || root.height() <= 0) return;

  const LeftPanelChoice choice = choose_left_panel(app.sounds, ui.files_open, ui.prev_sounds_open, ui.prev_files_open);
  app.sounds = choice.sounds_open;
  ui.files_open = choice.files_open;
  ui.prev_sounds_open = app.sounds;
  ui.prev_files_open = ui.files_open;

  const LayoutRects r = compute_layout(root, layout_input(app));
  ui.assistant_squeezed = r.assistant_squeezed;
  ui.arrange_rect = r.arrange;
  // The actions (zoom, nudges) measure the arrangement they act on.
  app.acts.arrange_rect = ScreenRect{r.arrange.x0, r.arrange.y0, r.arrange.x1, r.arrange.y1};
  ui.middle_height = r.middle.height();

  ImGui::SetNextWindowPos(ImVec2(root.x0, root.y0));
  ImGui::SetNextWindowSize(ImVec2(root.width(), root.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("##main_layout", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  fill(r.root, kWindow);

  if (!r.top.tiny()) {
    fill(r.top, kBar);
    if (begin_region("transport", r.top)) {
      draw_transport_bar(app, r.top);
      end_region();
    }
  }
  if (!r.status.tiny()) {
    fill(r.status, kBar);
    if (begin_region("status", r.status)) {
      draw_status_strip(app, r.status);
      end_region();
    }
  }
  if (r.left_width > 0 && !r.left.tiny()) {
    fill(r.left, kPanel);
    if (begin_region(ui.files_open ? "left_files" : "left_sounds", r.left)) {
      if (ui.files_open) draw_files_panel(app, r.left);
      end_region();
    }
  }
  if (r.assistant_shown && !r.assistant.tiny()) {
    fill(r.assistant, kPanel);
    draw_assistant(app, r.assistant, r.assistant_as_rail);
  }
  if (r.arrange_drawn && !r.arrange.tiny()) {
    fill(r.arrange, kWindow);
    if (begin_region("arrange", r.arrange)) {
      draw_arrangement(app, r.arrange);
      end_region();
    }
  }
  if (!r.lower.tiny()) {
    fill(r.lower, kPanel);
    if (begin_region("lower", r.lower)) {
      draw_lower_dock(app, r.lower);
      end_region();
    }
  }

  // Splitters.
  const Box& mid = r.middle;
  if (r.left_width > 0) {
    SplitMove m = splitter("left", ImRect(ImVec2(r.left.x1 - 1, mid.y0), ImVec2(r.left.x1, mid.y1)), true);
    if (m.double_clicked) app.left_w = layout_size::kLeftReset, mark_layout_changed(app);
    else if (m.movement != 0) app.left_w = left_after_drag(r.left_width, m.movement), mark_layout_changed(app);
  }
  if (r.assistant_shown && !r.assistant_as_rail) {
    SplitMove m = splitter("right", ImRect(ImVec2(r.assistant.x0, mid.y0), ImVec2(r.assistant.x0 + 1, mid.y1)), true);
    if (m.double_clicked) {
      app.right_w = layout_size::kRightReset;
      mark_layout_changed(app);
    } else if (m.movement != 0) {
      RightDrag d = right_after_drag(r.right_width, m.movement);
      if (d.fold) app.rail = true;
      else app.right_w = d.right_w;
      mark_layout_changed(app);
    }
  }
  if (!app.lower_collapsed && !app.lower_full && !r.lower.tiny()) {
    SplitMove m = splitter("lower", ImRect(ImVec2(r.lower.x0, r.lower.y0), ImVec2(r.lower.x1, r.lower.y0 + 1)), false);
    if (m.double_clicked) app.lower_h = layout_size::kLowerReset, mark_layout_changed(app);
    else if (m.movement != 0)
      app.lower_h = lower_after_drag(r.lower_height, m.movement, mid.height()), mark_layout_changed(app);
  }
  ImGui::End();
}

}  // namespace vornell
