// The tempo map edits on a project, and the family's catalogue entries.
#include <gtest/gtest.h>

#include <set>

#include "engine/model/project.h"
#include "tempo_records.h"
#include "engine/tempo/tempo_commands.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {
namespace {

using nlohmann::json;

using tempo_test::pt;
using tempo_test::sg;

TEST(TempoSet, Cases) {
  struct Case {
    const char* name;
    std::vector<TempoPoint> points_before;
    std::vector<SigPoint> sigs_before;
    json args;
    double bpm_after;
    std::vector<TempoPoint> points_after;
    std::array<uint32_t, 2> time_sig_after;
    std::vector<SigPoint> sigs_after;
  };
  const Case cases[] = {
      {"bpm alone makes one tempo", {pt(0, 120), pt(16, 90)}, {sg(4, 3, 4)}, {{"bpm", 90}}, 90, {}, {4, 4},
       {sg(4, 3, 4)}},
      {"bpm as text is ignored", {}, {}, {{"bpm", "120"}}, 120, {}, {4, 4}, {}},
      {"empty time_sigs clears the changes", {}, {sg(4, 3, 4)}, {{"time_sigs", json::array()}}, 120, {}, {4, 4}, {}},
      {"bar 1 sets the song's meter", {}, {}, {{"time_sigs", {{{"bar", 1}, {"sig", "6/8"}}}}}, 120, {}, {6, 8}, {}},
      {"one point at bar 1 becomes the tempo", {}, {}, {{"points", {{{"bar", 1}, {"bpm", 100}}}}}, 100, {}, {4, 4},
       {}},
      {"points are sorted", {}, {},
       {{"points", {{{"bar", 5}, {"bpm", 100}}, {{"bar", 1}, {"bpm", 80}, {"ramp", true}}}}}, 80,
       {pt(0, 80, true), pt(16, 100)}, {4, 4}, {}},
      {"a first point later keeps the tempo before it", {}, {}, {{"points", {{{"bar", 3}, {"bpm", 100}}}}}, 120,
       {pt(0, 120), pt(8, 100)}, {4, 4}, {}},
      {"points by time use the tempo before the command", {pt(0, 60), pt(16, 61)}, {},
       {{"points", {{{"time", 8}, {"bpm", 100}}}}}, 60, {pt(0, 60), pt(8, 100)}, {4, 4}, {}},
      {"points by bar use the new signatures", {}, {},
       {{"time_sigs", {{{"bar", 2}, {"sig", "3/4"}}}}, {"points", {{{"bar", 3}, {"bpm", 100}}}}}, 120,
       {pt(0, 120), pt(7, 100)}, {4, 4}, {sg(1, 3, 4)}},
      {"nothing given changes nothing", {pt(0, 100), pt(4, 110)}, {}, json::object(), 100, {pt(0, 100), pt(4, 110)},
       {4, 4}, {}},
  };
  for (const Case& c : cases) {
    Project p;
    p.bpm = c.points_before.empty() ? 120 : c.points_before[0].bpm;
    p.tempo.points = c.points_before;
    p.tempo.sigs = c.sigs_before;
    CommandResult r = tempo_set_edit(p, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(p.bpm, c.bpm_after) << c.name;
    EXPECT_EQ(p.tempo.points, c.points_after) << c.name;
    EXPECT_EQ(p.time_sig, c.time_sig_after) << c.name;
    EXPECT_EQ(p.tempo.sigs, c.sigs_after) << c.name;
    EXPECT_EQ((*r)["constant"], c.points_after.empty()) << c.name;
  }
}

TEST(TempoPointSet, Cases) {
  struct Case {
    const char* name;
    std::vector<TempoPoint> before;
    json args;
    std::vector<TempoPoint> after;
    double bpm_after;
  };
  const Case cases[] = {
      {"adds a second point", {}, {{"bar", 9}, {"bpm", 90}}, {pt(0, 120), pt(32, 90)}, 120},
      {"near an existing point edits it", {pt(0, 100), pt(8, 140)}, {{"qn", 8.0005}, {"bpm", 130}},
       {pt(0, 100), pt(8, 130)}, 100},
      {"index 0 changes the starting tempo", {}, {{"index", 0}, {"bpm", 110}, {"bar", 5}}, {}, 110},
      {"a moved point stops before its neighbour", {pt(0, 100), pt(8, 110), pt(16, 120), pt(24, 130)},
       {{"index", 2}, {"qn", 30}}, {pt(0, 100), pt(8, 110), pt(23.99, 120), pt(24, 130)}, 100},
      {"the last point has no upper limit", {pt(0, 100), pt(8, 110)}, {{"index", 1}, {"qn", 40}},
       {pt(0, 100), pt(40, 110)}, 100},
      {"a ramp on the last point is cleared", {pt(0, 100), pt(8, 110)}, {{"index", 1}, {"ramp", true}},
       {pt(0, 100), pt(8, 110)}, 100},
  };
  for (const Case& c : cases) {
    Project p;
    p.bpm = c.before.empty() ? 120 : c.before[0].bpm;
    p.tempo.points = c.before;
    CommandResult r = tempo_point_set_edit(p, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(p.bpm, c.bpm_after) << c.name;
    ASSERT_EQ(p.tempo.points.size(), c.after.size()) << c.name;
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_NEAR(p.tempo.points[i].beat, c.after[i].beat, 1e-9) << c.name << " point " << i;
      EXPECT_EQ(p.tempo.points[i].bpm, c.after[i].bpm) << c.name << " point " << i;
      EXPECT_EQ(p.tempo.points[i].ramp, c.after[i].ramp) << c.name << " point " << i;
    }
  }
  // Without a bpm the new point takes the tempo in force there (inside a ramp too).
  Project p;
  p.bpm = 100;
  p.tempo.points = {pt(0, 100, true), pt(16, 140)};
  ASSERT_TRUE(tempo_point_set_edit(p, json{{"qn", 8}, {"ramp", false}}).ok());
  ASSERT_EQ(p.tempo.points.size(), 3u);
  EXPECT_DOUBLE_EQ(p.tempo.points[1].beat, 8);
  EXPECT_DOUBLE_EQ(p.tempo.points[1].bpm, 120);
}

TEST(TempoPointRemove, NearestAndOnlyChange) {
  Project p;
  p.bpm = 100;
  p.tempo.points = {pt(0, 100), pt(8, 110), pt(16, 120)};
  // Exactly between points 1 and 2: the earlier goes.
  ASSERT_TRUE(tempo_point_remove_edit(p, json{{"qn", 12}}).ok());
  EXPECT_EQ(p.tempo.points, (std::vector<TempoPoint>{pt(0, 100), pt(16, 120)}));
  // Removing the only change returns to one tempo.
  ASSERT_TRUE(tempo_point_remove_edit(p, json{{"index", 1}}).ok());
  EXPECT_TRUE(p.tempo.points.empty());
  EXPECT_EQ(p.bpm, 100);
  EXPECT_EQ(tempo_point_remove_edit(p, json{{"bar", 9}}).error(),
            "the first point is the starting tempo and cannot be removed \u2014 change it with tempo_point_set index=0");
  EXPECT_EQ(tempo_point_remove_edit(p, json{{"index", 1}}).error(), "no tempo point 1");
  // An index written with a fraction counts as absent.
  EXPECT_EQ(tempo_point_remove_edit(p, json{{"index", 1.0}}).error(), "give index or a position");
}

TEST(TempoGet, At) {
  Project p;
  CommandResult r = tempo_get_report(p, json{{"time", 0}});
  ASSERT_TRUE(r.ok());
  json expected = {{"time", 0.0}, {"bar", 1}, {"beat", 1.0}, {"qn", 0.0},
                   {"bpm", 120.0}, {"time_sig", {4, 4}}, {"position", "1.1"}};
  EXPECT_EQ((*r)["at"], expected);
  EXPECT_FALSE(tempo_get_report(p, json::object())->contains("at"));
  EXPECT_EQ(tempo_get_report(p, json{{"bar", 0.5}}).error(), "bars count from 1");
  EXPECT_EQ((*tempo_get_report(p, json{{"bar", 17}, {"beat", 3}}))["at"]["position"], "17.3");
}

TEST(StretchMode, Words) {
  struct Case {
    const char* word;
    StretchMode mode;
  };
  for (Case c : {Case{"Drums", StretchMode::rhythmic}, Case{"VOICE", StretchMode::mono}, Case{"auto", StretchMode::auto_},
                 Case{"complex", StretchMode::poly}}) {
    Result<StretchMode> r = parse_stretch_mode(c.word);
    ASSERT_TRUE(r.ok()) << c.word;
    EXPECT_EQ(*r, c.mode) << c.word;
  }
  EXPECT_EQ(parse_stretch_mode(" poly").error(), "unknown stretch mode ' poly' \u2014 use auto, poly, rhythmic or mono");
  EXPECT_EQ(parse_stretch_mode("rhythm").error(), "unknown stretch mode 'rhythm' \u2014 use auto, poly, rhythmic or mono");
}

TEST(Catalogue, TempoEntries) {
  std::vector<CommandSpec> specs = tempo_command_specs();
  std::vector<std::string> names;
  for (const CommandSpec& s : specs) {
    names.push_back(s.name);
    EXPECT_EQ(s.schema["required"], json::array()) << s.name;
    EXPECT_EQ(s.schema["additionalProperties"], false) << s.name;
    EXPECT_EQ(s.read_only, s.name == "tempo_get" || s.name == "tempo_detect") << s.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tempo_get", "tempo_set", "tempo_point_set", "tempo_point_remove",
                                             "time_sig_set", "tempo_detect", "tempo_map_from_audio", "tempo_conform"}));
  EXPECT_EQ(specs[3].schema["properties"]["index"], (json{{"type", "integer"}, {"description", ""}}));
  EXPECT_EQ(specs[4].schema["properties"]["remove"], (json{{"type", "boolean"}, {"description", ""}}));
  EXPECT_EQ(specs[4].schema["properties"]["sig"], (json{{"description", "[3,4] or \"6/8\""}}));
  EXPECT_EQ(specs[5].schema["properties"]["time_sig"].count("type"), 0u);
  EXPECT_EQ(specs[5].schema["properties"]["clips"]["description"], "Or: clip ids to listen together");
  const json& point = specs[1].schema["properties"]["points"]["items"];
  EXPECT_EQ(point["required"], json::array({"bpm"}));
  EXPECT_EQ(point["properties"]["bpm"], (json{{"type", "number"}, {"description", ""}}));
  EXPECT_EQ(point.count("additionalProperties"), 0u);
  EXPECT_EQ(specs[1].schema["properties"]["bpm"]["description"], "Tempo at the start, 20\u2013999");
}

TEST(Catalogue, TimelineEntries) {
  std::vector<CommandSpec> specs = timeline_command_specs();
  std::vector<std::string> names;
  for (const CommandSpec& s : specs) {
    names.push_back(s.name);
    EXPECT_EQ(s.schema["required"], json::array()) << s.name;
    EXPECT_EQ(s.schema["additionalProperties"], false) << s.name;
    EXPECT_EQ(s.read_only, s.name == "meter_get") << s.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"meter_get", "meter_set", "meter_remove", "loop_set", "loop_nudge",
                                             "click_track_add", "click_set", "click_bounce"}));
  EXPECT_EQ(specs[1].schema["properties"]["sig"].count("type"), 0u);
  EXPECT_EQ(specs[4].schema["properties"]["edge"]["enum"], json::array({"both", "start", "end"}));
}

}  // namespace
}  // namespace vornell
