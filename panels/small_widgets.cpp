#include "panels/small_widgets.h"

#include <algorithm>

#include "panels/fonts.h"
#include "panels/text.h"

namespace vornell {

namespace {

ImU32 col(Color c) { return to_im_color(c); }

void hover_text(const Response& r, std::string_view text) {
  if (r.hovered && !text.empty()) ImGui::SetTooltip("%s", std::string(text).c_str());
}

void centred_label(ImDrawList* dl, const ImRect& rect, std::string_view text, float points, Color color) {
  const float size = pt(points);
  TextLayout t = layout_one_row(proportional_font(points), size, text, std::max(rect.GetWidth() - 4, 1.0f));
  paint_layout(dl, t, anchored_corner(rect.GetCenter(), Anchor{Align::center, Align::center}, ImVec2(t.width, size)),
               color);
}

}  // namespace

namespace {

void replace_every(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

// Shortcut texts are written with Apple key names; this desktop leads with Ctrl.
std::string platform_shortcut_text(std::string_view text) { return platform_shortcut_string(std::string(text)); }

std::string platform_shortcut_string(std::string text) {
  replace_every(text, "Shift-Cmd-", "Ctrl+Shift+");
  replace_every(text, "Cmd-Opt-", "Ctrl+Alt+");
  replace_every(text, "Cmd-", "Ctrl+");
  replace_every(text, "Opt-", "Alt+");
  replace_every(text, "Cmd", "Ctrl");
  return text;
}

SplitMove split_handle(const ImRect& line, bool vertical, std::string_view name) {
  SplitMove m;
  ImRect hit = line;
  if (vertical) hit.Min.x -= 3, hit.Max.x += 3;
  else hit.Min.y -= 3, hit.Max.y += 3;
  const ImGuiID id = salt_id(name);
  Response r = interact(hit, id, Sense::click_and_drag);
  const bool active = GImGui->ActiveId == id;
  if (r.hovered || active) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  m.double_clicked = r.double_clicked;
  if (active && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    m.movement = vertical ? d.x : d.y;
  }
  ImGui::GetWindowDrawList()->AddRectFilled(line.Min, line.Max,
                                            col(r.hovered || active ? theme::accent : rgb(10, 11, 12)));
  return m;
}

void paint_chip(ImDrawList* dl, const ImRect& rect, std::string_view label, bool on, bool hovered, Color accent) {
  Color fill = on ? mix_color(rgb(42, 46, 51), accent, 0.22f) : hovered ? theme::widget_hovered : theme::widget_idle;
  Color border = on ? mix_color(rgb(10, 11, 12), accent, 0.6f) : rgb(10, 11, 12);
  dl->AddRectFilled(rect.Min, rect.Max, col(fill), 4.0f);
  dl->AddRect(ImVec2(rect.Min.x + 0.5f, rect.Min.y + 0.5f), ImVec2(rect.Max.x - 0.5f, rect.Max.y - 0.5f), col(border),
              4.0f, 0, 1.0f);
  centred_label(dl, rect, label, 11.5f, on ? accent : hovered ? theme::white : theme::text);
}

Response chip(const ImRect& rect, std::string_view id, std::string_view label, bool on, Color accent,
              std::string_view hover) {
  Response r = interact(rect, salt_id(id), Sense::click);
  paint_chip(ImGui::GetWindowDrawList(), rect, label, on, r.hovered, accent);
  hover_text(r, hover);
  return r;
}

Response icon_btn(const ImRect& rect, std::string_view id, std::string_view symbol, bool selected, Color accent,
                  std::string_view hover) {
  Response r = interact(rect, salt_id(id), Sense::click);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered || selected)
    dl->AddRectFilled(rect.Min, rect.Max, col(selected ? mix_color(rgb(42, 46, 51), accent, 0.22f) : theme::widget_hovered),
                      3.0f);
  centred_label(dl, rect, symbol, 11.5f, selected ? accent : r.hovered ? theme::white : theme::text_dim);
  hover_text(r, hover);
  return r;
}

}  // namespace vornell
