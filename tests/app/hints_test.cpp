// The hint card for each state, in its order of precedence, and the rows of
// the new-track menu.
#include <gtest/gtest.h>

#include "app/hints.h"
#include "app/snapshot_lookups.h"
#include "app_on_engine.h"

namespace vornell {
namespace {

using nlohmann::json;

Track audio_on(std::vector<uint64_t> inputs, TrackKind kind = TrackKind::audio) {
  Track t = Track::create(kind, "T", 0);
  t.input = std::move(inputs);
  return t;
}

TEST(NewTrackMenu, TheAudioRowNamesTheFirstFreeInput) {
  struct Case {
    std::vector<Track> tracks;
    std::string subtitle;
  } cases[] = {
      {{}, "Armed on input 1, ready to record"},
      {{audio_on({0, 1}), audio_on({3})}, "Armed on input 3, ready to record"},
      {{audio_on({0, 1}, TrackKind::instrument), audio_on({0}, TrackKind::bus)}, "Armed on input 1, ready to record"},
      {{audio_on([] {
         std::vector<uint64_t> all;
         for (uint64_t i = 0; i < 64; ++i) all.push_back(i);
         return all;
       }())},
       "Armed on input 1, ready to record"},
  };
  for (const Case& c : cases) {
    Project p = Project::create("Song", 48000);
    p.tracks = c.tracks;
    EXPECT_EQ(new_track_rows(p).front().subtitle, c.subtitle);
  }
  std::vector<NewTrackRow> rows = new_track_rows(Project::create("Song", 48000));
  ASSERT_EQ(rows.size(), 7u);
  const char* labels[] = {"Audio Track", "Instrument Track", "Drum Track", "Bus", "Click Track", "Record Now",
                          "From the Sound Browser\u2026"};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].label, labels[i]);
  EXPECT_EQ(rows[0].keycaps, (std::vector<std::string>{"Ctrl", "T"}));
  EXPECT_EQ(rows[1].keycaps, (std::vector<std::string>{"Ctrl", "Shift", "T"}));
  EXPECT_TRUE(rows[4].keycaps.empty());
  EXPECT_TRUE(rows[5].separator_before);
  EXPECT_EQ(rows[6].keycaps, (std::vector<std::string>{"B"}));
  EXPECT_TRUE(rows[6].action.empty());
}

class Hints : public testing_support::AppOnEngine {};

TEST_F(Hints, EachStateGetsItsCardInOrder) {
  frame();
  HintCard empty = context_hints(*app_);
  EXPECT_EQ(empty.title, "New song");
  ASSERT_EQ(empty.rows.size(), 5u);
  EXPECT_EQ(empty.rows[0], (HintRow{{"Ctrl", "R"}, "record"}));

  std::string drums = run("track_add", {{"kind", "instrument"}, {"name", "Drums"}})["id"];
  std::string a = run("track_add", {{"kind", "audio"}, {"name", "A track with a long name here"}})["id"];
  std::string b = run("track_add", {{"kind", "audio"}, {"name", "B"}})["id"];
  std::string beat = run("midi_clip_create", {{"track", drums}, {"start", 0}, {"length", 2}})["id"];
  {
    EngineLock guard = lock_project(*engine_);
    Plugin kit;
    kit.id = "fx_kit";
    kit.type = "drums";
    guard->project.find_track(drums)->instrument = kit;
    publish_state(*engine_, guard.state());
  }
  frame();

  app_->selection = {};
  HintCard none = context_hints(*app_);
  EXPECT_EQ(none.title, "");
  ASSERT_EQ(none.rows.size(), 4u);
  EXPECT_EQ(none.rows[3], (HintRow{{"?"}, "all shortcuts"}));

  app_->selection.track = a;
  EXPECT_EQ(context_hints(*app_).title, "A track with a lon");  // 18 characters

  app_->selected_track_ids = {a, b, drums};
  EXPECT_EQ(context_hints(*app_).title, "3 tracks");
  app_->selected_track_ids = {a, "trk_gone"};
  EXPECT_EQ(context_hints(*app_).title, "A track with a lon");

  // A MIDI clip on a drum track: the step grid while the editor shows it,
  // the clip card when the dock is folded.
  app_->selection.track = drums;
  app_->selection.clip = beat;
  app_->tab = 1;
  EXPECT_EQ(context_hints(*app_).title, "Step grid");
  app_->drum_piano_roll = true;
  EXPECT_EQ(context_hints(*app_).title, "Piano roll");
  app_->lower_collapsed = true;
  HintCard clip = context_hints(*app_);
  EXPECT_EQ(clip.rows.size(), 8u);
  EXPECT_EQ(clip.rows[0], (HintRow{{"Ctrl", "E"}, "split"}));

  app_->acts.cut_tool_active = true;
  EXPECT_EQ(context_hints(*app_).title, "Cut tool");
  app_->acts.dragged_sound = SoundItem{};
  EXPECT_EQ(context_hints(*app_).title, "Drop");
  app_->status.recording = true;
  EXPECT_EQ(context_hints(*app_).title, "Recording");
  app_->status.count_in = true;
  HintCard counting = context_hints(*app_);
  EXPECT_EQ(counting.title, "Counting in");
  EXPECT_EQ(counting.rows, (std::vector<HintRow>{{{"Space"}, "cancel"}}));
}

}  // namespace
}  // namespace vornell
