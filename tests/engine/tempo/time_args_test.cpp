#include "engine/tempo/time_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/model/project.h"

namespace vornell {
namespace {

// 120 bpm, 4/4, no clips, no markers.
Project song() {
  Project p;
  p.bpm = 120;
  p.time_sig = {4, 4};
  return p;
}

void add_clip(Project& p, double start, double length) {
  if (p.tracks.empty()) p.tracks.emplace_back();
  Clip c;
  c.id = "clip_" + std::to_string(p.tracks[0].clips.size());
  c.start = start;
  c.length = length;
  p.tracks[0].clips.push_back(c);
}

void add_marker(Project& p, std::string name, double time, double length = 0, std::string id = "") {
  Marker m;
  m.id = id.empty() ? "mk_" + std::to_string(p.markers.size()) : id;
  m.name = std::move(name);
  m.time = time;
  m.length = length;
  p.markers.push_back(m);
}

const char* kAmbiguous17 =
    "'17.0' as text is ambiguous \u2014 give seconds as a number (or \"17.0s\"), bars as \"bar 17.0\"";

TEST(ParseTime, AcceptedFormsAt120In44) {
  Project p = song();
  add_clip(p, 10, 29);  // ends at 39 s
  add_marker(p, "Chorus", 20);
  add_marker(p, "Verse", 40);
  add_marker(p, "Chorus", 60);
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"17", 32},
      {"17.3", 33},
      {"17.3.2", 33.125},
      {"17.5", 34},  // beats are not limited to the meter
      {"bar 17 beat 3", 33},
      {"bar 17.3", 33},
      {"bars 3 beat 2", 4.5},
      {"bar 0", 0},
      {"bar 2.5 beat 1", 3},
      {"1:23.5", 83.5},
      {"1:30", 90},
      {"-1:30", 0},
      {"250ms", 0.25},
      {"250 MS", 0.25},
      {"12.5s", 12.5},
      {"3 sec", 3},
      {"4 secs", 4},
      {"-3s", 0},
      {"-0s", 0},
      {"-0ms", 0},
      {"beat 8", 4},
      {"beat 12.5", 6.25},
      {"top", 0},
      {"Start", 0},
      {"BEGINNING", 0},
      {"end", 39},
      {"the end", 39},
      {"song end", 39},
      {"end - 8 bars", 23},
      {"  end - 8 bars  ", 23},
      {"1:00 - 2s + 1s", 59},
      {"chorus 2 + 4 beats", 62},
      {"first chorus", 20},
      {"last chorus", 60},
      {"chorus #1", 20},
      {"first chorus end", 40},
      {"chorus 2 start", 60},
      {"verse end", 60},
      // The latest time a text may name.
      {"10000000s", 1e7},
      {"1e10 ms", 1e7},
  };
  for (const Case& c : cases) {
    Result<double> r = parse_time(p, c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_NEAR(*r, c.seconds, 1e-9) << c.text;
    EXPECT_FALSE(std::signbit(*r)) << c.text;
  }
}

TEST(ParseTime, RefusedTexts) {
  Project p = song();
  struct Case {
    const char* text;
    std::string error;
  };
  const std::string times_help =
      ". Times are seconds as a number (or \"12.5s\"), bars as \"17\", \"17.3\", \"bar 17\", \"bar 17 beat 3\", then "
      "\"end\", \"end - 8 bars\" or a section name";
  const std::string no_markers =
      "the project has no markers yet \u2014 add them with marker_add, or run sections_suggest to find the sections "
      "from the arrangement";
  const Case cases[] = {
      {"17.0", kAmbiguous17},
      {"0", "'0' as text is ambiguous \u2014 give seconds as a number (or \"0s\"), bars as \"bar 0\""},
      {"-5", "'-5' as text is ambiguous \u2014 give seconds as a number (or \"-5s\"), bars as \"bar -5\""},
      {"bar", "cannot read the bar in 'bar' \u2014 use \"bar 17\", \"bar 17 beat 3\" or \"17.3\""},
      {"bar 3 beat x", "cannot read the beat in 'bar 3 beat x'"},
      {"beat", "cannot read the beat in 'beat'"},
      {"01:00:00:00", "'01:00:00:00' is a timecode, and timecodes need a video in the project (video_import)"},
      {"chorus", "cannot read the time 'chorus': " + no_markers + times_help},
      {"chorus end", no_markers},
      // Non-finite values are refused, never stored.
      {"inf s", "'inf s' is not a finite time"},
      {"nan ms", "'nan ms' is not a finite time"},
      {"1e999s", "'1e999s' is not a finite time"},
      {"bar inf", "cannot read the bar in 'bar inf' \u2014 use \"bar 17\", \"bar 17 beat 3\" or \"17.3\""},
      {"bar nan", "cannot read the bar in 'bar nan' \u2014 use \"bar 17\", \"bar 17 beat 3\" or \"17.3\""},
      {"beat inf", "cannot read the beat in 'beat inf'"},
      // Finite times beyond ten million seconds get the same sentences.
      {"1e300s", "'1e300s' is not a finite time"},
      {"10000001 s", "'10000001 s' is not a finite time"},
      {"2e10ms", "'2e10ms' is not a finite time"},
      {"200000:00", "'200000:00' is not a finite time"},
      {"bar 1e300", "cannot read the bar in 'bar 1e300' \u2014 use \"bar 17\", \"bar 17 beat 3\" or \"17.3\""},
      {"99999999", "cannot read the bar in '99999999' \u2014 use \"bar 17\", \"bar 17 beat 3\" or \"17.3\""},
      {"bar 1 beat 1e300", "cannot read the beat in 'bar 1 beat 1e300'"},
      {"beat 1e300", "cannot read the beat in 'beat 1e300'"},
      {"1:00 + 20000000s", "cannot read the time '1:00 + 20000000s': " + no_markers + times_help},
  };
  for (const Case& c : cases) {
    Result<double> r = parse_time(p, c.text);
    ASSERT_FALSE(r.ok()) << c.text << " gave " << (r.ok() ? *r : 0.0);
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(ParseTime, TimecodeAgainstTheVideo) {
  Project p = song();
  Video v;
  v.fps = 25;
  v.tc_start = 3600;
  v.start = 2;
  p.video = v;
  Result<double> r = parse_time(p, "01:00:01:00");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NEAR(*r, 3.0, 1e-9);
  Result<double> bad = parse_time(p, "00:00:00:25");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "'00:00:00:25' is not a timecode at 25 fps");
}

TEST(ParseTime, EndMinusBarsInAnEmptySongIsZero) {
  Project p = song();
  Result<double> r = parse_time(p, "end - 8 bars");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 0.0);
}

TEST(ParseTime, ManySignsAnswer) {
  // Every part fails, so a scan that re-reads each prefix for every sign
  // would do 2^40 reads and never come back (bench/tempo times this text).
  Project p = song();
  std::string text = "x";
  for (int i = 0; i < 40; ++i) text += (i % 2) ? " - 1" : " + 1";
  Result<double> r = parse_time(p, text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("cannot read the time '" + text + "'", 0), 0u);
}

TEST(ParseTime, OffsetsStillChainAcrossSigns) {
  Project p = song();
  std::string text = "1:00";
  for (int i = 0; i < 40; ++i) text += " + 1s";
  Result<double> r = parse_time(p, text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NEAR(*r, 100.0, 1e-9);
}

TEST(ParseTime, OverlongTextIsRefused) {
  Project p = song();
  std::string text(kMaxTimeTextLength + 1, '1');
  Result<double> r = parse_time(p, text);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("too long"), std::string::npos);
}

TEST(ParseTime, BarsFollowMeterChanges) {
  Project p = song();
  SigPoint s;
  s.bar = 2;
  s.sig = {6, 8};
  p.tempo.sigs.push_back(s);
  // Bar 3 starts at beat 8; beat 2 in 6/8 is one eighth later.
  Result<double> r = parse_time(p, "bar 3 beat 2");
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(*r, 4.25, 1e-9);
  // 4/4 at 120: bar 20 starts at 38 s; "end - 8 bars" from the middle of bar 20
  // (last bar in 6/8 bars of 1.5 s) lands at the same share of bar 12.
}

TEST(ParseLength, Forms) {
  Project p = song();
  struct Case {
    const char* text;
    double base;
    double length;
  };
  for (Case c : {Case{"8 bars", 0, 16}, Case{"-2 beats", 4, -1}, Case{"1.5", 0, 1.5}, Case{"250ms", 0, 0.25},
                 Case{"-1.5s", 3, -1.5}, Case{"0.5 bars", 1, 1}}) {
    Result<double> r = parse_length(p, c.text, c.base);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_NEAR(*r, c.length, 1e-9) << c.text;
  }
  Result<double> bars = parse_length(p, "bars", 0);
  ASSERT_FALSE(bars.ok());
  EXPECT_EQ(bars.error(), "cannot read the length 'bars' \u2014 use e.g. \"8 bars\", \"2 beats\", \"1.5s\"");
  // Lengths beyond ten million seconds either way are refused too.
  for (const char* absurd : {"20000000s", "-20000000 s", "20000000000 ms", "10000000 bars", "30000000 beats"}) {
    Result<double> r = parse_length(p, absurd, 0);
    ASSERT_FALSE(r.ok()) << absurd << " gave " << (r.ok() ? *r : 0.0);
    EXPECT_EQ(r.error(), "cannot read the length '" + std::string(absurd) +
                             "' \u2014 use e.g. \"8 bars\", \"2 beats\", \"1.5s\"");
  }
  Result<double> minutes = parse_length(p, "2 minutes", 0);
  ASSERT_FALSE(minutes.ok());
  EXPECT_EQ(minutes.error(), "unknown length unit 'minutes' \u2014 use bars, beats, s or ms");
}

TEST(ParseBarBeatText, OnlyDigitRuns) {
  Project p = song();
  for (const char* refused : {"17.0", "0", "17.", "1.2.3.4", "+1", " 1", "a"}) {
    EXPECT_FALSE(parse_bar_beat_text(p, refused).has_value()) << refused;
  }
  auto r = parse_bar_beat_text(p, "17.3.2");
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(*r, 33.125, 1e-12);
}

TEST(Sections, LookupTable) {
  Project p = song();
  add_marker(p, "Intro", 0);
  add_marker(p, "Chorus", 30);
  add_marker(p, "Verse", 45);
  add_marker(p, "Chorus", 60);
  const std::string list = "Intro (0.0s), Chorus (30.0s), Verse (45.0s), Chorus (60.0s)";
  struct Case {
    const char* text;
    double time;  // negative: error expected
    std::string error;
  };
  const Case cases[] = {
      {"chorus 2", 60, ""},
      {"second chorus", 60, ""},
      {"last chorus", 60, ""},
      {"the last chorus", 60, ""},
      {"first chorus", 30, ""},
      {"chorus #1", 30, ""},
      {"intro", 0, ""},
      {"chorus", -1,
       "there are 2 sections called 'chorus' \u2014 say which (\"first chorus\", \"last chorus\", \"chorus 2\"). "
       "Markers: " +
           list},
      {"chorus 3", -1, "there are only 2 sections called 'chorus'. Markers: " + list},
      {"chorus 0", -1, "there are only 2 sections called 'chorus'. Markers: " + list},
      {"bridge", -1, "no section called 'bridge'. Markers: " + list},
  };
  for (const Case& c : cases) {
    Result<const Marker*> m = find_marker_or_section(p, c.text);
    if (c.time >= 0) {
      ASSERT_TRUE(m.ok()) << c.text << ": " << m.error();
      EXPECT_EQ((*m)->time, c.time) << c.text;
    } else {
      ASSERT_FALSE(m.ok()) << c.text;
      EXPECT_EQ(m.error(), c.error) << c.text;
    }
  }
}

TEST(Sections, SecondToLastPrefersTheLongerOrdinal) {
  Project p = song();
  add_marker(p, "Verse", 10);
  add_marker(p, "Verse", 20);
  add_marker(p, "Verse", 30);
  Result<const Marker*> m = find_marker_or_section(p, "second to last verse");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((*m)->time, 20);
}

TEST(Sections, ExactNameAndIdComeFirst) {
  Project p = song();
  add_marker(p, "Chorus 1", 10);
  add_marker(p, "Chorus 2", 50);
  add_marker(p, "mk_abc", 70, 0, "mk_zzz");
  add_marker(p, "Other", 90, 0, "mk_abc");
  EXPECT_EQ((*find_marker_or_section(p, "chorus 2"))->time, 50);
  EXPECT_EQ((*find_marker_or_section(p, "mk_abc"))->time, 90);
}

TEST(Sections, NamesMatchInAnyLetterCase) {
  Project p = song();
  add_marker(p, "\u00dcBERGANG", 12);  // "ÜBERGANG"
  Result<const Marker*> m = find_marker_or_section(p, "\u00fcbergang");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ((*m)->time, 12);
  Result<double> t = parse_time(p, "\u00dcbergang end");
  ASSERT_TRUE(t.ok()) << t.error();
}

TEST(Sections, SectionEnds) {
  Project p = song();
  add_clip(p, 0, 95);
  add_marker(p, "A", 20);
  EXPECT_EQ(section_end(p, p.markers[0]), 95);
  add_marker(p, "Region", 30, 8);
  add_marker(p, "B", 34);
  EXPECT_EQ(section_end(p, p.markers[1]), 38);
  EXPECT_EQ(section_end(p, p.markers[0]), 30);
  Project q = song();
  add_marker(q, "A", 10);
  add_marker(q, "B", 10.0000005);
  add_marker(q, "C", 12);
  EXPECT_EQ(section_end(q, q.markers[0]), 12);
}

TEST(TimeSigArg, Forms) {
  using nlohmann::json;
  struct Case {
    json value;
    uint32_t num, den;  // 0: refused
  };
  const Case cases[] = {
      {"12/8", 12, 8}, {json::array({7, 8}), 7, 8}, {" 7 / 8 ", 7, 8}, {"+3/4", 3, 4}, {"6/6", 0, 0},
      {json::array({3, 64}), 0, 0}, {json::array({0, 4}), 0, 0}, {"3/4/2", 0, 0}, {"3:4", 0, 0},
      {json::array({4.0, 4}), 0, 0}, {json::array({4, 4, 4}), 0, 0}, {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    auto r = parse_time_sig_arg(&c.value);
    if (c.num == 0) {
      ASSERT_FALSE(r.ok()) << c.value.dump();
      EXPECT_EQ(r.error(), "time signature must look like [3,4] or \"6/8\"");
    } else {
      ASSERT_TRUE(r.ok()) << c.value.dump();
      EXPECT_EQ(**r, (std::pair<uint32_t, uint32_t>{c.num, c.den})) << c.value.dump();
    }
  }
  auto absent = parse_time_sig_arg(nullptr);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

TEST(PositionArg, Forms) {
  using nlohmann::json;
  TempoMap map;
  struct Case {
    json args;
    double qn;  // negative: nothing
  };
  for (const Case& c : {Case{{{"bar", 2.5}}, 6}, Case{{{"qn", -3}}, 0}, Case{{{"qn", "8"}, {"bar", 2}}, 4},
                        Case{{{"bar", 2}, {"beat", 3}}, 6}, Case{{{"time", 2}}, 4}, Case{json::object(), -1},
                        Case{json::array(), -1}}) {
    auto r = parse_position_arg(map, c.args);
    ASSERT_TRUE(r.ok()) << c.args.dump();
    if (c.qn < 0) {
      EXPECT_FALSE(r->has_value()) << c.args.dump();
    } else {
      ASSERT_TRUE(r->has_value()) << c.args.dump();
      EXPECT_DOUBLE_EQ(**r, c.qn) << c.args.dump();
    }
  }
  auto bad = parse_position_arg(map, json{{"bar", 0.5}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "bars count from 1");
}

TEST(BarBeat, ConversionsUsersSee) {
  Project p = song();
  auto [bar, beat] = bar_beat_at(p, 33);
  EXPECT_EQ(bar, 17u);
  EXPECT_DOUBLE_EQ(beat, 3.0);
  EXPECT_DOUBLE_EQ(bar_length_at(p, 33), 2.0);
  EXPECT_DOUBLE_EQ(bar_beat_to_seconds(p, 17, 3), 33.0);
}

TEST(Timecode, Table) {
  struct Case {
    const char* text;
    double fps;
    int64_t frames;  // INT64_MIN: refused
  };
  const int64_t no = INT64_MIN;
  const Case cases[] = {
      {"00:01:00;00", 29.97, 1800}, {"00:01:00;02", 29.97, 1800}, {"00:10:00;01", 29.97, 17983},
      {"01:00:00;00", 29.97, 107892}, {"00:01:00:00", 29.97, 1800}, {"5;00", 29.97, 150},
      {"00:01:00;04", 59.94, 3600}, {"1:2", 25, 27}, {"-00:00:01:00", 25, -25},
      {" 00:00:01:00 ", 25, 25}, {"00:00:01.12", 25, 37}, {"24", 25, 24}, {"99:00:00:00", 25, 8910000},
      {"00:00:00:25", 25, no}, {"00:60:00:00", 25, no}, {"01:02:03:04:05", 25, no}, {"12:", 25, no},
      {"+5", 25, no}, {"", 25, no}, {"-", 25, no},
  };
  for (const Case& c : cases) {
    auto r = parse_timecode(c.text, c.fps);
    if (c.frames == no) {
      EXPECT_FALSE(r.has_value()) << c.text;
    } else {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, c.frames) << c.text;
    }
  }
}

}  // namespace
}  // namespace vornell
