#include "panels/text.h"

#include <algorithm>

#include "panels/fonts.h"

namespace vornell {

namespace {

constexpr ImWchar kEllipsis = 0x2026;

float advance(ImFont* font, float size, ImWchar c) {
  if (!font || font->FontSize <= 0) return 0;
  return font->GetCharAdvance(c) * (size / font->FontSize);
}

// Decodes UTF-8; malformed bytes become U+FFFD as the toolkit's decoder does.
std::vector<ImWchar> decode(std::string_view text) {
  std::vector<ImWchar> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    unsigned int c = 0;
    int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    p += n;
    if (c == 0) break;
    out.push_back(c > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(c));
  }
  return out;
}

float px(float points) { return points * current_fonts().pixels_per_point; }

}  // namespace

TextLayout layout_lines(ImFont* font, float size, std::string_view text, float spacing) {
  TextLayout layout;
  layout.font = font;
  layout.size = size;
  float x = 0, y = 0;
  bool line_start = true;
  for (ImWchar c : decode(text)) {
    if (c == '\n') {
      layout.width = std::max(layout.width, x);
      x = 0;
      y += size;
      line_start = true;
      continue;
    }
    if (c == '\r') continue;
    if (!line_start) x += spacing;
    layout.glyphs.push_back({c, x, y});
    x += advance(font, size, c);
    line_start = false;
  }
  layout.width = std::max(layout.width, x);
  layout.height = y + size;
  return layout;
}

TextLayout layout_one_row(ImFont* font, float size, std::string_view text, float max_width) {
  const float limit = std::max(max_width, 1.0f);
  std::vector<ImWchar> chars = decode(text);
  auto newline = std::find(chars.begin(), chars.end(), static_cast<ImWchar>('\n'));
  bool more_rows = newline != chars.end();
  chars.erase(newline, chars.end());
  std::erase(chars, static_cast<ImWchar>('\r'));

  TextLayout layout;
  layout.font = font;
  layout.size = size;
  layout.height = size;
  float total = 0;
  for (ImWchar c : chars) total += advance(font, size, c);
  if (total <= limit && !more_rows) {
    float x = 0;
    for (ImWchar c : chars) {
      layout.glyphs.push_back({c, x, 0});
      x += advance(font, size, c);
    }
    layout.width = x;
    return layout;
  }
  // Keep the longest start that leaves room for the ellipsis.
  const float ellipsis = advance(font, size, kEllipsis);
  float x = 0;
  for (ImWchar c : chars) {
    float a = advance(font, size, c);
    if (x + a + ellipsis > limit) break;
    layout.glyphs.push_back({c, x, 0});
    x += a;
  }
  layout.glyphs.push_back({kEllipsis, x, 0});
  layout.width = x + ellipsis;
  layout.cut = true;
  return layout;
}

void paint_layout(ImDrawList* painter, const TextLayout& layout, ImVec2 pos, Color color) {
  if (!painter || !layout.font) return;
  const ImU32 col = to_im_color(color);
  for (const PlacedGlyph& g : layout.glyphs) {
    if (g.c == ' ' || g.c == '\t') continue;
    layout.font->RenderChar(painter, layout.size, ImVec2(pos.x + g.x, pos.y + g.y), col, g.c);
  }
}

ImVec2 anchored_corner(ImVec2 point, Anchor anchor, ImVec2 size) {
  auto place = [](float p, Align a, float extent) {
    switch (a) {
      case Align::min: return p;
      case Align::center: return p - extent / 2;
      case Align::max: return p - extent;
    }
    return p;
  };
  return ImVec2(place(point.x, anchor.h, size.x), place(point.y, anchor.v, size.y));
}

ImRect paint_text_at(ImDrawList* painter, float x, float y, Anchor anchor, std::string_view text, Color color) {
  TextLayout layout = layout_lines(current_fonts().label ? current_fonts().label : ImGui::GetFont(), px(9.5f), text,
                                   px(0.9f));
  ImVec2 corner = anchored_corner(ImVec2(x, y), anchor, ImVec2(layout.width, layout.height));
  paint_layout(painter, layout, corner, color);
  return ImRect(corner, ImVec2(corner.x + layout.width, corner.y + layout.height));
}

void layout_text(ImDrawList* painter, const ImRect& rect, std::string_view text, float size_points, Color color) {
  float points = clamp_font_size(size_points);
  TextLayout layout = layout_one_row(proportional_font(points), px(points), text, rect.GetWidth());
  ImVec2 corner(rect.Min.x, rect.GetCenter().y - layout.height / 2);
  paint_layout(painter, layout, corner, color);
}

void draw_caption(std::string_view text) {
  float w = std::min(ImGui::GetContentRegionAvail().x, px(200.0f));
  ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(w, 0.0f), px(14.0f)));
  paint_text_at(ImGui::GetWindowDrawList(), min.x, min.y + px(7.0f), Anchor{Align::min, Align::center}, text,
                theme::caption);
}

}  // namespace vornell
