// Word matching for ranked lists, JSON values as short texts, hint phrases.
#include "app/assist_text.h"

#include <gtest/gtest.h>

namespace vornell {
namespace {

using nlohmann::json;

TEST(MatchWords, WholeWordsScoreByWhereTheyStart) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
    bool matched;
    int32_t score;
  } cases[] = {
      // At the start: 190, less 11/8.
      {{"reverb"}, "Reverb Send", true, 190 - 1},
      // After a blank at byte 4: 160 - 4, less 8/8.
      {{"send"}, "Mix send", true, 156 - 1},
      // Inside a word at byte 2: 100 - 2.
      {{"verb"}, "Reverb", true, 98 - 0},
      // Far in: the position counts at most 40.
      {{"x"}, std::string(60, 'a') + " x", true, 160 - 40 - 62 / 8},
      // Unicode lower-casing of the text.
      {{"\xC3\xA9" "cho"}, "\xC3\x89" "CHO", true, 190 - 0},
      // Scattered: "dly" in "Delay Line": d (start), l, y; S=1 of 3 -> no.
      {{"dly"}, "Delay Line", false, 0},
      // "tc" over "Tape Comp": t and c both start words, gap 4 -> 14*2-4+30.
      {{"tc"}, "Tape Comp", true, 54 - 1},
      // A one-character word that is not found fails.
      {{"z"}, "Tape", false, 0},
      // One failing word fails all.
      {{"tape", "zz"}, "Tape Comp", false, 0},
  };
  for (const Case& c : cases) {
    WordMatch m = match_words(c.words, c.text);
    EXPECT_EQ(m.matched, c.matched) << c.text;
    if (c.matched) {
      EXPECT_EQ(m.score, c.score) << c.text;
    }
  }
  // Two words add up.
  EXPECT_EQ(match_words({"tape", "comp"}, "Tape Comp").score, 190 + 160 - 5 - 1);
}

TEST(ValueText, NumbersLoseTrailingZerosOthersAreJson) {
  struct Case {
    json value;
    unsigned decimals;
    const char* want;
  } cases[] = {
      {3.5, 2, "3.5"},       {-18, 2, "-18"},      {0.333, 2, "0.33"}, {3.7, 0, "4"},
      {-0.001, 2, "-0"},     {2.999, 2, "3"},      {"tape", 2, "tape"}, {true, 2, "true"},
      {nullptr, 1, "null"},  {json::array({1, 2}), 1, "[1,2]"}, {120u, 1, "120"}, {100.0, 0, "100"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_text(c.value, c.decimals), c.want) << c.value.dump();
  EXPECT_EQ(value_text(1.0 / 3.0, 65535).substr(0, 6), "0.3333");
}

TEST(HintPhrase, TrimmedUniqueAndShort) {
  std::vector<std::string> p;
  add_hint_phrase(p, "  Kick\xE2\x80\x83");
  add_hint_phrase(p, "KICK");
  add_hint_phrase(p, "   ");
  add_hint_phrase(p, std::string(61, 'a'));
  add_hint_phrase(p, std::string(60, 'a'));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], "Kick");
  EXPECT_EQ(split_unicode_space("a\xC2\xA0 b\n\nc").size(), 3u);
}

}  // namespace
}  // namespace vornell
