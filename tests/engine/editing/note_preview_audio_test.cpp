// A previewed note is heard through the real-time path of the null device.
#include <chrono>
#include <cmath>
#include <thread>

#include "editing_fixture.h"
#include "engine/editing/note_preview.h"
#include "engine/io/null_driver.h"

namespace vornell::testing_editing {
namespace {

float peak_of(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// Waits (at most two seconds) until the tap holds `frames` frames.
bool wait_for_frames(std::size_t frames) {
  for (int i = 0; i < 200 && null_tap().frames() < frames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return null_tap().frames() >= frames;
}

TEST_F(EditingTest, APreviewedNoteSoundsAndStops) {
  NullDriverSettings settings = null_driver_settings();
  settings.pacing = NullPacing::RealTime;
  set_null_driver_settings(settings);
  engine = Engine::start(true);
  ASSERT_TRUE(engine->audio);
  std::string keys = add_track("Keys", "instrument");

  null_tap().arm(48000, 2);
  ASSERT_TRUE(wait_for_frames(4800));
  EXPECT_EQ(peak_of(null_tap().samples()), 0.0f);  // nothing plays yet

  ok("note_preview", {{"track", keys}, {"pitch", 60}});
  null_tap().arm(48000, 2);
  ASSERT_TRUE(wait_for_frames(9600));
  EXPECT_GT(peak_of(null_tap().samples()), 0.01f);
  EXPECT_EQ(note_preview_queue(*engine)->size(), 0u);

  ok("note_preview", {{"track", keys}, {"pitch", 60}, {"on", false}});
  // After the release and the synth's release tail the output is quiet again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  null_tap().arm(48000, 2);
  ASSERT_TRUE(wait_for_frames(4800));
  EXPECT_LT(peak_of(null_tap().samples()), 1e-3f);
  null_tap().disarm();
}

}  // namespace
}  // namespace vornell::testing_editing
