// The click bounce renders into memory whole: ranges beyond what a render may
// hold are refused before anything is allocated.
#include <gtest/gtest.h>

#include "engine/model/project.h"
#include "engine/tempo/timeline_commands.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(ClickBounceLimits, LongRangesAreRefusedBeforeRendering) {
  struct Case {
    const char* name;
    json args;
    double clip_end;  // 0: no clip
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"bar 20000", json{{"end", "bar 20000"}}, 0,
       "click_bounce renders at most 30 minutes at a time (39998.0 s asked) — bounce a shorter range with start "
       "and end"},
      {"bar 2000", json{{"end", "bar 2000"}}, 0,
       "click_bounce renders at most 30 minutes at a time (3998.0 s asked) — bounce a shorter range with start and "
       "end"},
      {"seconds far away", json{{"start", 10}, {"end", 1e12}}, 0,
       "click_bounce renders at most 30 minutes at a time (999999999990.0 s asked) — bounce a shorter range with "
       "start and end"},
      {"default range of a very long song", json::object(), 1e6,
       "click_bounce renders at most 30 minutes at a time (1000000.0 s asked) — bounce a shorter range with start "
       "and end"},
      {"thirty minutes exactly", json{{"start", 0}, {"end", 1800}}, 0, nullptr},
      {"a long song bounced in part", json{{"start", 60}, {"end", 120}}, 1e6, nullptr},
  };
  for (const Case& c : cases) {
    Project p;
    p.bpm = 120;
    p.loop_end = 0;
    ASSERT_TRUE(add_click_track(p, json::object()).ok());
    if (c.clip_end > 0) {
      Clip clip;
      clip.id = "clip_x";
      clip.length = c.clip_end;
      p.tracks[0].clips.push_back(clip);
    }
    Result<ClickBounceRange> r = click_bounce_range(p, c.args);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    }
  }
}

}  // namespace
}  // namespace vornell
