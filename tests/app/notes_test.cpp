// Notices, command-outcome notes, snapshot lookups and the command path of
// the App on a real engine, inside a headless toolkit context.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/notices.h"
#include "app/snapshot_lookups.h"
#include "engine/commands/transaction.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;

class AppHelpers : public testing_support::AppFixture {
 protected:
  void TearDown() override {
    set_error_report_sink(nullptr);
    AppFixture::TearDown();
  }
  static CommandResult ok(json v) { return CommandResult(std::move(v)); }
  static CommandResult err(std::string s) { return CommandResult(fail(std::move(s))); }
};

TEST_F(AppHelpers, NotesTurnResultsIntoNoticesAndSelections) {
  App& app = *app_;
  struct Case {
    const char* what;
    AppReplyCallback note;
    CommandResult result;
    const char* notice;  // null: no notice
    bool is_error;
    std::optional<std::string> track;  // selection.track afterwards
    bool scrolled;
  } cases[] = {
      {"audio track", note_track_created("audio"), ok({{"id", "trk_a"}, {"name", "Audio 1"}, {"input", {2, 3}}}),
       "Audio 1 is armed on input 3. Press R to record.", false, "trk_a", true},
      {"audio track without input", note_track_created("audio"), ok({{"id", "trk_b"}}),
       "Audio is armed on input 1. Press R to record.", false, "trk_b", true},
      {"instrument", note_track_created("instrument"), ok({{"id", "trk_c"}, {"name", "Keys"}}),
       "Keys is ready: double-click its lane for a clip, or record with R.", false, "trk_c", true},
      {"bus keeps the notice", note_track_created("bus"), ok({{"id", "trk_d"}}), nullptr, false, "trk_d", true},
      {"track refused", note_track_created("audio"), err("no free input"), "no free input", true, "trk_keep", false},
      {"one track deleted", note_tracks_deleted(1), ok(json::object()),
       "Deleted 1 track  \xC2\xB7  Undo (Ctrl+Z)", false, "trk_keep", false},
      {"three tracks deleted", note_tracks_deleted(3), ok(json::object()),
       "Deleted 3 tracks  \xC2\xB7  Undo (Ctrl+Z)", false, "trk_keep", false},
      {"duplicate without a name", note_track_duplicated(), ok(json::object()),
       "Copy made, with all its inserts and settings. Ctrl+Z takes it back.", false, std::nullopt, false},
      {"click track", note_click_track_added(), ok({{"track", "trk_click"}}),
       "Click track added. It is heard but kept out of the mix; choose its output in its panel.", false, "trk_click",
       true},
      {"count-in of one bar", note_recording_started(), ok({{"count_in_bars", 1}, {"created_track", "trk_rec"}}),
       "Counting in 1 bar\xE2\x80\xA6 Space stops.", false, "trk_rec", true},
      {"count-in of two bars", note_recording_started(), ok({{"count_in_bars", 2}}),
       "Counting in 2 bars\xE2\x80\xA6 Space stops.", false, "trk_keep", false},
      {"no count-in", note_recording_started(), ok({{"count_in_bars", "two"}}), "Recording. Space stops.", false,
       "trk_keep", false},
      {"video", note_video_imported(),
       ok({{"name", "cut.mov"}, {"width", 1920}, {"height", 1080}, {"fps", 29.97}, {"duration", 83.46}}),
       "cut.mov: 1920\xC3\x97" "1080, 29.97 fps, 83.5 s", false, "trk_keep", false},
      {"video without fields", note_video_imported(), ok(json::object()), "video: null\xC3\x97null, null fps, 0.0 s",
       false, "trk_keep", false},
      {"video with a note", note_video_imported(), ok({{"note", "The audio could not be read."}}),
       "The audio could not be read.", true, "trk_keep", false},
      {"export", note_video_exported(), ok({{"path", "/home/u/Song/Song - with video.mp4"}}),
       "Wrote Song - with video.mp4", false, "trk_keep", false},
      {"export without a path", note_video_exported(), ok({{"path", 3}}), "Wrote ", false, "trk_keep", false},
      {"cuts", note_video_cuts(), ok({{"cuts", {1, 2, 3}}, {"added", 2}}), "3 picture cuts found, 2 new hit points",
       false, "trk_keep", false},
  };
  for (Case& c : cases) {
    app.selection.track = "trk_keep";
    app.scroll_y = 10;
    app.notice.reset();
    app.selected_track_ids = {"trk_x"};
    c.note(app, c.result);
    if (c.notice) {
      ASSERT_TRUE(app.notice) << c.what;
      EXPECT_EQ(app.notice->text, c.notice) << c.what;
      EXPECT_EQ(app.notice->is_error, c.is_error) << c.what;
    } else {
      EXPECT_FALSE(app.notice) << c.what;
    }
    EXPECT_EQ(app.selection.track, c.track) << c.what;
    EXPECT_EQ(app.scroll_y, c.scrolled ? FLT_MAX : 10.0f) << c.what;
  }
  // Deleting tracks clears the multi-selection and writes over the lanes.
  app.selected_track_ids = {"a", "b"};
  note_tracks_deleted(2)(app, ok(json::object()));
  EXPECT_TRUE(app.selected_track_ids.empty());
  ASSERT_TRUE(app.lane_message);
  EXPECT_EQ(app.lane_message->first, app.notice->text);

  // A drum track opens its starter clip in the step grid.
  app.tab = 0;
  app.lower_collapsed = true;
  app.drum_piano_roll = true;
  note_track_created("drums")(app, ok({{"id", "trk_dr"}, {"clip", "clip_beat"}}));
  EXPECT_EQ(app.selection.clip, "clip_beat");
  EXPECT_EQ(app.tab, 1);
  EXPECT_FALSE(app.lower_collapsed);
  EXPECT_FALSE(app.drum_piano_roll);
  EXPECT_EQ(app.notice->text, "Drum track ready: click steps in the grid, Space to hear it.");

  // The cut search ends on a failure too.
  app.finding_cuts = true;
  note_video_cuts()(app, err("no video"));
  EXPECT_FALSE(app.finding_cuts);
  EXPECT_TRUE(app.notice->is_error);
}

