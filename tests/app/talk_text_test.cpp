// Spoken requests rewritten for the assistant, and the recogniser's hint phrases.
#include "app/talk_text.h"

#include <gtest/gtest.h>

namespace vornell {
namespace {

TEST(SpokenText, NumbersBeforeUnitsJargonAndPunctuation) {
  struct Case {
    const char* heard;
    const char* want;
  } cases[] = {
      {"minus six d b", "-6 dB"},
      {"negative fourteen loves, please", "-14 LUFS, please"},
      {"fourteen loves", "fourteen loves"},
      {"twenty percent wetter", "20% wetter"},
      {"fifty percent", "50%"},
      {"roll off below one hundred hertz", "roll off below 100 Hz"},
      {"at twelve k hertz", "at 12 kHz"},
      {"set it to 120 b p m", "set it to 120 BPM"},
      {"one twenty b p m", "one twenty b p m"},
      {"add a de esser to the lead fox", "add a de-esser to the lead vox"},
      {"turn the db down", "turn the dB down"},
      {"-14LUFS", "-14 LUFS"},
      {"\xE2\x88\x92" "3 dB", "-3 dB"},
      {"1,000 hertz", "1000 Hz"},
      {"two point five milliseconds", "2.5 ms"},
      {"12 point 5 ms", "12.5 ms"},
      {"minus -6 dB", "-6 dB"},
      {"Make it louder.", "Make it louder"},
      {"Is it too loud?", "Is it too loud?"},
      {"  take    five  ", "take five"},
      {"", ""},
      {" \t\xC2\xA0 ", ""},
      {"a thousand hertz", "1000 Hz"},
      {"a few db", "a few dB"},
      {"two thousand five hundred hertz", "2500 Hz"},
      {"one hundred and five ms", "105 ms"},
      {"side chain it, then high pass.", "sidechain it, then high-pass"},
      {"minus one db true peak", "-1 dBTP"},
      {"plus three db", "+3 dB"},
      {"250ms, then 3k", "250 ms, then 3k"},
      {"minus six laughs!", "-6 LUFS!"},
      // The tail of a number left as words is not read again.
      {"nineteen ninety hertz", "nineteen ninety hertz"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_spoken_text(c.heard), c.want) << c.heard;
}

TEST(SpokenText, NumberReading) {
  auto read = [](std::vector<std::string> tokens) { return parse_spoken_number(tokens, 0); };
  struct Case {
    std::vector<std::string> tokens;
    const char* text;  // null: no number
    size_t used;
  } cases[] = {
      {{"twenty", "five"}, "25", 2},
      {{"one", "hundred", "and", "five"}, "105", 4},
      {{"two", "thousand", "five", "hundred"}, "2500", 4},
      {{"a", "thousand"}, "1000", 2},
      {{"nineteen", "ninety"}, "19", 1},
      {{"five", "six"}, "5", 1},
      {{"three", "point", "five"}, "3.5", 3},
      {{"12", "point", "5"}, "12.5", 3},
      {{"12", "point", "x"}, "12", 1},
      {{"a", "dog"}, nullptr, 0},
      {{"and", "five"}, nullptr, 0},
      {{"twenty", "ten"}, "20", 1},
      {{"twenty", "zero"}, "20", 1},
  };
  for (const Case& c : cases) {
    auto n = read(c.tokens);
    if (!c.text) {
      EXPECT_FALSE(n) << c.tokens[0];
      continue;
    }
    ASSERT_TRUE(n) << c.tokens[0];
    EXPECT_EQ(n->text, c.text);
    EXPECT_EQ(n->tokens, c.used) << c.text;
  }
  EXPECT_EQ(numeric_token("1,000"), "1000");
  EXPECT_EQ(numeric_token("+5"), "+5");
  EXPECT_EQ(numeric_token("3."), "3");
  EXPECT_FALSE(numeric_token("1.2.3"));
  EXPECT_FALSE(numeric_token("-"));
  EXPECT_FALSE(numeric_token("3k"));
  EXPECT_FALSE(split_number_unit("3k"));
  auto split = split_number_unit("-14LUFS,");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "-14");
  EXPECT_EQ(split->second, "LUFS,");
  auto unit = match_unit_phrase({"db", "true", "peak"}, 0);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->unit, "dBTP");
  EXPECT_EQ(unit->tokens, 3u);
}

TEST(HintPhrases, ProjectNamesComeFirstAndTheListIsCapped) {
  auto fixed = talk_hint_phrases(nullptr);
  ASSERT_EQ(fixed.size(), 130u);
  EXPECT_EQ(fixed.front(), "LUFS");
  EXPECT_EQ(fixed.back(), "minor");

  Project p = Project::create("Song", 48000);
  Track kick = Track::create(TrackKind::audio, "Kick", 0);
  Plugin comp;
  comp.name = "  Glue Comp ";
  kick.chain.push_back(comp);
  Plugin long_name;
  long_name.name = std::string(61, 'x');
  kick.chain.push_back(long_name);
  Plugin synth;
  synth.name = "Pad Synth";
  kick.instrument = synth;
  Plugin midi_fx;
  midi_fx.name = "Arp";
  kick.midi_fx = midi_fx;
  p.tracks.push_back(kick);
  Plugin lim;
  lim.name = "Limiter";
  p.master.chain.push_back(lim);
  auto phrases = talk_hint_phrases(&p);
  ASSERT_GE(phrases.size(), 4u);
  EXPECT_EQ(phrases[0], "Kick");
  EXPECT_EQ(phrases[1], "Glue Comp");
  EXPECT_EQ(phrases[2], "Pad Synth");
  EXPECT_EQ(phrases[3], "Limiter");
  EXPECT_EQ(std::count(phrases.begin(), phrases.end(), "kick"), 0);
  EXPECT_EQ(std::count(phrases.begin(), phrases.end(), "Arp"), 0);
  EXPECT_EQ(std::count(phrases.begin(), phrases.end(), std::string(61, 'x')), 0);
  // "Limiter" and the fixed "limiter" are one phrase.
  EXPECT_EQ(phrases.size(), 4u + 130u - 2u);

  Project big = Project::create("Big", 48000);
  for (int i = 0; i < 500; ++i) big.tracks.push_back(Track::create(TrackKind::audio, "Track " + std::to_string(i), 0));
  auto capped = talk_hint_phrases(&big);
  ASSERT_EQ(capped.size(), 400u);
  EXPECT_EQ(capped.back(), "Track 399");
}

}  // namespace
}  // namespace vornell
