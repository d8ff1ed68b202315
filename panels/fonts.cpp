#include "panels/fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "panels/theme.h"

namespace vornell {

namespace {

FontSet g_fonts;

const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// fontconfig's best file for a pattern such as "sans-serif:weight=medium".
std::string fontconfig_file(FcConfig* config, const char* pattern_text) {
  if (!config) return {};
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  if (!pattern) return {};
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      std::string f(reinterpret_cast<const char*>(file));
      // The toolkit reads TrueType and OpenType outlines only.
      auto ext = std::filesystem::path(f).extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".ttf" || ext == ".otf") path = f;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

std::string or_fallback(std::string found, const std::vector<std::string>& fallbacks) {
  if (!found.empty()) return found;
  return find_font_file(kDejaVuFolder, fallbacks).value_or("");
}

// Latin, general punctuation, arrows, maths, boxes and shapes: what the
// window's texts use ("…", "·", "▸", "—", "−").
const ImWchar* text_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x024F,  // Latin
      0x0370, 0x03FF,  // Greek
      0x0400, 0x04FF,  // Cyrillic
      0x2000, 0x206F,  // punctuation
      0x20A0, 0x20CF,  // currency
      0x2100, 0x214F,  // letter-like
      0x2190, 0x21FF,  // arrows
      0x2200, 0x22FF,  // maths
      0x2300, 0x23FF,  // technical
      0x2500, 0x25FF,  // boxes and shapes
      0x2600, 0x26FF,  // symbols
      0,
  };
  return ranges;
}

ImFont* add_face(ImFontAtlas& atlas, const std::string& file, const std::string& sym, float pixels, bool bold) {
  ImFontConfig config;
  config.OversampleH = 1;
  config.OversampleV = 1;
  if (bold) config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bold;
  ImFont* font = nullptr;
  if (!file.empty()) font = atlas.AddFontFromFileTTF(file.c_str(), pixels, &config, text_ranges());
  if (!font) {
    ImFontConfig builtin;
    builtin.SizePixels = std::round(pixels);
    font = atlas.AddFontDefault(&builtin);
    return font;
  }
  if (!sym.empty() && sym != file) {
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.OversampleH = 1;
    merge.OversampleV = 1;
    atlas.AddFontFromFileTTF(sym.c_str(), pixels, &merge, text_ranges());
  }
  return font;
}

}  // namespace

std::optional<std::string> find_font_file(const std::string& folder, const std::vector<std::string>& candidates) {
  for (const std::string& name : candidates) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::path(folder) / name;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

FontFiles find_font_files() {
  FontFiles files;
  // A configuration of our own, released after the queries.
  FcConfig* config = FcInitLoadConfigAndFonts();
  files.ui = or_fallback(fontconfig_file(config, "sans-serif"), {"DejaVuSans.ttf"});
  files.ui_medium = fontconfig_file(config, "sans-serif:weight=medium");
  if (files.ui_medium.empty()) files.ui_medium = files.ui;
  files.num = or_fallback(fontconfig_file(config, "monospace"), {"DejaVuSansMono.ttf"});
  files.sym = or_fallback(fontconfig_file(config, "sans-serif:charset=25b8 2026"), {"DejaVuSans.ttf"});
  if (config) FcConfigDestroy(config);
  return files;
}

float clamp_font_size(float points) {
  if (!std::isfinite(points)) return TextRoleSizes::body;
  return std::clamp(points, 4.0f, 96.0f);
}

const FontSet& current_fonts() { return g_fonts; }

void install_fonts(ImGuiContext* ctx, float pixels_per_point, const FontFiles& files) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  float ppp = std::isfinite(pixels_per_point) ? std::clamp(pixels_per_point, 0.5f, 4.0f) : 1.0f;
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  FontSet set;
  set.pixels_per_point = ppp;
  // A medium face that is really the regular file gets a light emboldening.
  const bool fake_medium = files.ui_medium.empty() || files.ui_medium == files.ui;
  set.body = add_face(atlas, files.ui, files.sym, TextRoleSizes::body * ppp, false);
  set.heading = add_face(atlas, files.ui, files.sym, TextRoleSizes::heading * ppp, false);
  set.button = add_face(atlas, files.ui, files.sym, TextRoleSizes::button * ppp, false);
  set.small = add_face(atlas, files.ui, files.sym, TextRoleSizes::small * ppp, false);
  set.label = add_face(atlas, files.ui, files.sym, 9.5f * ppp, false);
  set.mono = add_face(atlas, files.num, files.sym, TextRoleSizes::monospace * ppp, false);
  set.medium = add_face(atlas, fake_medium ? files.ui : files.ui_medium, files.sym, TextRoleSizes::body * ppp,
                        fake_medium && !files.ui.empty());
  atlas.Build();
  io.FontDefault = set.body;
  g_fonts = set;
  apply_theme(ImGui::GetStyle(), ppp);
  ImGui::SetCurrentContext(previous ? previous : ctx);
}

ImFont* proportional_font(float points) {
  const FontSet& f = g_fonts;
  ImFont* best = f.body;
  float best_d = 1e9f;
  for (auto [font, size] : {std::pair{f.label, 9.5f}, {f.small, 10.0f}, {f.button, 11.5f}, {f.body, 12.0f},
                            {f.heading, 15.0f}}) {
    if (!font) continue;
    float d = std::fabs(size - points);
    if (d < best_d) best_d = d, best = font;
  }
  return best;
}

}  // namespace vornell
