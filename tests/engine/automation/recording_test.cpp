// Recording moves while the song plays on the paced null driver: touch,
// latch, switches, write passes, thinning and undo.
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/automation/lanes.h"
#include "engine/automation/recorder.h"
#include "engine/io/audio_shared.h"
#include "fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Recording : public test::EngineTest {
 protected:
  void SetUp() override {
    engine = Engine::start(true);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->audio->output_running.load());
  }
  void song(AutomationMode mode, std::vector<Point> volume = {}) {
    Project p = Project::create("Rec", 48000);
    p.bpm = 120;
    Track vox = Track::create(TrackKind::audio, "Vox", 0);
    vox.volume_db = -6;
    vox.automation.mode = mode;
    if (!volume.empty()) {
      Lane l;
      l.param = "volume";
      l.points = std::move(volume);
      vox.automation.lanes.push_back(l);
    }
    p.tracks.push_back(vox);
    vox_ = vox.id;
    load(p);
  }
  // Waits until the transport has passed `seconds`.
  void play_until(double seconds) {
    while (static_cast<double>(engine->audio->position.load()) / 48000.0 < seconds) std::this_thread::sleep_for(5ms);
  }
  // The recorder's tick runs on the playhead's time, which a loaded machine
  // delays: tests wait for what they expect, within a bound, rather than
  // for a fixed wall-clock time.
  template <typename Done>
  void wait_until(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  }
  std::vector<Point> lane_points(const std::string& key) {
    Project p = project();
    const Automation* a = automation_of(p, vox_);
    const Lane* l = a ? find_lane(*a, key) : nullptr;
    return l ? l->points : std::vector<Point>{};
  }
  std::string vox_;
};

TEST_F(Recording, TouchRecordsTheMoveAndGlidesBackAfterRelease) {
  song(AutomationMode::touch);
  ok("transport_play", {{"from", 0}});
  play_until(1.0);
  ok("track_set", {{"track", "Vox"}, {"volume_db", -12}});
  EXPECT_EQ(undo_depth(), 1u);
  play_until(1.6);  // the tick lets go 0.3 s after the move
  wait_until([&] { return lane_points("volume").size() == 4; });
  std::vector<Point> pts = lane_points("volume");
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[0].v, -6.0);
  EXPECT_EQ(pts[1].v, -12.0);
  EXPECT_EQ(pts[2].v, -12.0);
  EXPECT_EQ(pts[3].v, -6.0);
  EXPECT_NEAR(pts[1].t - pts[0].t, 0.02, 1e-9);
  EXPECT_NEAR(pts[3].t - pts[2].t, 0.25, 1e-9);
  EXPECT_GE(pts[2].t - pts[1].t, 0.3);
  // The move and its lane are one undo step.
  ok("undo");
  EXPECT_TRUE(lane_points("volume").empty());
  EXPECT_EQ(project().tracks[0].volume_db, -6.0);
}

TEST_F(Recording, LatchHoldsTheValueUntilTheTransportStops) {
  song(AutomationMode::latch);
  ok("transport_play", {{"from", 0}});
  play_until(0.5);
  ok("track_set", {{"track", "Vox"}, {"volume_db", -12}});
  play_until(1.0);
  wait_until([&] { return lane_points("volume").back().t >= 0.9; });
  EXPECT_EQ(lane_points("volume").back().v, -12.0);  // still held past the 0.3 s of a touch
  ok("transport_stop");
  wait_until([&] { return lane_points("volume").size() == 3; });
  std::vector<Point> pts = lane_points("volume");
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0].v, -6.0);
  EXPECT_EQ(pts.back().v, -12.0);  // no old points later: the value holds to the end
  EXPECT_GE(pts.back().t - pts[1].t, 0.3);
}

