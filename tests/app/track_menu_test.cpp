// The rules of the track menus.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "app/app_actions.h"
#include "app_fixture.h"
#include "headless_gui.h"

namespace vornell {
namespace {

Project abc() {
  Project p;
  for (const char* id : {"A", "B", "C"}) {
    Track t = Track::create(TrackKind::audio, id, p.tracks.size());
    t.id = id;
    p.tracks.push_back(t);
  }
  return p;
}

TEST(TrackMenu, WhichTracksAMenuActsOn) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::optional<std::string> focused;
    V selection;
    std::string clicked;
    V want;
  } cases[] = {
      {"B of {A, B}", "A", {"B", "A"}, "B", {"A", "B"}},
      {"C outside {A, B}", "A", {"A", "B"}, "C", {"C"}},
      {"a selection of one", "A", {"A"}, "A", {"A"}},
      {"focus outside the selection", "C", {"A", "B"}, "A", {"A"}},
      {"no focus", std::nullopt, {"A", "B"}, "A", {"A"}},
      {"a gone id does not count", "A", {"A", "gone"}, "A", {"A"}},
  };
  Project p = abc();
  for (const Case& c : cases) EXPECT_EQ(selected_tracks(p, c.focused, c.selection, c.clicked), c.want) << c.what;
  EXPECT_EQ(delete_tracks_label(1), "Delete track        Delete");
  EXPECT_EQ(delete_tracks_label(3), "Delete 3 tracks        Delete");
  Track t = Track::create(TrackKind::instrument, "Keys", 0);
  EXPECT_EQ(midi_input_menu_title(t), "MIDI input: all");
  EXPECT_EQ(midi_channel_menu_title(t), "MIDI channel: all");
  t.midi_in = "Keystation";
  t.midi_ch = 10;
  EXPECT_EQ(midi_input_menu_title(t), "MIDI input: Keystation");
  EXPECT_EQ(midi_channel_menu_title(t), "MIDI channel: 10");
}

class HeaderInserts : public testing_support::AppFixture {};

TEST_F(HeaderInserts, TogglingDropsADragAndMarksTheLayout) {
  app_->header_insert_drag = "fx_1";
  app_->frame_time = 3.5;
  app_->toggle_header_inserts();
  EXPECT_TRUE(app_->ui.header_inserts_hidden);
  EXPECT_FALSE(app_->header_insert_drag);
  EXPECT_EQ(app_->notice->text, "Inserts hidden from the track headers.");
  EXPECT_FALSE(app_->notice->is_error);
  EXPECT_TRUE(app_->ui.layout_dirty);
  EXPECT_EQ(app_->ui.layout_dirty_since, 3.5);
  ASSERT_TRUE(run_app_action(*app_, "track_inserts"));
  EXPECT_FALSE(app_->ui.header_inserts_hidden);
  EXPECT_EQ(app_->notice->text, "Inserts shown in the track headers.");
}

}  // namespace
}  // namespace vornell
