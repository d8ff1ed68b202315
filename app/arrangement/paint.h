#pragma once
// Thin painting helpers of the arrangement over the toolkit's draw list, in
// the theme's premultiplied colours.
#include <string_view>

#include <imgui.h>

#include "app/layout_math.h"
#include "panels/text.h"
#include "panels/theme.h"

namespace vornell::arrange_paint {

inline ImU32 im(Color c) { return to_im_color(c); }

inline void fill(ImDrawList* dl, const Box& b, Color c, float rounding = 0, ImDrawFlags flags = 0) {
  dl->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), im(c), rounding, flags);
}
// A 1 px (or `width`) outline drawn inside the rectangle.
inline void stroke_inside(ImDrawList* dl, const Box& b, Color c, float rounding = 0, float width = 1) {
  const float h = width / 2;
  dl->AddRect(ImVec2(b.x0 + h, b.y0 + h), ImVec2(b.x1 - h, b.y1 - h), im(c), rounding, 0, width);
}
inline void vline(ImDrawList* dl, float x, float y0, float y1, Color c, float width = 1) {
  dl->AddLine(ImVec2(x + 0.5f, y0), ImVec2(x + 0.5f, y1), im(c), width);
}
inline void hline(ImDrawList* dl, float x0, float x1, float y, Color c, float width = 1) {
  dl->AddLine(ImVec2(x0, y + 0.5f), ImVec2(x1, y + 0.5f), im(c), width);
}
// Text of `size` points with its anchor point at (x, y).
void text(ImDrawList* dl, float x, float y, Anchor anchor, float size, std::string_view s, Color c,
          bool mono = false);
// Width in pixels of a text at `size` points.
float text_width(float size, std::string_view s, bool mono = false);

}  // namespace vornell::arrange_paint
