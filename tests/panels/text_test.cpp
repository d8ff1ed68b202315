#include "panels/text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "headless_gui.h"
#include "panels/fonts.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using testing_support::HeadlessGui;

TEST(Fonts, FileSearchTakesTheFirstRegularFile) {
  fs::path dir = fs::temp_directory_path() / ("vornell-fonts-" + std::to_string(::getpid()));
  fs::create_directories(dir / "consola.ttf");  // a folder is passed over
  { std::ofstream(dir / "CascadiaMono.ttf") << "x"; }
  { std::ofstream(dir / "cour.ttf") << "x"; }
  EXPECT_EQ(find_font_file(dir.string(), {"consola.ttf", "CascadiaMono.ttf", "cour.ttf"}),
            (dir / "CascadiaMono.ttf").string());
  EXPECT_EQ(find_font_file(dir.string(), {"missing.ttf"}), std::nullopt);
  EXPECT_EQ(find_font_file((dir / "nowhere").string(), {"cour.ttf"}), std::nullopt);
  fs::remove_all(dir);
}

TEST(Fonts, SystemFacesAreFoundAndSizesClamped) {
  FontFiles files = find_font_files();
  EXPECT_FALSE(files.ui.empty());
  EXPECT_FALSE(files.num.empty());
  EXPECT_TRUE(fs::is_regular_file(files.ui)) << files.ui;
  EXPECT_NE(files.ui, files.num);
  EXPECT_EQ(clamp_font_size(1000.0f), 96.0f);
  EXPECT_EQ(clamp_font_size(0.0f), 4.0f);
  EXPECT_EQ(clamp_font_size(std::nanf("")), 12.0f);
  EXPECT_EQ(clamp_font_size(9.5f), 9.5f);
}

class Text : public ::testing::Test {
 protected:
  HeadlessGui g;
};

TEST_F(Text, FontsAreBakedAtTheThemeSizesWithTheSymbolsTheTextsUse) {
  const FontSet& f = current_fonts();
  ASSERT_NE(f.body, nullptr);
  EXPECT_FLOAT_EQ(f.body->FontSize, 12.0f);
  EXPECT_FLOAT_EQ(f.heading->FontSize, 15.0f);
  EXPECT_FLOAT_EQ(f.mono->FontSize, 11.0f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, f.body);
  for (ImWchar c : {ImWchar(0x2026), ImWchar(0x25B8), ImWchar(0x2014), ImWchar(0x00B7)}) {
    const ImFontGlyph* glyph = f.body->FindGlyphNoFallback(c);
    EXPECT_NE(glyph, nullptr) << std::hex << c;
  }
  // Monospaced digits really are.
  EXPECT_FLOAT_EQ(f.mono->GetCharAdvance('1'), f.mono->GetCharAdvance('8'));
}

TEST_F(Text, PaintTextAtPlacesTheTextByItsAnchor) {
  g.begin();
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  ImRect centred = paint_text_at(dl, 300, 200, Anchor{Align::center, Align::center}, "Gain", theme::text);
  EXPECT_NEAR(centred.GetCenter().x, 300, 0.01);
  EXPECT_NEAR(centred.GetCenter().y, 200, 0.01);
  EXPECT_GT(centred.GetWidth(), 10);
  ImRect corner = paint_text_at(dl, 300, 200, Anchor{Align::max, Align::max}, "Gain", theme::text);
  EXPECT_NEAR(corner.Max.x, 300, 0.01);
  EXPECT_NEAR(corner.Max.y, 200, 0.01);
  ImRect empty = paint_text_at(dl, 50, 60, Anchor{Align::min, Align::center}, "", theme::text);
  EXPECT_EQ(empty.GetWidth(), 0);
  EXPECT_NEAR(empty.GetHeight(), 9.5, 0.01);
  EXPECT_NEAR(empty.Min.y, 60 - 9.5 / 2, 0.01);
  // Letter spacing: four glyphs carry three gaps of 0.9 points.
  TextLayout plain = layout_lines(current_fonts().label, 9.5f, "Gain", 0);
  EXPECT_NEAR(centred.GetWidth(), plain.width + 3 * 0.9f, 0.01);
  // A newline starts a second line.
  ImRect two = paint_text_at(dl, 0, 0, Anchor{}, "A\nB", theme::text);
  EXPECT_NEAR(two.GetHeight(), 19.0, 0.01);
  g.end();
}

TEST_F(Text, FittedLineIsCutWithAnEllipsisWithinTheWidth) {
  ImFont* font = current_fonts().body;
  TextLayout fits = layout_one_row(font, 12, "Vocals", 200);
  EXPECT_FALSE(fits.cut);
  EXPECT_EQ(fits.glyphs.size(), 6u);
  TextLayout cut = layout_one_row(font, 12, "A very long track name that cannot fit", 80);
  EXPECT_TRUE(cut.cut);
  EXPECT_LE(cut.width, 80.0f);
  EXPECT_EQ(cut.glyphs.back().c, 0x2026);
  EXPECT_GT(cut.glyphs.size(), 3u);
  // A row narrower than one point still lays the text out (only the ellipsis).
  TextLayout tiny = layout_one_row(font, 12, "Drums", 0.2f);
  ASSERT_EQ(tiny.glyphs.size(), 1u);
  EXPECT_EQ(tiny.glyphs[0].c, 0x2026);
  // Only one row: a second line is cut off.
  TextLayout lines = layout_one_row(font, 12, "one\ntwo", 500);
  EXPECT_TRUE(lines.cut);
  EXPECT_EQ(lines.glyphs.size(), 4u);
  // UTF-8 is decoded, not drawn byte by byte.
  TextLayout accents = layout_one_row(font, 12, "Caf\xc3\xa9", 500);
  EXPECT_EQ(accents.glyphs.size(), 4u);
  EXPECT_EQ(accents.glyphs[3].c, 0xE9);
}

TEST_F(Text, CaptionRowIsAtMost200Wide) {
  for (auto [region, want] : {std::pair{500.0f, 200.0f}, {120.0f, 120.0f}}) {
    g.begin();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(region + 16, 300));  // 8 points of margin either side
    ImGui::Begin("caption test", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_caption("INSERTS");
    ImVec2 size = ImGui::GetItemRectSize();
    ImGui::End();
    g.end();
    EXPECT_FLOAT_EQ(size.x, want) << region;
    EXPECT_FLOAT_EQ(size.y, 14.0f);
  }
}

}  // namespace
}  // namespace vornell
