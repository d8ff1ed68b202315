// Live recording in the clip lanes: gathering the engine's bins frame by
// frame and where the growing clip runs.
#include <gtest/gtest.h>

#include "app/arrangement/live_recording.h"

namespace vornell {
namespace {

LiveRecording at_48k(uint64_t captured) {
  LiveRecording r;
  r.sample_rate = 48000;
  r.record_start = 0;
  r.captured = captured;
  r.recording = true;
  r.serial = 1;
  return r;
}

TEST(LiveRecording, TheClipFollowsThePlayheadButNotFarPastTheCapture) {
  struct Case {
    double playhead;
    bool engine_recording;
    double end;
  } cases[] = {{2.05, true, 2.05}, {3.0, true, 2.08}, {1.0, true, 2.0}, {3.0, false, 2.0}};
  for (const Case& c : cases) {
    std::optional<LiveSpan> s = live_clip_span(at_48k(96000), c.engine_recording, c.playhead);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->duration, 2.0);
    EXPECT_NEAR(s->end, c.end, 1e-12) << c.playhead;
  }
  // Latency comes off the playhead.
  LiveRecording late = at_48k(96000);
  late.latency = 0.5;
  EXPECT_NEAR(live_clip_span(late, true, 3.0)->end, 2.08, 1e-12);
  EXPECT_NEAR(live_clip_span(late, true, 2.55)->end, 2.05, 1e-12);
  // A loop pass restarts the clip at the pass's start.
  LiveRecording loop = at_48k(48000 * 5);
  loop.looping = true;
  loop.record_start = 10;
  loop.pass_start_time = 10;
  loop.pass_starts = {0, 48000 * 4};
  std::optional<LiveSpan> pass = live_clip_span(loop, true, 11.0);
  EXPECT_DOUBLE_EQ(pass->start, 10);
  EXPECT_DOUBLE_EQ(pass->duration, 1.0);
  EXPECT_EQ(pass->pass_frame, 48000u * 4);
  LiveRecording none = at_48k(10);
  none.sample_rate = 0;
  EXPECT_FALSE(live_clip_span(none, true, 1));
}

TEST(LiveRecording, BinsGrowAndTheLastIsTakenAgain) {
  LiveView v;
  LiveRecording r = at_48k(512);
  r.tracks = {LiveTrackBins{"t1", {-0.1f, -0.2f}, {0.1f, 0.2f}}};
  gather_live_recording(v, r, 1.0);
  ASSERT_EQ(v.peaks["t1"].first.size(), 2u);
  // The last bin grew and a new one came.
  r.tracks = {LiveTrackBins{"t1", {-0.1f, -0.5f, -0.3f}, {0.1f, 0.5f, 0.3f}}};
  gather_live_recording(v, r, 1.1);
  EXPECT_EQ(v.peaks["t1"].second, (std::vector<float>{0.1f, 0.5f, 0.3f}));
  EXPECT_TRUE(live_view_shown(v, 1.1));
  // Stopping lingers 3 s.
  r.recording = false;
  gather_live_recording(v, r, 2.0);
  EXPECT_DOUBLE_EQ(v.view_until, 5.0);
  EXPECT_TRUE(live_view_shown(v, 4.9));
  EXPECT_FALSE(live_view_shown(v, 5.1));
  // A new recording starts from nothing.
  r.serial = 2;
  r.recording = true;
  r.tracks = {LiveTrackBins{"t2", {-0.4f}, {0.4f}}};
  gather_live_recording(v, r, 6.0);
  EXPECT_EQ(v.peaks.count("t1"), 0u);
  EXPECT_EQ(v.peaks["t2"].first.size(), 1u);
}

}  // namespace
}  // namespace vornell