TEST_F(Recording, MuteWritesHoldPointsWithoutALeadIn) {
  song(AutomationMode::touch);
  ok("transport_play", {{"from", 0}});
  play_until(0.5);
  ok("track_set", {{"track", "Vox"}, {"mute", true}});
  play_until(1.1);
  wait_until([&] { return lane_points("mute").size() == 4; });
  std::vector<Point> pts = lane_points("mute");
  ASSERT_EQ(pts.size(), 4u);
  for (const Point& p : pts) EXPECT_EQ(p.curve, PointCurve::hold);
  EXPECT_EQ(pts[0].t, pts[1].t);  // the switch flips at the move itself
  EXPECT_EQ(pts[0].v, 0.0);
  EXPECT_EQ(pts[1].v, 1.0);
  EXPECT_EQ(pts[2].t, pts[3].t);  // and back at the release instant
  EXPECT_EQ(pts[3].v, 0.0);
}

TEST_F(Recording, WriteFlattensLanesFromThePassStartInOneUndoStepAtPlay) {
  std::vector<Point> ramp = {{0.0, -20.0, PointCurve::linear, 0.0}, {10.0, 0.0, PointCurve::linear, 0.0}};
  song(AutomationMode::write, ramp);
  ok("transport_play", {{"from", 1.0}});
  // The first playing tick saves the project as one undo step.
  for (int i = 0; i < 200 && undo_depth() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(undo_depth(), 1u);
  play_until(1.6);
  ok("transport_stop");
  std::this_thread::sleep_for(150ms);
  std::vector<Point> pts = lane_points("volume");
  // Flat at the old lane's value where the pass began (the first tick after
  // play, within 0.1 s of 1 s), then back to the old ramp.
  ASSERT_GE(pts.size(), 3u);
  const double held = *lane_value_at(pts, 1.2);
  EXPECT_GE(held, -18.0);
  EXPECT_LE(held, -17.8);
  EXPECT_EQ(*lane_value_at(pts, 1.4), held);
  EXPECT_NEAR(*lane_value_at(pts, 8.0), -4.0, 1e-9);
  EXPECT_EQ(undo_depth(), 1u);
  ok("undo");
  EXPECT_EQ(lane_points("volume"), ramp);
}

TEST_F(Recording, HostedParameterMovesAreRecordedWithTheirIndex) {
  song(AutomationMode::touch);
  {
    EngineLock guard = lock_project(*engine);
    Plugin hosted;
    hosted.id = "fx_host01";
    hosted.kind = PluginKind::external;
    hosted.name = "Synth";
    guard->project.tracks[0].chain.push_back(hosted);
  }
  ok("transport_play", {{"from", 0}});
  play_until(0.3);
  std::vector<HostParam> listed = {{"Cutoff", 3, 0.2}, {"Res", 4, 0.1}};
  record_hosted_param_moves(*engine, "fx_host01", listed, {{"CUTOFF", 0, 0.7}, {"Unknown", 0, 0.5}});
  Project p = project();
  const Lane* l = find_lane(p.tracks[0].automation, "fx:fx_host01:Cutoff");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->index, std::optional<std::uint64_t>(3));
  EXPECT_EQ(l->points.back().v, 0.7);
  EXPECT_EQ(p.tracks[0].automation.lanes.size(), 1u);
  EXPECT_EQ(undo_depth(), 1u);
}

TEST(Thinning, ARampThinsToItsEndsAndTheToleranceIsStrict) {
  std::vector<std::pair<double, double>> ramp;
  for (int i = 0; i < 100; ++i) ramp.emplace_back(i * 0.01, -60.0 + i * 0.5);
  EXPECT_EQ(thin_samples(ramp, 0.18), (std::vector<std::pair<double, double>>{ramp.front(), ramp.back()}));
  std::vector<std::pair<double, double>> bump = {{0, 0}, {1, 0.25}, {2, 0}};
  EXPECT_EQ(thin_samples(bump, 0.25).size(), 2u);
  EXPECT_EQ(thin_samples(bump, 0.2499).size(), 3u);
}

}  // namespace
}  // namespace vornell
