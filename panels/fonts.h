#pragma once
// The window's fonts: a user-interface face, a medium weight of it (the
// toolkit cannot vary a face's weight), a monospaced face for numbers and a
// symbol face that only fills in glyphs the others lack. Files are found
// through fontconfig; DejaVu is the fallback, and without any file the
// toolkit's built-in font stays in charge.
#include <optional>
#include <string>
#include <vector>

struct ImFont;
struct ImGuiContext;

namespace vornell {

// The first candidate that names an existing regular file in the folder.
std::optional<std::string> find_font_file(const std::string& folder, const std::vector<std::string>& candidates);

struct FontFiles {
  std::string ui, ui_medium, num, sym;  // empty when none was found
};

// Asks fontconfig for the faces, falling back to DejaVu's files.
FontFiles find_font_files();

// Font sizes are kept within this range (points); a non-finite size gives the
// body size.
float clamp_font_size(float points);

// The installed faces, baked at the theme's sizes. A size between them is
// drawn by scaling the nearest.
struct FontSet {
  ImFont* body = nullptr;     // 12 pt, the default
  ImFont* heading = nullptr;  // 15 pt
  ImFont* button = nullptr;   // 11.5 pt
  ImFont* small = nullptr;    // 10 pt
  ImFont* label = nullptr;    // 9.5 pt, small labels
  ImFont* mono = nullptr;     // 11 pt
  ImFont* medium = nullptr;   // 12 pt, medium weight
  float pixels_per_point = 1.0f;
};

// The set of the current toolkit context (one window per process).
const FontSet& current_fonts();

// Builds the font atlas for `pixels_per_point` (clamped to 0.5..4), installs
// it as the default font and applies the theme to the context's style.
// Never fails: missing files leave the built-in font.
void install_fonts(ImGuiContext* ctx, float pixels_per_point, const FontFiles& files);

// The baked proportional face nearest to `points`.
ImFont* proportional_font(float points);

}  // namespace vornell
