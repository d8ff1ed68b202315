#include "app/files_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/transport_buttons.h"
#include "engine/library/format.h"
#include "panels/fonts.h"
#include "panels/small_widgets.h"
#include "panels/text.h"

namespace vornell {

using nlohmann::json;

namespace {

constexpr double kQueryEvery = 0.8;
constexpr double kStatusEvery = 5.0;

ImU32 col(Color c) { return to_im_color(c); }

uint64_t count_at(const json& o, const char* key) {
  if (!o.is_object()) return 0;
  auto it = o.find(key);
  return it != o.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

float text_at(ImDrawList* dl, float x, float y, float points, std::string_view text, Color c) {
  TextLayout t = layout_lines(proportional_font(points), pt(points), text, 0);
  paint_layout(dl, t, ImVec2(x, y), c);
  return t.height;
}

void caption_box(ImDrawList* dl, const ImRect& r, std::string_view caption, std::string_view value, Color c) {
  dl->AddRectFilled(r.Min, r.Max, col(bar_color::box), 4.0f);
  dl->AddRect(r.Min, r.Max, col(bar_color::dark), 4.0f);
  paint_text_at(dl, r.Min.x + 8, r.Min.y + 12, Anchor{Align::min, Align::center}, caption, bar_color::caption);
  text_at(dl, r.Min.x + 8, r.Min.y + 22, 12.5f, value, c);
}

void request_files(App& app) {
  LayoutState& ui = app.ui;
  ui.project_files_busy = true;
  ui.project_files_stale = false;
  ui.project_files_generation = app.snapshot_generation();
  ui.project_files_requested_at = app.frame_time;
  app.send_command_threaded("project_files", json::object(), [](App& a, CommandResult r) {
    a.ui.project_files_busy = false;
    if (r.ok()) a.ui.project_files_result = r.value();
    else a.ui.project_files_result.reset();
  });
}

// The autosave line reads the project status, asked for every few seconds
// while the panel shows.
void refresh_status(App& app) {
  LayoutState& ui = app.ui;
  if (ui.project_status_busy || app.frame_time - ui.project_status_requested_at < kStatusEvery) return;
  ui.project_status_busy = true;
  ui.project_status_requested_at = app.frame_time;
  app.send_command_threaded("project_status", json::object(), [](App& a, CommandResult r) {
    a.ui.project_status_busy = false;
    if (r.ok()) a.ui.project_status_cache = r.value();
  });
}

// A small text button; returns whether it was clicked while enabled.
bool action_button(float& x, float y, std::string_view id, std::string_view label, bool enabled,
                   std::string_view hover_on, std::string_view hover_off) {
  TextLayout t = layout_lines(proportional_font(11.5f), pt(11.5f), label, 0);
  const ImRect r(ImVec2(x, y), ImVec2(x + t.width + 20, y + 24));
  Response resp = interact(r, salt_id(salt_id("files_act"), id), Sense::click);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.Min, r.Max, col(resp.hovered && enabled ? bar_color::button_hovered : bar_color::button), 3.0f);
  dl->AddRect(r.Min, r.Max, col(bar_color::dark), 3.0f);
  const Color c = !enabled ? bar_color::caption : resp.hovered ? theme::white : bar_color::value;
  paint_layout(dl, t, ImVec2(x + 10, r.GetCenter().y - t.height / 2), c);
  const std::string_view hover = enabled ? hover_on : hover_off;
  if (resp.hovered && !hover.empty()) ImGui::SetTooltip("%s", std::string(hover).c_str());
  x = r.Max.x + 6;
  return resp.clicked && enabled;
}

}  // namespace

std::string home_relative(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path;
  std::string h(home);
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (path == h) return "~";
  if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
    return "~" + path.substr(h.size());
  return path;
}

bool files_query_due(const FilesQuery& q) {
  const bool fresh = q.has_result && !q.stale &&
                     (q.generation == q.requested_generation || q.now - q.requested_at <= kQueryEvery);
  return !fresh && !q.busy;
}

std::string external_files_text(const json& external) {
  uint64_t n = 0;
  if (external.is_array())
    for (const json& e : external)
      if (e.is_object() && e.contains("used") && e["used"].is_boolean() && e["used"].get<bool>()) ++n;
  if (n == 0) return "None";
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

std::string files_footer_text(bool edited, const json& autosave) {
  const std::string state = edited ? "Edited" : "Saved";
  const json a = autosave.is_object() ? autosave : json::object();
  if (a.contains("on") && a["on"].is_boolean() && !a["on"].get<bool>()) return state + "  \xc2\xb7  Autosave is off";
  double m = a.contains("minutes") && a["minutes"].is_number() ? a["minutes"].get<double>() : 3.0;
  char every[48];
  if (m < 1) std::snprintf(every, sizeof every, "%.0f s", m * 60);
  else std::snprintf(every, sizeof every, "%.0f min", m);
  if (a.contains("last_label") && a["last_label"].is_string())
    return state + "  \xc2\xb7  Autosaved " + a["last_label"].get<std::string>() + "  \xc2\xb7  every " + every;
  return state + "  \xc2\xb7  Autosave every " + every + " while there are changes";
}

void draw_files_panel(App& app, const Box& b) {
  LayoutState& ui = app.ui;
  const Project& project = *app.snapshot();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(b.x1 - 0.5f, b.y0), ImVec2(b.x1 - 0.5f, b.y1), col(bar_color::dark));
  const float m = 12;
  const ImRect header(ImVec2(b.x0, b.y0), ImVec2(b.x1 - 1, b.y0 + 30));
  dl->AddRectFilled(header.Min, header.Max, col(bar_color::bar_fill));
  dl->AddLine(ImVec2(header.Min.x, header.Max.y - 0.5f), ImVec2(header.Max.x, header.Max.y - 0.5f), col(bar_color::dark));
  paint_text_at(dl, b.x0 + m, header.GetCenter().y, Anchor{Align::min, Align::center}, "PROJECT FILES",
                bar_color::secondary);
  {
    const ImVec2 c(b.x1 - 16, header.GetCenter().y);
    Response close = interact(ImRect(ImVec2(c.x - 10, c.y - 10), ImVec2(c.x + 10, c.y + 10)), salt_id("files_close"),
                              Sense::click);
    const ImU32 cc = col(close.hovered ? bar_color::value : bar_color::secondary);
    dl->AddLine(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), cc, 1.4f);
    dl->AddLine(ImVec2(c.x - 3.5f, c.y + 3.5f), ImVec2(c.x + 3.5f, c.y - 3.5f), cc, 1.4f);
    if (close.clicked) ui.files_open = false;
  }
  float y = header.Max.y + 14;
  y += text_at(dl, b.x0 + m, y, 14.5f, project.name, theme::white) + 6;
  if (!project.path) {
    y += text_at(dl, b.x0 + m, y, 12.0f, "This project has not been saved yet.", bar_color::value) + 4;
    y += text_at(dl, b.x0 + m, y, 11.5f, "Save it to give it a folder for its audio and backups.", bar_color::secondary) +
         10;
    const ImRect save(ImVec2(b.x0 + m, y), ImVec2(b.x0 + m + 118, y + 28));
    Response r = interact(save, salt_id("files_save"), Sense::click);
    dl->AddRectFilled(save.Min, save.Max, col(r.hovered ? rgb(231, 178, 95) : bar_color::amber), 4.0f);
    dl->AddRect(save.Min, save.Max, col(rgb(148, 107, 45)), 4.0f);
    TextLayout t = layout_lines(proportional_font(12.0f), pt(12.0f), "Save Project\xe2\x80\xa6", 0);
    paint_layout(dl, t, anchored_corner(save.GetCenter(), Anchor{Align::center, Align::center}, ImVec2(t.width, t.height)),
                 bar_color::box);
    // Saved where new projects go, under the project's name.
    if (r.clicked) app.send_command("project_save", json::object(), notice_reply_callback("Project saved"));
    return;
  }
  y += text_at(dl, b.x0 + m, y, 10.5f, home_relative(*project.path), bar_color::secondary) + 10;
  refresh_status(app);
  FilesQuery q;
  q.has_result = ui.project_files_result.has_value();
  q.stale = ui.project_files_stale;
  q.busy = ui.project_files_busy;
  q.generation = app.snapshot_generation();
  q.requested_generation = ui.project_files_generation;
  q.now = app.frame_time;
  q.requested_at = ui.project_files_requested_at;
  if (files_query_due(q)) request_files(app);
  if (!ui.project_files_result) {
    text_at(dl, b.x0 + m, y, 12.0f, "Reading the project folder\xe2\x80\xa6", bar_color::secondary);
    return;
  }
  const json& result = *ui.project_files_result;
  const float inner = b.width() - 2 * m;
  const float w3 = (inner - 12) / 3;
  const json unused = result.is_object() && result.contains("unused_audio") ? result["unused_audio"] : json::object();
  const json external = result.is_object() && result.contains("external") ? result["external"] : json::array();
  const uint64_t unused_count = count_at(unused, "count");
  caption_box(dl, ImRect(ImVec2(b.x0 + m, y), ImVec2(b.x0 + m + w3, y + 46)), "ON DISK",
              format_bytes(count_at(result, "total_bytes")), bar_color::value);
  caption_box(dl, ImRect(ImVec2(b.x0 + m + w3 + 6, y), ImVec2(b.x0 + m + 2 * w3 + 6, y + 46)), "UNUSED AUDIO",
              unused_count > 0 ? format_bytes(count_at(unused, "bytes")) : "None",
              unused_count > 0 ? bar_color::cpu_mid : bar_color::secondary);
  const std::string ext = external_files_text(external);
  caption_box(dl, ImRect(ImVec2(b.x0 + m + 2 * w3 + 12, y), ImVec2(b.x0 + m + 3 * w3 + 12, y + 46)), "EXTERNAL", ext,
              ext == "None" ? bar_color::secondary : rgb(79, 179, 200));
  y += 46 + 10;
  float x = b.x0 + m;
  if (action_button(x, y, "reveal", "Show in Explorer", true,
                    "Open the project folder in File Explorer (Ctrl+Shift+R)", ""))
    app.send_command_threaded("project_reveal", json::object());
  if (action_button(x, y, "collect", "Collect\xe2\x80\xa6", ext != "None",
                    "Copy audio used from outside into the project folder, so the project is portable",
                    "Everything this project uses is already inside its folder"))
    app.send_command_threaded("project_collect", json::object(), notice_reply_callback("Collected into the project folder"));
  if (action_button(x, y, "cleanup", "Clean Up\xe2\x80\xa6", unused_count > 0,
                    "Move audio files nothing uses to the Recycle Bin", "Every file in the audio folder is in use"))
    app.send_command_threaded("project_cleanup", json::object(), [](App& a, CommandResult r) {
      a.ui.project_files_stale = true;
      default_reply_callback(a, std::move(r));
    });
  y += 24 + 10;
  dl->AddLine(ImVec2(b.x0 + m, y), ImVec2(b.x1 - m, y), col(bar_color::dark));

