// Files dropped onto the window: kept until a view takes them, then imported
// in the order the window system gave them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "engine/assets/wav_writer.h"
#include "app_fixture.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

class Drop : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
  }
  std::string wav(const std::string& name, size_t frames) {
    fs::path p = dir_ / name;
    EXPECT_TRUE(write_wav_file(p, std::vector<std::vector<float>>{std::vector<float>(frames, 0.25f)}, 48000, 16).ok());
    return p.string();
  }
};

TEST_F(Drop, AWaitingDropIsKeptReplacedAndLeftAloneByEmptyFrames) {
  // While the Projects page is open no view takes the paths.
  app_->ui.projects_menu_open = true;
  g_.gui->input().drop_event({"/a.wav", "", "/b.wav"});
  frame();
  ASSERT_TRUE(app_->dropped_files);
  EXPECT_EQ(*app_->dropped_files, (std::vector<std::string>{"/a.wav", "/b.wav"}));
  const double first = app_->dropped_files_at;
  EXPECT_DOUBLE_EQ(first, g_.time());
  frame();
  EXPECT_EQ(app_->dropped_files->size(), 2u);
  EXPECT_DOUBLE_EQ(app_->dropped_files_at, first);
  g_.gui->input().drop_event({"/c.wav"});
  frame();
  EXPECT_EQ(*app_->dropped_files, (std::vector<std::string>{"/c.wav"}));
  EXPECT_GT(app_->dropped_files_at, first);
}

TEST_F(Drop, ThreeWavFilesBecomeThreeTracksInDropOrder) {
  std::vector<std::string> files = {wav("Kick.wav", 4800), wav("Snare.wav", 9600), wav("Hat.wav", 2400)};
  g_.gui->input().drop_event(files);
  frame();
  // The arrangement takes them; with the pointer off the window it waits
  // a moment for the pointer before placing them at the start.
  for (int i = 0; i < 2000 && (app_->link->pending_count() > 0 || app_->snapshot()->tracks.size() < 3); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Project& p = *app_->snapshot();
  ASSERT_EQ(p.tracks.size(), 3u);
  const char* names[] = {"Kick", "Snare", "Hat"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.tracks[i].name, names[i]);
    ASSERT_EQ(p.tracks[i].clips.size(), 1u);
    EXPECT_DOUBLE_EQ(p.tracks[i].clips[0].start, 0.0);
  }
  EXPECT_EQ(app_->notice.has_value() && app_->notice->is_error, false);
}

}  // namespace
}  // namespace vornell
