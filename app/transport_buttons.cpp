#include "app/transport_buttons.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace vornell {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
using Glyph = std::function<void(ImDrawList*, const ImRect&, ImVec2, Color)>;

ImU32 col(Color c) { return to_im_color(c); }

Color darken(Color c) {
  auto ch = [](uint8_t x) { return static_cast<uint8_t>(std::lround(x * 0.8)); };
  return rgb(ch(c.r), ch(c.g), ch(c.b));
}

void triangle(ImDrawList* dl, ImVec2 c, ImVec2 a, ImVec2 b, ImVec2 d, Color color) {
  dl->AddTriangleFilled(ImVec2(c.x + a.x, c.y + a.y), ImVec2(c.x + b.x, c.y + b.y), ImVec2(c.x + d.x, c.y + d.y),
                        col(color));
}

Response button_frame(std::string_view name, float w, float h, bool active, Color accent, std::string_view tooltip,
                      const Glyph& glyph) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + w, pos.y + h));
  ImGui::ItemSize(rect.GetSize());
  const ImGuiID id = salt_id(name);
  Response r = interact(rect, id, Sense::click);
  const bool pressed = GImGui->ActiveId == id && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  ButtonColors c = button_colors(active, r.hovered, pressed, accent);
  ImDrawList* dl = window->DrawList;
  dl->AddRectFilled(rect.Min, rect.Max, col(c.background), 3.0f);
  dl->AddRect(ImVec2(rect.Min.x + 0.5f, rect.Min.y + 0.5f), ImVec2(rect.Max.x - 0.5f, rect.Max.y - 0.5f), col(c.border),
              3.0f, 0, 1.0f);
  glyph(dl, rect, rect.GetCenter(), c.glyph);
  if (r.hovered && !tooltip.empty()) ImGui::SetTooltip("%s", std::string(tooltip).c_str());
  return r;
}

}  // namespace

ButtonColors button_colors(bool active, bool hovered, bool pressed, Color accent) {
  ButtonColors c;
  if (active) c.background = mix_color(bar_color::button, accent, 0.28f);
  else c.background = hovered ? bar_color::button_hovered : bar_color::button;
  if (pressed) c.background = darken(c.background);
  c.border = active ? mix_color(bar_color::dark, accent, 0.6f) : bar_color::dark;
  c.glyph = active ? accent : hovered ? theme::white : bar_color::value;
  return c;
}

void paint_turn_arrow(ImDrawList* dl, const ImRect& rect, Color c, bool mirrored) {
  const float d = mirrored ? -1.0f : 1.0f;
  const ImVec2 m = rect.GetCenter();
  ImVec2 pts[11];
  for (int i = 0; i <= 10; ++i) {
    float a = kPi + (static_cast<float>(i) / 10.0f) * kPi * 0.95f;
    pts[i] = ImVec2(m.x + 5 * d * std::cos(a), m.y + 3 + 5 * std::sin(a));
  }
  dl->AddPolyline(pts, 11, col(c), 0, 1.5f);
  const float lx = m.x - 5 * d, ly = m.y + 3;
  dl->AddTriangleFilled(ImVec2(lx - 3.2f, ly - 2), ImVec2(lx + 3.2f, ly - 2), ImVec2(lx, ly + 3), col(c));
}

void paint_grid_glyph(ImDrawList* dl, const ImRect& rect, Color c) {
  const ImVec2 m = rect.GetCenter();
  const float cells[4][2] = {{-5.5f, -5.5f}, {1, -5.5f}, {-5.5f, 1}, {1, 1}};
  for (const auto& cell : cells)
    dl->AddRectFilled(ImVec2(m.x + cell[0], m.y + cell[1]), ImVec2(m.x + cell[0] + 4.5f, m.y + cell[1] + 4.5f), col(c),
                      1.0f);
}

void paint_folder_glyph(ImDrawList* dl, const ImRect& rect, Color c) {
  const ImVec2 m = rect.GetCenter();
  const float p[6][2] = {{-6.5f, 5}, {-6.5f, -5}, {-2, -5}, {-0.5f, -3}, {6.5f, -3}, {6.5f, 5}};
  ImVec2 pts[6];
  for (int i = 0; i < 6; ++i) pts[i] = ImVec2(m.x + p[i][0], m.y + p[i][1]);
  dl->AddPolyline(pts, 6, col(c), ImDrawFlags_Closed, 1.3f);
}

MicCapsule mic_capsule(float s) {
  return {4.6f * s, 8.4f * s, static_cast<int>(std::clamp(std::round(2.3f * s), 0.0f, 255.0f))};
}

