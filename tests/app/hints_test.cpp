// The hint card for each state, in its order of precedence, and the rows of
// the new-track menu.
#include <gtest/gtest.h>

#include "app/hints.h"
#include "app/instrument_slot.h"
#include "app/snapshot_lookups.h"
#include "app_fixture.h"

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

class Hints : public testing_support::AppFixture {};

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

namespace vornell {
namespace {

TEST(InstrumentSlot, LookFollowsSizeAndState) {
  struct Case {
    ScreenRect r;
    SlotState s;
    float right;
    bool open_button;
    std::string label;
    float points;
    bool ring;
  } cases[] = {
      // Narrow: no open button, the main area reaches the edge.
      {{0, 0, 80, 20}, {true, "Soft Keys"}, 80, false, "Soft Keys", 11, false},
      // Wide without an instrument keeps the right strip empty.
      {{0, 0, 200, 20}, {}, 180, false, "No instrument", 11, false},
      // Low slots use the smaller text.
      {{0, 0, 200, 17}, {true, "Soft Keys"}, 180, true, "Soft Keys", 10.5f, false},
      // Off and stopped: dark dot with a ring, red label.
      {{0, 0, 200, 24}, {true, "Synth", true, true, true}, 180, true, "Synth (stopped)", 11, true},
  };
  for (const Case& c : cases) {
    SlotLook l = instrument_slot_look(c.r, c.s);
    EXPECT_FLOAT_EQ(l.right, c.right) << c.label;
    EXPECT_EQ(l.open_button, c.open_button) << c.label;
    EXPECT_EQ(l.label, c.label);
    EXPECT_FLOAT_EQ(l.label_points, c.points) << c.label;
    EXPECT_EQ(l.ring, c.ring) << c.label;
  }
  SlotLook off_stopped = instrument_slot_look({0, 0, 200, 24}, {true, "Synth", true, true, true});
  EXPECT_EQ(off_stopped.dot, rgb(10, 11, 12));
  EXPECT_EQ(off_stopped.label_color, rgb(224, 106, 94));
  EXPECT_EQ(instrument_slot_look({0, 0, 200, 24}, {true, "Synth", false, true}).dot, rgb(79, 179, 200));
  EXPECT_EQ(instrument_slot_look({0, 0, 200, 24}, {true, "Synth"}).dot, rgb(88, 185, 138));
}

TEST_F(Hints, ClickingTheSlotOpensThePickerAndClickingAgainClosesIt) {
  std::string keys = run("track_add", {{"kind", "instrument"}, {"name", "Keys"}})["id"];
  frame();
  const Track track = *app_->snapshot()->find_track(keys);
  const ScreenRect slot{100, 100, 300, 122};
  auto draw = [&](bool down) {
    g_.begin();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(150, 110);
    io.MouseDown[0] = down;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_instrument_slot(*app_, slot, track, "hdr");
    ImGui::End();
    g_.end();
  };
  auto click = [&] {
    draw(false);
    draw(true);
    draw(false);
  };
  click();
  ASSERT_TRUE(app_->acts.picker);
  EXPECT_EQ(app_->acts.picker->target, keys);
  EXPECT_FALSE(app_->acts.picker->effects);
  EXPECT_EQ(app_->acts.picker->anchor, slot);
  EXPECT_EQ(app_->selection.track, keys);
  // Later than a double click.
  for (int i = 0; i < 40; ++i) draw(false);
  click();
  EXPECT_FALSE(app_->acts.picker);
}

}  // namespace
}  // namespace vornell