TEST_F(AppHelpers, ErrorNoticesAreReportedOnceAMinutePerText) {
  std::vector<std::string> reported;
  app_->show_notice("Not Found", true);  // nothing listens yet
  set_error_report_sink([&](const std::string& t) { reported.push_back(t); });
  app_->show_notice("Not Found", true);
  note_failure(*app_, CommandResult(fail("Not Found")));
  app_->show_notice("Another", true);
  app_->show_notice("Plain", false);
  note_failure(*app_, CommandResult(json::object()));
  EXPECT_EQ(reported, (std::vector<std::string>{"not found", "another"}));
  EXPECT_EQ(app_->notice->text, "Plain");
  EXPECT_EQ(platform_shortcut_string("Shift-Cmd-O, Cmd-Opt-K, Opt-Up, Cmd"), "Ctrl+Shift+O, Ctrl+Alt+K, Alt+Up, Ctrl");
}

TEST_F(AppHelpers, AClipDuplicateBatchEndsEvenWhenACopyFails) {
  json track = run("track_add", {{"kind", "instrument"}});
  std::string t = track["id"];
  std::string a = run("midi_clip_create", {{"track", t}, {"start", 0}, {"length", 2}})["id"];
  std::string b = run("midi_clip_create", {{"track", t}, {"start", 4}, {"length", 2}})["id"];
  frame();
  ClipBatch first = next_clip_batch(*app_);
  ClipBatch second = next_clip_batch(*app_);
  EXPECT_NE(first.gesture, second.gesture);
  for (const std::string& id : {a, std::string("clip_gone"), b})
    app_->send_command("clip_duplicate", {{"clip", id}, {"gesture", first.gesture}},
                       note_clip_duplicated(first.token, 3));
  settle();
  EXPECT_FALSE(app_->duplicated_clips);
  std::vector<std::string> selected = selected_clip_ids(*app_);
  ASSERT_EQ(selected.size(), 2u);
  // The copies were not in the snapshot when the last reply came; their
  // track is selected once the frame takes the snapshot that holds them.
  EXPECT_EQ(app_->selection.track, t);
  for (const std::string& id : selected) {
    EXPECT_NE(id, a);
    EXPECT_NE(id, b);
    EXPECT_TRUE(find_snapshot_clip(*app_, id));
  }
  EXPECT_EQ(app_->notice->text, "no clip 'clip_gone'");
  // Both copies were one step: one undo removes both.
  run("undo", json::object());
  frame();
  EXPECT_EQ(app_->snapshot()->tracks.front().clips.size(), 2u);

  // A reply of a newer batch starts afresh instead of joining an unfinished one.
  app_->duplicated_clips = DuplicateBatch{first.token, 5, 1, {"clip_old"}};
  note_clip_duplicated(second.token, 1)(*app_, ok({{"id", a}}));
  EXPECT_FALSE(app_->duplicated_clips);
  EXPECT_EQ(selected_clip_ids(*app_), std::vector<std::string>{a});
}

