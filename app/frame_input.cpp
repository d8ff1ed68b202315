#include "app/frame_input.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstdio>

namespace vornell {

namespace {

bool any_press(GuiContext& gui, std::initializer_list<int> keys) {
  for (const KeyPress& p : gui.input().presses())
    for (int k : keys)
      if (p.key == k) return true;
  return false;
}

ImGuiID own_menu_key(ImGuiID id) { return ImHashStr("own_menu", 0, id); }

}  // namespace

bool escape_pressed(GuiContext& gui) { return any_press(gui, {GLFW_KEY_ESCAPE}); }

bool enter_pressed(GuiContext& gui) {
  const InputLayer& in = gui.input();
  bool shift = in.key_down(GLFW_KEY_LEFT_SHIFT) || in.key_down(GLFW_KEY_RIGHT_SHIFT);
  return !shift && any_press(gui, {GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER});
}

bool escape_or_enter_pressed(GuiContext& gui) {
  return any_press(gui, {GLFW_KEY_ESCAPE, GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER});
}

std::optional<ImVec2> pointer_hover_pos(GuiContext& gui) {
  if (!gui.imgui()) return std::nullopt;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(gui.imgui());
  std::optional<ImVec2> pos;
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (ImGui::IsMousePosValid(&p)) pos = p;
  ImGui::SetCurrentContext(previous);
  return pos;
}

bool menu_toggle_item(const char* label, bool ticked) { return ImGui::Selectable(label, ticked); }

bool own_menu_open(GuiContext& gui, ImGuiID id) {
  if (!gui.imgui()) return false;
  return gui.imgui()->CurrentWindow ? gui.imgui()->CurrentWindow->StateStorage.GetBool(own_menu_key(id), false)
                                    : false;
}

void set_own_menu_open(GuiContext& gui, ImGuiID id, bool open) {
  if (!gui.imgui() || !gui.imgui()->CurrentWindow) return;
  gui.imgui()->CurrentWindow->StateStorage.SetBool(own_menu_key(id), open);
}

std::vector<ImVec2> map_icon_points(const std::vector<ImVec2>& points, float scale, ImVec2 centre) {
  std::vector<ImVec2> out;
  out.reserve(points.size());
  for (const ImVec2& p : points) out.emplace_back(p.x * scale + centre.x, p.y * scale + centre.y);
  return out;
}

std::string whole_db_text(double db) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f dB", db);
  return buf;
}

std::string semitone_text(double semitones) {
  if (std::fabs(semitones) < 0.005) return "0 st";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%+.1f st", semitones);
  return buf;
}

}  // namespace vornell
