#include "app/arrangement/paint.h"

#include "panels/fonts.h"

namespace vornell::arrange_paint {

namespace {
ImFont* font_for(float size, bool mono) {
  if (mono) {
    if (ImFont* f = current_fonts().mono) return f;
  }
  ImFont* f = proportional_font(size);
  return f ? f : ImGui::GetFont();
}
}  // namespace

void text(ImDrawList* dl, float x, float y, Anchor anchor, float size, std::string_view s, Color c, bool mono) {
  const TextLayout t = layout_lines(font_for(size, mono), size * current_fonts().pixels_per_point, s, 0);
  const ImVec2 at = anchored_corner(ImVec2(x, y), anchor, ImVec2(t.width, t.height));
  paint_layout(dl, t, at, c);
}

float text_width(float size, std::string_view s, bool mono) {
  return layout_lines(font_for(size, mono), size * current_fonts().pixels_per_point, s, 0).width;
}

}  // namespace vornell::arrange_paint