TEST_F(AppHelpers, SnapshotLookups) {
  App& app = *app_;
  EXPECT_FALSE(find_snapshot_clip(app, "clip_none"));
  std::string t1 = run("track_add", {{"kind", "instrument"}, {"name", "Keys"}})["id"];
  std::string t2 = run("track_add", {{"kind", "instrument"}, {"name", "Keys"}})["id"];
  std::string t3 = run("track_add", {{"kind", "audio"}, {"name", "Vox"}})["id"];
  std::string c1 = run("midi_clip_create", {{"track", t2}, {"start", 0}, {"length", 2}})["id"];
  std::string c2 = run("midi_clip_create", {{"track", t1}, {"start", 0}, {"length", 2}})["id"];
  {
    EngineLock guard = lock_project(*engine_);
    MidiMap m;
    m.cc = 21;
    m.ch = 2;
    m.track = t3;
    m.param = "volume";
    guard->project.midi_map.push_back(m);
    publish_state(*engine_, guard.state());
  }
  frame();
  EXPECT_FALSE(find_snapshot_clip(app, "clip_none"));
  auto found = find_snapshot_clip(app, c1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first->id, t2);

  // The clip selection as one list: the selected clip first even when gone,
  // then the extra clips still present, each once.
  app.selection.clip = "clip_gone";
  app.extra_selected_clips = {c1, "clip_also_gone", c1, c2};
  EXPECT_EQ(selected_clip_ids(app), (std::vector<std::string>{"clip_gone", c1, c2}));
  set_selected_clips(app, {c2, c1});
  EXPECT_EQ(app.selection.clip, c2);
  EXPECT_EQ(app.selection.track, t1);
  EXPECT_EQ(app.extra_selected_clips, std::vector<std::string>{c1});
  set_selected_clips(app, {});
  EXPECT_FALSE(app.selection.clip);
  EXPECT_TRUE(selected_clip_ids(app).empty());

  // A master device opens the inspector and keeps the selected track.
  app.inspector = false;
  select_device(app, "master", "fx_m");
  EXPECT_EQ(app.selection.device, std::make_pair(std::string("master"), std::string("fx_m")));
  EXPECT_TRUE(app.inspector);
  EXPECT_TRUE(app.inspector_overlay);
  EXPECT_EQ(app.selection.track, t1);
  select_device(app, t3, "fx_v");
  EXPECT_EQ(app.selection.track, t3);

  // Parameter values: pending, stored, catalogue default, 0.
  Plugin comp;
  comp.type = "compressor";
  comp.params["threshold_db"] = -24;
  app.pending_params["mix"] = {0.25, app.frame_time};
  EXPECT_EQ(param_value(app, comp, "mix"), 0.25);
  EXPECT_EQ(param_value(app, comp, "threshold_db"), -24);
  EXPECT_EQ(param_value(app, comp, "ratio"), 3.0);
  EXPECT_EQ(param_value(app, comp, "no_such"), 0.0);

  // MIDI learn by id, by the name of one track; a shared name finds nothing.
  MidiLearnState by_id = midi_learn_state(app, t3, std::nullopt, "volume");
  EXPECT_EQ(by_id.mapping, "CC 21 \xC2\xB7 ch 2");
  EXPECT_FALSE(by_id.learning);
  EXPECT_EQ(midi_learn_state(app, "Vox", std::nullopt, "volume").mapping, by_id.mapping);
  EXPECT_FALSE(midi_learn_state(app, t3, std::string("fx_v"), "volume").mapping);
  EXPECT_FALSE(midi_learn_state(app, t3, std::nullopt, "pan").mapping);
  app.midi_learn_target = MidiLearnTarget{t2, std::nullopt, "pan"};
  EXPECT_TRUE(midi_learn_state(app, t2, std::nullopt, "pan").learning);
  EXPECT_FALSE(midi_learn_state(app, t1, std::nullopt, "pan").learning);
  EXPECT_FALSE(midi_learn_state(app, "Keys", std::nullopt, "pan").learning);
}

