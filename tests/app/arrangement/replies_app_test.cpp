// The timeline's reply handlers on the App: what each selects, caches and
// says on success and on failure.
#include <gtest/gtest.h>

#include "app/arrangement/replies.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using json = nlohmann::json;

class ReplyHandlers : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
};

TEST_F(ReplyHandlers, SelectionsAndNoticesOfEachReply) {
  App& app = *app_;
  on_split_reply(app, CommandResult(json::array({json{{"id", "clip_a"}}})));
  EXPECT_FALSE(app.selection.clip);  // one element selects nothing
  on_split_reply(app, CommandResult(json::array({json{{"id", "clip_a"}}, json{{"id", "clip_b"}}})));
  EXPECT_EQ(app.selection.clip, std::optional<std::string>("clip_b"));

  app.tab = 0;
  on_midi_clip_created(app, CommandResult(json::object()));
  EXPECT_EQ(app.tab, 0);
  EXPECT_EQ(app.selection.clip, std::optional<std::string>("clip_b"));
  on_midi_clip_created(app, CommandResult(json{{"id", "clip_m"}}));
  EXPECT_EQ(app.tab, 1);
  EXPECT_EQ(app.selection.clip, std::optional<std::string>("clip_m"));

  on_track_added(app, CommandResult(json{{"id", "trk_n"}}));
  EXPECT_EQ(app.selection.track, std::optional<std::string>("trk_n"));
  on_track_added(app, CommandResult(json::object()));
  EXPECT_FALSE(app.selection.track);

  app.notice.reset();
  app.arrange.takes_score_cache["clip_t"].waiting = true;
  app.arrange.takes_score_cache["clip_t"].phrases = json::array({1});
  on_takes_score_reply(app, "clip_t", CommandResult(fail("no takes")));
  EXPECT_FALSE(app.arrange.takes_score_cache["clip_t"].waiting);
  EXPECT_TRUE(app.arrange.takes_score_cache["clip_t"].phrases.empty());
  EXPECT_FALSE(app.notice);  // a failed score says nothing

  app.arrange.video_file_cache = "/films/cut.mp4";
  on_video_relinked(app, CommandResult(fail("no such file")));
  EXPECT_TRUE(app.arrange.video_file_cache);
  ASSERT_TRUE(app.notice);
  EXPECT_TRUE(app.notice->is_error);
  EXPECT_EQ(app.notice->text, "no such file");
  on_video_relinked(app, CommandResult(json::object()));
  EXPECT_FALSE(app.arrange.video_file_cache);
  EXPECT_EQ(app.notice->text, "Video found");
  EXPECT_FALSE(app.notice->is_error);

  on_clip_to_new_track(app, CommandResult(json{{"clip", "clip_c"}, {"name", "Vox copy"}}));
  EXPECT_EQ(app.selection.clip, std::optional<std::string>("clip_c"));
  EXPECT_EQ(app.notice->text, "New track Vox copy with the same effects and sends");
}

}  // namespace
}  // namespace vornell