void paint_mic_glyph(ImDrawList* dl, float cx, float cy, Color c, float s) {
  if (c.a == 0) return;
  const MicCapsule cap = mic_capsule(s);
  if (cap.width > 0 && cap.height > 0)
    dl->AddRectFilled(ImVec2(cx - cap.width / 2, cy - 1.8f * s - cap.height / 2),
                      ImVec2(cx + cap.width / 2, cy - 1.8f * s + cap.height / 2), col(c),
                      static_cast<float>(cap.radius));
  const float stroke = 1.2f * s;
  if (stroke <= 0) return;
  ImVec2 pts[13];
  for (int i = 0; i <= 12; ++i) {
    float a = static_cast<float>(i) * kPi / 12.0f;
    pts[i] = ImVec2(cx + 4.6f * s * std::cos(a), cy - 0.6f * s + 4.6f * s * std::sin(a));
  }
  dl->AddPolyline(pts, 13, col(c), 0, stroke);
  dl->AddLine(ImVec2(cx, cy + 4.0f * s), ImVec2(cx, cy + 6.2f * s), col(c), stroke);
}

Response projects_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("projects_btn", w, h, active, accent, tooltip,
                      [](ImDrawList* dl, const ImRect& r, ImVec2, Color c) { paint_grid_glyph(dl, r, c); });
}
Response project_files_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("files_btn", w, h, active, accent, tooltip,
                      [](ImDrawList* dl, const ImRect& r, ImVec2, Color c) { paint_folder_glyph(dl, r, c); });
}
Response undo_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("undo_btn", w, h, active, accent, tooltip,
                      [](ImDrawList* dl, const ImRect& r, ImVec2, Color c) { paint_turn_arrow(dl, r, c, false); });
}
Response redo_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("redo_btn", w, h, active, accent, tooltip,
                      [](ImDrawList* dl, const ImRect& r, ImVec2, Color c) { paint_turn_arrow(dl, r, c, true); });
}
Response to_start_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("start_btn", w, h, active, accent, tooltip, [](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) {
    dl->AddRectFilled(ImVec2(m.x - 5.5f, m.y - 5), ImVec2(m.x - 3.5f, m.y + 5), col(c));
    triangle(dl, m, {5, -5}, {-3, 0}, {5, 5}, c);
  });
}
Response play_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("play_btn", w, h, active, accent, tooltip, [](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) {
    triangle(dl, m, {-4, -5.5f}, {5.5f, 0}, {-4, 5.5f}, c);
  });
}
Response stop_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("stop_btn", w, h, active, accent, tooltip, [](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) {
    dl->AddRectFilled(ImVec2(m.x - 4.5f, m.y - 4.5f), ImVec2(m.x + 4.5f, m.y + 4.5f), col(c), 1.0f);
  });
}
Response record_button(float w, float h, bool active, Color accent, std::string_view tooltip, const bool& recording) {
  return button_frame("record_btn", w, h, active, accent, tooltip,
                      [&recording](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) {
                        dl->AddCircleFilled(m, 5.0f, col(recording ? c : bar_color::red), 24);
                      });
}
Response loop_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("loop_btn", w, h, active, accent, tooltip, [](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) {
    dl->AddRect(ImVec2(m.x - 7.5f, m.y - 4.5f), ImVec2(m.x + 7.5f, m.y + 4.5f), col(c), 4.0f, 0, 1.5f);
    dl->AddRectFilled(ImVec2(m.x - 2, m.y - 6.5f), ImVec2(m.x + 4, m.y - 2.5f), col(theme::panel_fill));
    triangle(dl, m, {-1, -8}, {4, -4.5f}, {-1, -1}, c);
  });
}
Response metronome_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("metro_btn", w, h, active, accent, tooltip, [](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) {
    ImVec2 pts[4] = {{m.x - 2.5f, m.y - 6}, {m.x + 2.5f, m.y - 6}, {m.x + 5.5f, m.y + 6}, {m.x - 5.5f, m.y + 6}};
    dl->AddPolyline(pts, 4, col(c), ImDrawFlags_Closed, 1.4f);
    dl->AddLine(ImVec2(m.x, m.y + 4), ImVec2(m.x + 4.5f, m.y - 5), col(c), 1.4f);
  });
}
Response mic_button(float w, float h, bool active, Color accent, std::string_view tooltip) {
  return button_frame("mic_btn", w, h, active, accent, tooltip,
                      [](ImDrawList* dl, const ImRect&, ImVec2 m, Color c) { paint_mic_glyph(dl, m.x, m.y, c, 0.9f); });
}

}  // namespace vornell