  const float footer_h = 28;
  const Box list{b.x0, y + 1, b.x1 - 1, std::max(b.y1 - footer_h, y + 1)};
  if (!list.tiny()) {
    ImGui::SetCursorScreenPos(ImVec2(list.x0, list.y0));
    ImGui::BeginChild("files_list", ImVec2(list.width(), list.height()), false, ImGuiWindowFlags_NoBackground);
    if (result.is_object() && result.contains("groups") && result["groups"].is_array()) {
      for (const json& g : result["groups"]) {
        if (!g.is_object() || count_at(g, "count") == 0) continue;
        ImGui::SetCursorPosX(m);
        draw_caption(g.contains("label") && g["label"].is_string() ? g["label"].get<std::string>() : std::string());
        if (!g.contains("files") || !g["files"].is_array()) continue;
        for (const json& f : g["files"]) {
          if (!f.is_object()) continue;
          ImGui::SetCursorPosX(m);
          if (f.contains("name") && f["name"].is_string()) ImGui::TextUnformatted(f["name"].get<std::string>().c_str());
        }
      }
    }
    ImGui::EndChild();
  }
  const json status = ui.project_status_cache.value_or(json::object());
  const bool edited = status.is_object() && status.contains("unsaved") && status["unsaved"].is_boolean() &&
                      status["unsaved"].get<bool>();
  const float fy = b.y1 - footer_h / 2;
  dl->AddLine(ImVec2(b.x0, b.y1 - footer_h), ImVec2(b.x1 - 1, b.y1 - footer_h), col(bar_color::dark));
  dl->AddCircleFilled(ImVec2(b.x0 + m + 3, fy), 3.0f, col(edited ? bar_color::amber : bar_color::green));
  TextLayout t = layout_one_row(proportional_font(10.5f), pt(10.5f),
                                files_footer_text(edited, status.is_object() ? status.value("autosave", json()) : json()),
                                std::max(b.width() - 2 * m - 12, 1.0f));
  paint_layout(dl, t, ImVec2(b.x0 + m + 12, fy - t.height / 2), bar_color::secondary);
}

}  // namespace vornell
