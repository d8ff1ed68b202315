#include "panels/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace vornell {
namespace {

TEST(Theme, ColorFromHexReadsSixDigitsAndFallsBackOnAnythingElse) {
  const Color red = rgb(255, 0, 0);
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#5b8def", rgb(91, 141, 239)},
      {"##FF0000", red},
      {"ff0000", red},
      {"#ff0000cc", red},  // the alpha digits are ignored
      {"#AbCdEf", color_from_hex("#abcdef")},
      {"#abc", kFallbackColor},
      {"#12345", kFallbackColor},
      {"", kFallbackColor},
      {"#gg0000", kFallbackColor},
      {"#ff\xc3\xa9" "00", kFallbackColor},  // a non-ASCII character among the six
  };
  for (const Case& c : cases) EXPECT_EQ(color_from_hex(c.text), c.want) << c.text;
  EXPECT_EQ(color_from_hex("#abcdef"), rgb(0xab, 0xcd, 0xef));
}

TEST(Theme, MixColorRoundsHalvesAwayAndIsOpaque) {
  EXPECT_EQ(mix_color(rgb(0, 0, 0), rgb(255, 255, 255), 0.5f), rgb(128, 128, 128));
  EXPECT_EQ(mix_color(Color{10, 20, 30, 40}, rgb(255, 255, 255), 0.0f), rgb(10, 20, 30));
  EXPECT_EQ(mix_color(rgb(0, 0, 0), rgb(128, 128, 128), 2.0f), rgb(255, 255, 255));
  EXPECT_EQ(mix_color(rgb(200, 200, 200), rgb(0, 0, 0), 2.0f), rgb(0, 0, 0));
  EXPECT_EQ(mix_color(rgb(1, 2, 3), rgb(4, 5, 6), std::nanf("")), rgb(0, 0, 0));
  EXPECT_EQ(mix_color(Color{0, 0, 0, 128}, Color{100, 100, 100, 0}, 1.0f).a, 255);
}

TEST(Theme, ColorWithAlphaPremultiplies) {
  EXPECT_EQ(color_with_alpha(rgb(255, 255, 255), 0.0f), (Color{0, 0, 0, 0}));
  EXPECT_EQ(color_with_alpha(rgb(255, 255, 255), 0.5f / 255.0f), (Color{0, 0, 0, 0}));
  EXPECT_EQ(color_with_alpha(Color{10, 20, 30, 7}, 1.5f), rgb(10, 20, 30));
  EXPECT_EQ(color_with_alpha(rgb(255, 255, 255), 0.5f), (Color{127, 127, 127, 127}));
  EXPECT_EQ(color_with_alpha(rgb(255, 255, 255), std::nanf("")), (Color{0, 0, 0, 0}));
  // The toolkit gets the straight colour back.
  EXPECT_EQ(to_im_color(Color{127, 127, 127, 127}), IM_COL32(255, 255, 255, 127));
  EXPECT_EQ(to_im_color(rgb(1, 2, 3)), IM_COL32(1, 2, 3, 255));
}

TEST(Theme, AppliedStyleUsesThePalette) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiStyle style;
  apply_theme(style, 1.0f);
  auto u32 = [](const ImVec4& v) { return ImGui::ColorConvertFloat4ToU32(v); };
  EXPECT_EQ(u32(style.Colors[ImGuiCol_Text]), IM_COL32(0xd9, 0xdc, 0xe1, 255));
  EXPECT_EQ(u32(style.Colors[ImGuiCol_WindowBg]), IM_COL32(0x20, 0x23, 0x27, 255));
  EXPECT_EQ(u32(style.Colors[ImGuiCol_Button]), IM_COL32(0x2a, 0x2e, 0x33, 255));
  EXPECT_EQ(u32(style.Colors[ImGuiCol_ButtonHovered]), IM_COL32(0x36, 0x3b, 0x42, 255));
  EXPECT_EQ(u32(style.Colors[ImGuiCol_ButtonActive]), IM_COL32(0x44, 0x4a, 0x52, 255));
  EXPECT_EQ(u32(style.Colors[ImGuiCol_FrameBg]), IM_COL32(0x12, 0x13, 0x15, 255));
  EXPECT_EQ(style.FrameBorderSize, 0.0f);  // a button at rest has no outline
  EXPECT_EQ(style.ItemSpacing.x, 6.0f);
  EXPECT_EQ(style.FramePadding.y, 3.0f);
  EXPECT_EQ(style.ScrollbarSize, 7.0f);
  // At two pixels per point the sizes double.
  ImGuiStyle big;
  apply_theme(big, 2.0f);
  EXPECT_EQ(big.ItemSpacing.x, 12.0f);
  EXPECT_EQ(big.WindowRounding, 10.0f);
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace vornell
