#include <gtest/gtest.h>

#include "engine/graph/automation_listing.h"

namespace vornell {
namespace {

std::vector<SuggestedSection> sections(std::vector<std::pair<double, int>> energy_tracks) {
  std::vector<SuggestedSection> out;
  for (auto [e, t] : energy_tracks) {
    SuggestedSection s;
    s.energy_db = e;
    s.tracks_playing = t;
    out.push_back(s);
  }
  return out;
}

TEST(SectionNames, Rules) {
  struct Case {
    std::vector<std::pair<double, int>> input;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{{-30, 1}}, {"Song"}},
      {{{-10, 4}, {-11.5, 4}, {-13, 4}, {-25, 4}}, {"Chorus", "Chorus", "Verse", "Outro"}},
      {{{-20, 4}, {-10, 4}, {-22, 4}, {-10, 4}}, {"Intro", "Chorus", "Break", "Chorus"}},
      {{{-10, 6}, {-10, 4}, {-10, 6}}, {"Chorus", "Verse", "Chorus"}},  // two tracks fewer: never Chorus
      {{{-15, 4}, {-10, 4}}, {"Intro", "Chorus"}},
  };
  for (const Case& c : cases) EXPECT_EQ(section_names(sections(c.input)), c.names);
}

TEST(SectionNames, StripNumber) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"chorus 2", "chorus"}, Case{"chorus #2", "chorus"}, Case{"chorus2", "chorus"},
                 Case{"  Verse 12 ", "Verse"}, Case{"intro", "intro"}, Case{"42", ""}})
    EXPECT_EQ(strip_section_number(c.in), c.out) << c.in;
}

TEST(AutomationRows, RoundingAndKeys) {
  AutomationTargetInfo t{"fx:fx_a:mix", "Comp", "mix", "", 0.0, 1.0, 0.12345, "12%"};
  nlohmann::json row = automation_target_row(t);
  EXPECT_DOUBLE_EQ(row["value"].get<double>(), 0.123);
  EXPECT_EQ(row["text"], "12%");
  SuggestedSection s;
  s.start = 1.23456;
  s.end = 2.0005;
  s.energy_db = -12.36;
  s.bar = 3;
  s.bars = 8;
  nlohmann::json sr = section_row(s, "Verse");
  EXPECT_DOUBLE_EQ(sr["energy_db"].get<double>(), -12.4);
  EXPECT_DOUBLE_EQ(sr["start"].get<double>(), 1.235);
  EXPECT_EQ(rounded(std::nan(""), 3), nullptr);
  EXPECT_EQ(track_mode_row("trk_a", "Bass", "latch").dump(), R"({"mode":"latch","name":"Bass","target":"trk_a"})");
}

}  // namespace
}  // namespace vornell
