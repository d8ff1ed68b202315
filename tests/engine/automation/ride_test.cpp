// Rides written into the volume lane from given gain curves.
#include "engine/automation/lanes.h"
#include "engine/automation/ride.h"
#include "fixture.h"

namespace vornell {
namespace {

using nlohmann::json;

class Ride : public test::EngineTest {
 protected:
  void song(double fader) {
    Project p;
    Track vox = Track::create(TrackKind::audio, "Vox", 0);
    vox.volume_db = fader;
    Plugin comp;
    comp.id = "fx_comp01";
    comp.type = "compressor";
    comp.name = "Comp";
    vox.chain.push_back(comp);
    p.tracks.push_back(vox);
    id_ = vox.id;
    load(p);
  }
  RideRequest request(std::vector<float> gains) {
    RideRequest r;
    r.track_id = id_;
    r.start = 2.0;
    r.end = 2.0 + static_cast<double>(gains.size()) * 0.01;
    r.gains = std::move(gains);
    r.block = 480;
    r.sample_rate = 48000.0;
    r.tolerance = 0.1;
    r.rider_params = {{"target_db", -18.0}};
    return r;
  }
  std::string id_;
};

TEST_F(Ride, AConstantGainOnAnEmptyLaneIsThreePointsAndAddsABypassedRiderFirst) {
  song(-6.0);
  CommandResult r = write_ride_lane(*engine, request(std::vector<float>(100, -2.0f)));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["points"], 3);
  EXPECT_EQ((*r)["largest_boost_db"], 0.0);
  EXPECT_EQ((*r)["largest_cut_db"], -2.0);
  Project p = project();
  const Track& t = p.tracks[0];
  ASSERT_EQ(t.chain.size(), 2u);
  EXPECT_EQ(t.chain[0].name, "Dedad Irivu");
  EXPECT_EQ(t.chain[0].type, "rider");
  EXPECT_TRUE(t.chain[0].bypass);
  EXPECT_EQ((*r)["plugin"], t.chain[0].id);
  const Lane* lane = find_lane(t.automation, "volume");
  ASSERT_TRUE(lane);
  EXPECT_TRUE(lane->shown);
  EXPECT_EQ(*lane_value_at(lane->points, 2.5), -8.0);
  EXPECT_EQ(*lane_value_at(lane->points, 3.1), -6.0);  // back at the fader 20 ms after the range
  EXPECT_EQ(undo_depth(), 1u);
  ok("undo");
  EXPECT_EQ(project().tracks[0].chain.size(), 1u);
}

TEST_F(Ride, BoostsStopAtTheTopOfTheRange) {
  song(10.0);
  CommandResult r = write_ride_lane(*engine, request(std::vector<float>(50, 5.0f)));
  ASSERT_TRUE(r.ok()) << r.error();
  Project p = project();
  const Lane* lane = find_lane(p.tracks[0].automation, "volume");
  ASSERT_TRUE(lane);
  ASSERT_EQ(lane->points.size(), 3u);
  EXPECT_EQ(lane->points[0].v, 12.0);
  EXPECT_EQ(lane->points[1].v, 12.0);
  EXPECT_EQ(lane->points[2].v, 10.0);
  RideRequest named = request({1.0f});
  named.rider = "Nobody";
  CommandResult none = write_ride_lane(*engine, named);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no Dedad Irivu 'Nobody' on this track");
}

}  // namespace
}  // namespace vornell
