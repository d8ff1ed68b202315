#pragma once
// Small text painters shared by the panels: a label at a point with an
// anchor, a line fitted into a rectangle, and a caption row. Layout is a
// pure function of the font and the text; painting only places its glyphs.
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "panels/theme.h"

namespace vornell {

enum class Align { min, center, max };

struct Anchor {
  Align h = Align::min;
  Align v = Align::min;
};

struct PlacedGlyph {
  ImWchar c = 0;
  float x = 0, y = 0;  // top-left, relative to the layout's origin
};

struct TextLayout {
  ImFont* font = nullptr;
  float size = 0;  // pixels
  std::vector<PlacedGlyph> glyphs;
  float width = 0, height = 0;
  bool cut = false;  // the text did not fit and ends with "…"
};

// Lays out UTF-8 text at `size` pixels with `spacing` extra pixels between
// neighbouring glyphs; a newline starts a new line. No width limit.
TextLayout layout_lines(ImFont* font, float size, std::string_view text, float spacing);

// One row of at most `max_width` pixels (never less than 1): text that does
// not fit is cut at any character and ends with "…".
TextLayout layout_one_row(ImFont* font, float size, std::string_view text, float max_width);

// Paints a laid-out text with its top-left corner at `pos`.
void paint_layout(ImDrawList* painter, const TextLayout& layout, ImVec2 pos, Color color);

// Where a text of size w x h goes for a point and an anchor (top-left).
ImVec2 anchored_corner(ImVec2 point, Anchor anchor, ImVec2 size);

// A small label (9.5 pt, 0.9 pt letter spacing) placed at a point by its
// anchor; returns the rectangle it occupies as (min, max).
ImRect paint_text_at(ImDrawList* painter, float x, float y, Anchor anchor, std::string_view text, Color color);

// A line of `size_points` text fitted into `rect`, left-aligned and centred
// vertically.
void layout_text(ImDrawList* painter, const ImRect& rect, std::string_view text, float size_points, Color color);

// A caption row (min(available width, 200) x 14 pt) in the current window.
void draw_caption(std::string_view text);

}  // namespace vornell