TEST_F(AppHelpers, AThreadedCommandAnswersWhileASlowQueuedOneRuns) {
  // A long file at another rate: decoding and converting it keeps the
  // command thread busy (outside the engine lock) for a while.
  std::string wav = (dir_ / "long.wav").string();
  std::string make = "sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 90 sine 440";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::string> order;
  uint64_t slow = app_->send_command("clip_import", {{"path", wav}, {"start", 0.0}},
                                     [&](App&, CommandResult r) { order.push_back(r.ok() ? "import" : r.error()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto threaded = app_->link->send_command_threaded(
      "project_set", {{"name", "beside"}},
      [&](const CommandResult& r) { order.push_back(r.ok() ? "threaded" : r.error()); });
  ASSERT_TRUE(threaded);
  EXPECT_EQ(*threaded, 2u);
  app_->send_command_threaded("no_such_command", json::object(),
                              [&](App&, CommandResult r) { order.push_back(r.ok() ? "?" : r.error()); });
  EXPECT_EQ(slow, 1u);
  settle();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.back(), "import");
  EXPECT_NE(std::find(order.begin(), order.end(), "threaded"), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), "unknown command 'no_such_command'"), order.end());
  EXPECT_EQ(app_->snapshot()->name, "beside");
}

TEST_F(AppHelpers, ManyThreadedCommandsShareTheBoundedPool) {
  std::vector<uint64_t> answered;
  for (int i = 0; i < 40; ++i)
    app_->send_command_threaded("project_set", {{"bpm", 80 + i}},
                                [&answered, i](App&, CommandResult r) {
                                  EXPECT_TRUE(r.ok());
                                  answered.push_back(static_cast<uint64_t>(i));
                                });
  settle();
  std::sort(answered.begin(), answered.end());
  ASSERT_EQ(answered.size(), 40u);
  for (uint64_t i = 0; i < 40; ++i) EXPECT_EQ(answered[i], i);
  EXPECT_TRUE(app_->link->wait_workers(std::chrono::seconds(5)));
}

TEST(SnapshotSlot, TwoPublishesBetweenFramesLeaveTheSecondAndAskForAFrame) {
  SnapshotSlot slot;
  GuiContext gui;
  gui.begin_frame(0, 0, 100, 100);
  EXPECT_FALSE(gui.requested_within());
  Project p = Project::create("first", 48000);
  publish_snapshot(slot, p, [&] { gui.request_repaint(); });
  const Project* first = slot.snapshot->get();
  p.name = "second";
  publish_snapshot(slot, p, [&] { gui.request_repaint(); });
  // The first was never seen: it only lends its storage to the next publish.
  EXPECT_EQ(slot.spare.get(), first);
  ASSERT_TRUE(slot.snapshot);
  EXPECT_EQ((*slot.snapshot)->name, "second");
  ASSERT_TRUE(gui.requested_within());
  EXPECT_LT(*gui.requested_within(), 0.01);
}

TEST(SnapshotSlot, AShownSnapshotIsReusedOnlyOnceNobodyHoldsIt) {
  SnapshotSlot slot;
  Project p = Project::create("one", 48000);
  publish_snapshot(slot, p, nullptr);
  EngineSnapshot shown = std::move(*slot.snapshot);
  slot.snapshot.reset();
  EngineSnapshot kept_by_a_panel = shown;
  recycle_snapshot(slot, std::move(shown));
  EXPECT_FALSE(slot.spare);
  p.name = "two";
  publish_snapshot(slot, p, nullptr);
  EXPECT_EQ(kept_by_a_panel->name, "one");
  const Project* storage = kept_by_a_panel.get();
  recycle_snapshot(slot, std::move(kept_by_a_panel));
  ASSERT_TRUE(slot.spare);
  p.name = "three";
  publish_snapshot(slot, p, nullptr);
  EXPECT_EQ(slot.snapshot->get(), storage);
  // "two" was replaced unseen and is the next spare.
  ASSERT_TRUE(slot.spare);
  EXPECT_EQ(slot.spare->name, "two");
  EXPECT_EQ((*slot.snapshot)->name, "three");
}

}  // namespace
}  // namespace vornell
