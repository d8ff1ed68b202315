// Chord progressions to notes (rhythm, strum, accent) and notes back to
// chord labels, with a small stand-in for the chord library.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/dsp/pitch/chord_progression.h"

namespace vornell {
namespace {

// Close voicing from C4 upward, in the order given.
Voicing close_voicing(const std::vector<int>& tones, const Voicing&) {
  Voicing v;
  for (int t : tones) v.notes[v.count++] = uint8_t(60 + t);
  return v;
}

std::string triad_name(const std::vector<int>& pitches) {
  std::set<int> pcs;
  for (int p : pitches) pcs.insert(p % 12);
  if (pcs == std::set<int>{0, 4, 7}) return "C";
  if (pcs == std::set<int>{2, 5, 9}) return "Dm";
  return "";
}

const ProgressionChord kC{"C", 4.0, {0, 4, 7}};

TEST(ChordProgression, ShortChordLastsAQuarterBeat) {
  const auto r = render_chord_progression({{"C", 0.1, {0, 4, 7}}}, {{}, true, false}, close_voicing, {}, 4, 100, 0);
  EXPECT_DOUBLE_EQ(r.length, 0.25);
  ASSERT_EQ(r.spans.size(), 1u);
  EXPECT_DOUBLE_EQ(r.spans[0].length, 0.25);
  for (const auto& n : r.notes) EXPECT_DOUBLE_EQ(n.length, 0.25);
}

TEST(ChordProgression, PatternWithoutHitsPlaysOnceAtMostABeat) {
  RhythmOptions rhythm;
  rhythm.pattern = {{3.5, 0.5, 1.0}};  // only at beat 3.5 of a 4-beat cycle
  const auto r = render_chord_progression({{"C", 2.0, {0, 4, 7}}}, rhythm, close_voicing, {}, 4, 100, 0);
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_DOUBLE_EQ(r.notes[0].start, 0.0);
  EXPECT_DOUBLE_EQ(r.notes[0].length, 1.0);
}

TEST(ChordProgression, StrumIsLimitedToHalfTheHit) {
  RhythmOptions rhythm;
  rhythm.pattern = {{0.0, 1.2, 1.0}};  // 0.3 beats long in a 1-beat cycle
  const auto r = render_chord_progression({{"C", 1.0, {0, 4, 7}}}, rhythm, close_voicing, {}, 1, 100, 0.1);
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_DOUBLE_EQ(r.notes[1].start, 0.1);
  EXPECT_DOUBLE_EQ(r.notes[2].start, 0.15);  // not 0.2
  EXPECT_DOUBLE_EQ(r.notes[2].length, 0.15);
  const auto flat = render_chord_progression({{"C", 1.0, {0, 4, 7}}}, rhythm, close_voicing, {}, 1, 100, 0.0);
  for (const auto& n : flat.notes) EXPECT_DOUBLE_EQ(n.start, 0.0);
  rhythm.bass_out_of_strum = true;
  const auto bass = render_chord_progression({{"C", 1.0, {0, 4, 7}}}, rhythm, close_voicing, {}, 1, 100, 0.1);
  EXPECT_DOUBLE_EQ(bass.notes[1].start, 0.0);
  EXPECT_DOUBLE_EQ(bass.notes[2].start, 0.1);
}

TEST(ChordProgression, TopNoteAccent) {
  const struct {
    int base, top, others;
  } cases[] = {{120, 125, 120}, {127, 127, 127}, {0, 1, 1}};
  for (const auto& c : cases) {
    const auto r = render_chord_progression({kC}, {{}, true, false}, close_voicing, {}, 4, c.base, 0);
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[2].velocity, c.top);
    EXPECT_EQ(r.notes[0].velocity, c.others);
  }
}

TEST(ChordProgression, HitsOnTheCycleAndTotalLength) {
  RhythmOptions rhythm;
  rhythm.pattern = {{0.0, 1.0, 1.0}, {2.0, 1.0, 0.5}};  // beats 0 and 2 of a 4-beat cycle
  const auto r = render_chord_progression({kC, {"Dm", 4.0, {2, 5, 9}}}, rhythm, close_voicing, {}, 4, 100, 0);
  EXPECT_DOUBLE_EQ(r.length, 8.0);
  ASSERT_EQ(r.notes.size(), 12u);
  EXPECT_DOUBLE_EQ(r.notes[3].start, 2.0);
  EXPECT_EQ(r.notes[3].velocity, 50);
  EXPECT_DOUBLE_EQ(r.notes[6].start, 4.0);
  EXPECT_EQ(r.notes[6].pitch, 62);
  ASSERT_EQ(r.spans.size(), 2u);
  EXPECT_EQ(r.spans[1].name, "Dm");
  EXPECT_DOUBLE_EQ(r.spans[1].start, 4.0);
}

TEST(ChordsFromNotes, GroupsNamesAndMerges) {
  const std::vector<PlayedNote> notes = {
      {0.0, 1.0, 60}, {0.02, 1.0, 64}, {0.04, 1.0, 67},   // C
      {1.0, 1.0, 60}, {1.0, 1.0, 64},  {1.01, 1.0, 67},   // C again, no gap: merged
      {3.0, 1.0, 62}, {3.0, 1.0, 65},  {3.0, 1.0, 69},    // Dm
      {5.0, 1.0, 61},                                      // a single note: no chord
      {6.0, 1.0, 61}, {6.0, 1.0, 66},                      // no name: skipped
  };
  const auto spans = chords_from_notes(notes, 0.05, triad_name);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].name, "C");
  EXPECT_DOUBLE_EQ(spans[0].start, 0.0);
  EXPECT_DOUBLE_EQ(spans[0].length, 2.01);
  EXPECT_EQ(spans[1].name, "Dm");
  EXPECT_DOUBLE_EQ(spans[1].length, 1.0);
  EXPECT_TRUE(chords_from_notes({{0.0, 1.0, 60}}, 0.05, triad_name).empty());
}

}  // namespace
}  // namespace vornell
