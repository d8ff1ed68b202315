#include <cmath>

#include "editing_fixture.h"
#include "engine/assets/wav_writer.h"
#include "engine/editing/crossfade.h"

namespace vornell::testing_editing {
namespace {

class CrossfadeTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    for (const char* name : {"a.wav", "b.wav"}) {
      std::vector<std::vector<float>> ch(1, std::vector<float>(4 * 48000, 0.25f));
      ASSERT_TRUE(write_wav_file(dir() / name, ch, 48000, 16).ok());
    }
    ok("track_add", {{"name", "Edit"}});
  }
  // A clip of a file placed and trimmed: start, length and offset in seconds.
  std::string place(const char* file, double start, double length, double offset) {
    std::string id = ok("clip_import", {{"path", (dir() / file).string()}, {"track", "Edit"}})["id"];
    ok("clip_set", {{"clip", id}, {"offset", offset}, {"length", length}});
    ok("clip_move", {{"clip", id}, {"start", start}});
    return id;
  }
  const Clip& clip(const Project& p, const std::string& id) {
    for (const Clip& c : p.tracks[0].clips)
      if (c.id == id) return c;
    throw std::runtime_error("no clip");
  }
};

TEST_F(CrossfadeTest, OverlapIsCrossfadedInPlace) {
  std::string l = place("a.wav", 0, 2, 0);
  std::string r = place("b.wav", 1.8, 2, 0);
  json x = ok("clip_crossfade", {{"clip", r}});
  EXPECT_EQ(x["left"], l);
  EXPECT_NEAR(x["start"].get<double>(), 1.8, 1e-12);
  EXPECT_NEAR(x["end"].get<double>(), 2.0, 1e-12);
  EXPECT_EQ(x["shape"], "equal_power");  // two recordings
  Project p = project();
  EXPECT_NEAR(clip(p, l).start + clip(p, l).length, 2.0, 1e-12);
  EXPECT_NEAR(clip(p, r).start, 1.8, 1e-12);
  EXPECT_TRUE(clip(p, l).fade_out_power);
}

TEST_F(CrossfadeTest, NoAudioPastTheJoinGivesAButtJoin) {
  std::string l = place("a.wav", 0, 4, 0);
  std::string r = place("b.wav", 4, 2, 0);
  json x = ok("clip_crossfade", {{"clip", l}});
  EXPECT_EQ(x["shape"], "butt");
  EXPECT_NEAR(x["length"].get<double>(), 0.015, 1e-12);
  EXPECT_EQ(x["note"], "neither clip has audio past the join, so each fades to silence there");
  Project p = project();
  EXPECT_NEAR(clip(p, l).fade_out, 0.0075, 1e-12);
  EXPECT_NEAR(clip(p, r).fade_in, 0.0075, 1e-12);
  EXPECT_DOUBLE_EQ(clip(p, r).start, 4.0);
  EXPECT_DOUBLE_EQ(clip(p, l).length, 4.0);
}

TEST_F(CrossfadeTest, LengthIsCappedByTheShorterClip) {
  std::string l = place("a.wav", 0, 1, 0);
  place("b.wav", 1, 3, 0);
  json x = ok("clip_crossfade", {{"clip", l}, {"length", 5}});
  EXPECT_NEAR(x["length"].get<double>(), 0.9, 1e-9);
}

TEST_F(CrossfadeTest, NeighbourPrefersTheClipThatContinuesTheRecording) {
  std::string a = place("a.wav", 0, 1, 0);
  std::string b = place("a.wav", 1, 1, 1);
  std::string c = place("a.wav", 2, 1, 2);
  Project p = project();
  EXPECT_EQ(find_crossfade_neighbour(p.tracks[0], clip(p, b))->id, c);
  ok("clip_delete", {{"clip", c}});
  std::string other = place("b.wav", 2, 1, 2);
  p = project();
  EXPECT_EQ(find_crossfade_neighbour(p.tracks[0], clip(p, b))->id, a);
  (void)other;
  EXPECT_EQ(error("clip_crossfade", {{"clip", a}, {"with", a}}), "crossfade two different audio clips");
  std::string inside = place("b.wav", 0.2, 0.5, 0);
  EXPECT_EQ(error("clip_crossfade", {{"clip", a}, {"with", inside}}), "one clip lies inside the other; nothing to crossfade");
}

}  // namespace
}  // namespace vornell::testing_editing
