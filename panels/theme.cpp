#include "panels/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vornell {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t mix_channel(uint8_t a, uint8_t b, float t) {
  float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t;
  if (std::isnan(v)) return 0;
  v = std::round(v);  // halves away from zero
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

ImVec4 vec(Color c) {
  return ImGui::ColorConvertU32ToFloat4(to_im_color(c));
}

}  // namespace

Color color_from_hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() < 6) return kFallbackColor;
  uint32_t v = 0;
  for (size_t i = 0; i < 6; ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) return kFallbackColor;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return rgb(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
}

Color mix_color(Color a, Color b, float t) {
  return rgb(mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t));
}

Color color_with_alpha(Color c, float opacity) {
  float scaled = opacity * 255.0f;
  int alpha = std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, 0.0f, 255.0f));
  if (alpha == 0) return Color{0, 0, 0, 0};
  if (alpha == 255) return Color{c.r, c.g, c.b, 255};
  auto premul = [alpha](uint8_t ch) {
    uint32_t p = static_cast<uint32_t>(ch) * static_cast<uint32_t>(alpha);
    return static_cast<uint8_t>((p + 128 + ((p + 128) >> 8)) >> 8);
  };
  return Color{premul(c.r), premul(c.g), premul(c.b), static_cast<uint8_t>(alpha)};
}

uint32_t to_im_color(Color c) {
  if (c.a == 0) return 0;
  if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
  auto straight = [&](uint8_t ch) {
    return static_cast<uint8_t>(std::min(255u, (static_cast<uint32_t>(ch) * 255u + c.a / 2u) / c.a));
  };
  return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

void apply_theme(ImGuiStyle& style, float scale) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(6, 4);
  style.ItemInnerSpacing = ImVec2(6, 4);
  style.FramePadding = ImVec2(8, 3);
  style.WindowPadding = ImVec2(8, 8);
  style.ScrollbarSize = 7;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.ChildBorderSize = 1;
  style.FrameBorderSize = 0;
  style.WindowRounding = 5;
  style.PopupRounding = 5;
  style.ChildRounding = 3;
  style.FrameRounding = 3;
  style.GrabRounding = 3;
  style.TabRounding = 3;
  style.ScrollbarRounding = 3;

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vec(theme::text);
  c[ImGuiCol_TextDisabled] = vec(theme::text_dim);
  c[ImGuiCol_WindowBg] = vec(theme::window_fill);
  c[ImGuiCol_ChildBg] = vec(theme::panel_fill);
  c[ImGuiCol_PopupBg] = vec(theme::window_fill);
  c[ImGuiCol_MenuBarBg] = vec(theme::panel_fill);
  c[ImGuiCol_Border] = vec(theme::window_border);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = vec(theme::entry_fill);
  c[ImGuiCol_FrameBgHovered] = vec(theme::widget_idle);
  c[ImGuiCol_FrameBgActive] = vec(theme::widget_hovered);
  c[ImGuiCol_TitleBg] = vec(theme::panel_fill);
  c[ImGuiCol_TitleBgActive] = vec(theme::panel_fill);
  c[ImGuiCol_TitleBgCollapsed] = vec(theme::panel_fill);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = vec(theme::widget_idle);
  c[ImGuiCol_ScrollbarGrabHovered] = vec(theme::widget_hovered);
  c[ImGuiCol_ScrollbarGrabActive] = vec(theme::widget_pressed);
  c[ImGuiCol_CheckMark] = vec(theme::accent);
  c[ImGuiCol_SliderGrab] = vec(theme::text);
  c[ImGuiCol_SliderGrabActive] = vec(theme::white);
  c[ImGuiCol_Button] = vec(theme::widget_idle);
  c[ImGuiCol_ButtonHovered] = vec(theme::widget_hovered);
  c[ImGuiCol_ButtonActive] = vec(theme::widget_pressed);
  c[ImGuiCol_Header] = vec(theme::widget_hovered);
  c[ImGuiCol_HeaderHovered] = vec(theme::widget_hovered);
  c[ImGuiCol_HeaderActive] = vec(theme::widget_pressed);
  c[ImGuiCol_Separator] = vec(theme::outline_quiet);
  c[ImGuiCol_SeparatorHovered] = vec(theme::window_border);
  c[ImGuiCol_SeparatorActive] = vec(theme::accent);
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_Tab] = vec(theme::widget_idle);
  c[ImGuiCol_TabHovered] = vec(theme::widget_hovered);
  c[ImGuiCol_TabActive] = vec(theme::widget_pressed);
  c[ImGuiCol_TextSelectedBg] = vec(theme::selection_fill);
  c[ImGuiCol_NavHighlight] = vec(theme::accent);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);

  // The sizes above are points; the toolkit draws in pixels.
  if (scale > 0.0f && scale != 1.0f) style.ScaleAllSizes(scale);
}

}  // namespace vornell
