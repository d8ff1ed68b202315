#pragma once
// The window's one look: colours and the dark theme applied to the toolkit's
// style. Colours are kept premultiplied, as the painters of the panels expect;
// the toolkit itself blends straight alpha, so `to_im_color` converts.
#include <cstdint>
#include <string_view>

struct ImGuiStyle;

namespace vornell {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return Color{r, g, b, 255}; }

// What colour_from_hex gives for text it cannot read.
constexpr Color kFallbackColor = rgb(91, 141, 239);

// Reads "#rrggbb" (any number of leading '#', characters after the sixth
// ignored); anything unreadable gives kFallbackColor.
Color color_from_hex(std::string_view text);

// a + (b - a) * t per channel, rounded half away from zero and clamped; the
// result is opaque.
Color mix_color(Color a, Color b, float t);

// The colour taken as opaque, at the given opacity (premultiplied).
Color color_with_alpha(Color c, float opacity);

// The toolkit's packed straight-alpha colour for a premultiplied colour.
uint32_t to_im_color(Color c);

// The palette of the theme.
namespace theme {
constexpr Color text = rgb(0xd9, 0xdc, 0xe1);
constexpr Color text_dim = rgb(0x9a, 0xa0, 0xa9);
constexpr Color text_help = rgb(110, 117, 127);
constexpr Color caption = rgb(0x6e, 0x75, 0x7f);
constexpr Color entry_fill = rgb(0x12, 0x13, 0x15);
constexpr Color panel_fill = rgb(0x19, 0x1b, 0x1e);
constexpr Color window_fill = rgb(0x20, 0x23, 0x27);
constexpr Color window_border = rgb(0x3a, 0x3f, 0x46);
constexpr Color selection_fill = rgb(0x5a, 0x48, 0x28);
constexpr Color accent = rgb(0xe3, 0xa5, 0x45);
constexpr Color warning = rgb(0xd9, 0xb8, 0x3c);
constexpr Color error = rgb(0xe0, 0x6a, 0x5e);
constexpr Color outline_quiet = rgb(0x2c, 0x30, 0x35);
constexpr Color widget_idle = rgb(0x2a, 0x2e, 0x33);
constexpr Color widget_hovered = rgb(0x36, 0x3b, 0x42);
constexpr Color widget_pressed = rgb(0x44, 0x4a, 0x52);
constexpr Color white = rgb(0xff, 0xff, 0xff);
}  // namespace theme

// Text sizes of the theme's text roles, in points.
struct TextRoleSizes {
  static constexpr float heading = 15.0f;
  static constexpr float body = 12.0f;
  static constexpr float button = 11.5f;
  static constexpr float small = 10.0f;
  static constexpr float monospace = 11.0f;
};

// Writes the theme into one style. `scale` is pixels per point: the sizes
// below are points.
void apply_theme(ImGuiStyle& style, float scale);

}  // namespace vornell
