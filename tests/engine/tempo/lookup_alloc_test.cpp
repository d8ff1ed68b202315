// The audio thread reads the tempo map: its lookups must never allocate. A
// time text's marker lookup does its costly work once per text.
// Every allocation of this test program goes through the counting operator
// new below; the count is only looked at while the lookups run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/model/project.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/time_args.h"

#include "alloc_counter.h"


namespace vornell {
namespace {

TEST(TempoMapLookups, AllocateNothing) {
  std::vector<TempoPointInput> points;
  for (int i = 0; i < 200; ++i) points.push_back({i * 4.0, 90.0 + (i % 7) * 5.0, i % 3 == 0});
  std::vector<SigPointInput> sigs = {{8, 7, 8}, {9, 4, 4}, {40, 3, 4}};
  TempoMap map = TempoMap::from_inputs(120, 4, 4, points, sigs);

  // The counter sees an allocation made while counting.
  test_alloc::reset();
  test_alloc::counting = true;
  { std::vector<double> probe(16); (void)probe; }
  test_alloc::counting = false;
  ASSERT_GT(test_alloc::allocations.load(), 0u);
  test_alloc::reset();

  double sink = 0;
  test_alloc::counting = true;
  for (double t = -1.0; t < 600.0; t += 0.37) {
    double b = map.seconds_to_beat(t);
    sink += map.beat_to_seconds(b);
    sink += map.bpm_at_beat(b) + map.bpm_at_seconds(t);
    sink += double(map.position_at_seconds(t).bar) + map.position_at_beat(b).beat_in_bar;
    sink += map.bar_to_seconds(int64_t(t)) + map.bar_to_beat(int64_t(t));
    sink += double(map.meter_at_beat(b).first);
    sink += map.beats_between(0, t) + map.seconds_after_beats(t, 3);
    sink += map.snap_beat(b, 0.25) + map.snap_seconds(t, 1);
    sink += map.next_grid_line(t, 4).second;
    TempoAndMeter tm = map.tempo_and_meter_at_sample(uint64_t(t > 0 ? t * 48000 : 0), 48000.0f);
    sink += tm.bpm + tm.num;
  }
  test_alloc::counting = false;
  EXPECT_EQ(test_alloc::allocations.load(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

// A long time text against many markers: the marker names are lower-cased
// and sorted into the error's list once for the whole text, not again for
// every part before one of its signs.
TEST(ParseTimeMarkers, OneListForTheWholeText) {
  Project project;
  for (int i = 0; i < 2000; ++i) {
    Marker m;
    m.id = "mk_" + std::to_string(i);
    m.name = "Long section name number " + std::to_string(i);
    m.time = double(2000 - i);
    project.markers.push_back(m);
  }
  std::string text = "x";
  while (text.size() + 4 < kMaxTimeTextLength) text += " + 1";

  test_alloc::reset();
  Result<double> r = [&] {
    test_alloc::Scope scope;
    return parse_time(project, text);
  }();
  ASSERT_FALSE(r.ok());
  // The sentence the user reads still lists every marker, by time.
  EXPECT_EQ(r.error().rfind("cannot read the time '" + text + "': no section called '" + text + "'. Markers: "
                            "Long section name number 1999 (1.0s), Long section name number 1998 (2.0s)", 0),
            0u)
      << r.error().substr(0, 200);
  EXPECT_NE(r.error().find("Long section name number 0 (2000.0s)"), std::string::npos);
  // Two lower-cased forms of each name and one list take about 10,000
  // allocations; doing that again for each of the 63 signs takes over 500,000.
  EXPECT_LT(test_alloc::allocations.load(), 20000u);
}

}  // namespace
}  // namespace vornell
