#include "engine/tempo/tempo_track.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/model/project.h"
#include "tempo_records.h"

namespace vornell {
namespace {

using tempo_test::pt;
using tempo_test::sg;

TEST(NormalizeTempoTrack, PointCases) {
  struct Case {
    const char* name;
    std::vector<TempoPoint> in;
    double bpm_after;
    std::vector<TempoPoint> out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"near start moves onto it", {pt(4, 100), pt(0.0000005, 90)}, 90, {pt(0, 90), pt(4, 100)}},
      {"single late point gets an anchor", {pt(8, 140)}, 120, {pt(0, 120), pt(8, 140)}},
      {"single point at the start becomes the tempo", {pt(0, 140)}, 140, {}},
      {"bad points dropped, slow ones clamped",
       {pt(-1, 100), pt(4, inf), pt(0, 120), pt(8, 10)},
       120,
       {pt(0, 120), pt(8, 20)}},
      {"last ramp cleared, earlier kept", {pt(0, 100, true), pt(4, 120, true)}, 100, {pt(0, 100, true), pt(4, 120)}},
      {"negative zero counts as zero", {pt(-0.0, 90), pt(4, 100)}, 90, {pt(0, 90), pt(4, 100)}},
  };
  for (const Case& c : cases) {
    Project p;
    p.bpm = 120;
    p.tempo.points = c.in;
    normalize_tempo_track(p);
    EXPECT_EQ(p.bpm, c.bpm_after) << c.name;
    EXPECT_EQ(p.tempo.points, c.out) << c.name;
    if (!p.tempo.points.empty()) {
      EXPECT_FALSE(std::signbit(p.tempo.points[0].beat)) << c.name;
    }
  }
}

TEST(NormalizeTempoTrack, SigCases) {
  Project p;
  p.time_sig = {4, 4};
  p.tempo.sigs = {sg(0, 3, 4), sg(4, 4, 4), sg(8, 0, 0), sg(12, 3, 4), sg(12, 6, 8), sg(10, 1, 1)};
  normalize_tempo_track(p);
  // bar 0 dropped; bar 4 repeats 4/4; 8 becomes 1/1; 10 repeats 1/1; 12 keeps the first.
  EXPECT_EQ(p.tempo.sigs, (std::vector<SigPoint>{sg(8, 1, 1), sg(12, 3, 4)}));
}

TEST(TempoMapJson, FreshProject) {
  Project p;
  nlohmann::json j = tempo_map_json(p);
  nlohmann::json expected = {
      {"bpm", 120.0},
      {"constant", true},
      {"points", {{{"index", 0}, {"bar", 1}, {"beat", 1.0}, {"qn", 0.0}, {"time", 0.0}, {"bpm", 120.0}, {"ramp", false}}}},
      {"time_sigs", {{{"bar", 1}, {"sig", {4, 4}}, {"time", 0}}}},
  };
  EXPECT_EQ(j, expected) << j.dump();
}

TEST(TempoMapJson, PointsAndChanges) {
  Project p;
  p.tempo.points = {pt(0, 120), pt(32, 100, true), pt(48, 120)};
  p.tempo.sigs = {sg(8, 7, 8)};
  nlohmann::json j = tempo_map_json(p);
  EXPECT_FALSE(j["constant"].get<bool>());
  ASSERT_EQ(j["points"].size(), 3u);
  EXPECT_EQ(j["points"][1]["bar"], 9);
  EXPECT_EQ(j["points"][1]["time"], 16.0);
  EXPECT_EQ(j["points"][1]["ramp"], true);
  ASSERT_EQ(j["time_sigs"].size(), 2u);
  EXPECT_EQ(j["time_sigs"][1]["bar"], 9);
  EXPECT_EQ(j["time_sigs"][1]["sig"], nlohmann::json({7, 8}));
  EXPECT_EQ(j["time_sigs"][1]["time"], 16.0);
}

}  // namespace
}  // namespace vornell
