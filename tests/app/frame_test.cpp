// The frame's plain functions, and App on a real engine inside a headless
// toolkit context.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/frame_status.h"
#include "engine/commands/transaction.h"
#include "app_on_engine.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::HeadlessGui;

TEST(Status, MissingOrWrongKeysGiveDefaults) {
  PolledStatus s = read_status(json{{"playing", true},  {"position", 12.5}, {"cpu", 0.25},
                                    {"undo_depth", 4},  {"preview", {1.0, 3.0}}, {"recording", "yes"}});
  EXPECT_TRUE(s.playing);
  EXPECT_FALSE(s.recording);
  EXPECT_DOUBLE_EQ(s.position, 12.5);
  EXPECT_FLOAT_EQ(s.cpu, 0.25f);
  EXPECT_EQ(s.undo_depth, 4u);
  ASSERT_TRUE(s.preview);
  EXPECT_EQ(*s.preview, std::make_pair(1.0, 3.0));
  for (const json& undo : {json(-1), json(2.5), json("3")}) EXPECT_EQ(read_status(json{{"undo_depth", undo}}).undo_depth, 0u);
  EXPECT_FALSE(read_status(json{{"preview", {1.0}}}).preview);
  EXPECT_FALSE(read_status(json{{"preview", nullptr}}).preview);
  EXPECT_FALSE(read_status(json::array()).playing);
}

TEST(LevelMeters, BarsFallAt26DbPerSecondWithTheFrameIntervalCapped) {
  LevelMeters meters;
  update_level_meter(0.016f, 1.0, meters, "master", json{-10.0, -20.0});
  EXPECT_FLOAT_EQ(meters["master"].level_l, -10.0f);
  EXPECT_FLOAT_EQ(meters["master"].level_r, -20.0f);
  // A half-second frame moves the bars as if it were 0.1 s.
  update_level_meter(meter_frame_dt(0.5), 1.5, meters, "master", json{-120.0, nullptr});
  EXPECT_NEAR(meters["master"].level_l, -12.6f, 1e-4);
  EXPECT_NEAR(meters["master"].level_r, -22.6f, 1e-4);
  EXPECT_FLOAT_EQ(meter_frame_dt(std::nan("")), 0.1f);
  // A new key starts at -120 and a malformed pair counts as silence.
  update_level_meter(0.1f, 2.0, meters, "trk_a", json("loud"));
  EXPECT_FLOAT_EQ(meters["trk_a"].level_l, -120.0f);
  EXPECT_FLOAT_EQ(meters["trk_a"].peak_r, -120.0f);
}

TEST(LevelMeters, PeaksHoldFor1Point6SecondsThenFallAt40DbPerSecond) {
  LevelMeters meters;
  update_level_meter(0.1f, 10.0, meters, "m", json{-6.0, -6.0});
  double t = 10.0;
  for (int i = 0; i < 16; ++i) {
    t += 0.1;
    update_level_meter(0.1f, t, meters, "m", json{-120.0, -120.0});
  }
  EXPECT_FLOAT_EQ(meters["m"].peak_l, -6.0f);  // 1.6 s: still held
  t += 0.1;
  update_level_meter(0.1f, t, meters, "m", json{-120.0, -120.0});
  EXPECT_NEAR(meters["m"].peak_l, -10.0f, 1e-4);
  // Reaching the peak again holds it anew.
  update_level_meter(0.1f, t + 0.1, meters, "m", json{-3.0, -50.0});
  EXPECT_FLOAT_EQ(meters["m"].peak_l, -3.0f);
  EXPECT_DOUBLE_EQ(meters["m"].peak_time_l, t + 0.1);
}

TEST(Pacing, AnythingMovingKeeps16MillisecondsElse250) {
  EXPECT_DOUBLE_EQ(frame_pacing_seconds(MotionState{}), 0.25);
  for (int i = 0; i < 7; ++i) {
    MotionState m;
    bool* flags[] = {&m.playing, &m.recording, &m.count_in, &m.preview, &m.meters_moving, &m.assistant_busy,
                     &m.replies_awaited};
    *flags[i] = true;
    EXPECT_DOUBLE_EQ(frame_pacing_seconds(m), 0.016) << i;
  }
  LevelMeters meters;
  meters["a"].peak_r = -59.9f;
  EXPECT_TRUE(meters_moving(meters));
  meters["a"].peak_r = -60.0f;
  EXPECT_FALSE(meters_moving(meters));
}

Project two_track_project() {
  Project p;
  Track a = Track::create(TrackKind::audio, "A", 0);
  a.id = "trk_a";
  Clip c;
  c.id = "clip_1";
  a.clips.push_back(c);
  Plugin eq;
  eq.id = "fx_eq";
  a.chain.push_back(eq);
  Track b = Track::create(TrackKind::instrument, "B", 1);
  b.id = "trk_b";
  Plugin synth;
  synth.id = "fx_synth";
  b.instrument = synth;
  p.tracks = {a, b};
  Plugin limiter;
  limiter.id = "fx_lim";
  p.master.chain.push_back(limiter);
  return p;
}

TEST(Selection, EachPartIsRepairedOnItsOwn) {
  Project p = two_track_project();
  struct Case {
    Selection before;
    Selection after;
  } cases[] = {
      {{"trk_b", "clip_1", std::pair{"trk_b", "fx_synth"}}, {"trk_b", "clip_1", std::pair{"trk_b", "fx_synth"}}},
      {{"trk_gone", "clip_gone", std::pair{"master", "fx_lim"}}, {"trk_a", std::nullopt, std::pair{"master", "fx_lim"}}},
      {{std::nullopt, std::nullopt, std::pair{"trk_a", "fx_synth"}}, {}},
      {{"trk_a", std::nullopt, std::pair{"trk_gone", "fx_eq"}}, {"trk_a", std::nullopt, std::nullopt}},
  };
  for (Case& c : cases) {
    check_selection(c.before, p, 0.0);
    EXPECT_EQ(c.before, c.after);
  }
  Selection last{"trk_a", std::nullopt, std::nullopt};
  check_selection(last, Project{}, 0.0);
  EXPECT_EQ(last.track, std::nullopt);
}

TEST(Bench, SummaryUsesIndexedPercentiles) {
  std::vector<float> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(static_cast<float>(i));
  EXPECT_EQ(bench_summary(samples, 7, 12),
            "bench: 100 frames  mean 50.50 ms  median 51.00 ms  p95 96.00 ms  p99 100.00 ms  max 100.00 ms  (7 tracks, "
            "12 clips)");
  EXPECT_EQ(bench_summary(std::vector<float>(30, 2.0f), 0, 0),
            "bench: 30 frames  mean 2.00 ms  median 2.00 ms  p95 2.00 ms  p99 2.00 ms  max 2.00 ms  (0 tracks, 0 clips)");
}

TEST(Watchdog, LimitFollowsTheKindOfCapture) {
  LaunchOptions shot;
  shot.screenshot = "a.png";
  EXPECT_EQ(capture_watchdog_seconds(shot, "5"), 75u);
  LaunchOptions bench;
  bench.bench = 10;
  EXPECT_EQ(capture_watchdog_seconds(bench, nullptr), 150u);
  LaunchOptions ask = shot;
  ask.ask = "make it louder";
  EXPECT_EQ(capture_watchdog_seconds(ask, nullptr), 300u);
  EXPECT_EQ(capture_watchdog_seconds(ask, "45"), 45u);
  EXPECT_EQ(capture_watchdog_seconds(ask, "+2"), 2u);
  EXPECT_EQ(capture_watchdog_seconds(ask, "soon"), 300u);
  EXPECT_EQ(capture_watchdog_seconds(ask, "-3"), 300u);
}

class AppFrame : public testing_support::AppOnEngine {
 protected:
  // A frame, timed: on a busy machine a frame can take longer than the
  // tolerance of the pacing checks.
  void frame(double dt = 1.0 / 60.0) {
    const auto t0 = std::chrono::steady_clock::now();
    AppOnEngine::frame(dt);
    last_frame_s_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // The next frame's delay as asked at the end of the last frame.
  double pacing() const { return *g_.gui->requested_within() - last_frame_s_; }
  double last_frame_s_ = 0;
  // Waits (bounded) until `n` replies sit in the channel, undrained.
  void wait_for_replies(size_t n) {
    for (int i = 0; i < 5000 && app_->link->replies_waiting() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(app_->link->replies_waiting(), n);
  }
};

TEST_F(AppFrame, StartValuesComeFromTheCommandLine) {
  struct Case {
    std::optional<float> track_h, lower;
    bool no_inspector, no_assistant;
    float want_track_h, want_lower_h;
    bool want_collapsed;
  } cases[] = {
      {std::nullopt, std::nullopt, false, false, 68, 376, false},
      {10.0f, 0.0f, true, true, 30, 376, true},
      {500.0f, 250.0f, false, false, 160, 250, false},
      {std::nanf(""), -5.0f, false, false, 68, 376, false},
  };
  for (const Case& c : cases) {
    LaunchOptions o;
    o.track_h = c.track_h;
    o.lower = c.lower;
    o.no_inspector = c.no_inspector;
    o.no_assistant = c.no_assistant;
    auto app = App::create(engine_, g_.gui, o, DemoIds{});
    EXPECT_EQ(app->track_h, c.want_track_h);
    EXPECT_EQ(app->lower_h, c.want_lower_h);
    EXPECT_EQ(app->lower_collapsed, c.want_collapsed);
    EXPECT_EQ(app->inspector, !c.no_inspector);
    EXPECT_EQ(app->assistant, !c.no_assistant);
    EXPECT_EQ(app->capture_phase, App::CapturePhase::done);
    EXPECT_FALSE(app->fit_pending);
  }
  app_->keys_overlay = true;
  app_->open_command_palette("");
  app_->palette_index = 3;
  app_->open_command_palette("");
  EXPECT_TRUE(app_->palette_open);
  EXPECT_EQ(app_->palette_query, "");
  EXPECT_EQ(app_->palette_index, 0u);
  EXPECT_TRUE(app_->palette_focus);
  EXPECT_FALSE(app_->keys_overlay);
}

TEST_F(AppFrame, TwoHundredCommandsReplyInOrder) {
  std::vector<uint64_t> ids, replied;
  for (int i = 1; i <= 200; ++i) {
    ids.push_back(app_->send_command("project_set", {{"bpm", 60 + i}}, [&replied, i](App&, CommandResult r) {
      EXPECT_TRUE(r.ok());
      replied.push_back(static_cast<uint64_t>(i));
    }));
  }
  for (uint64_t i = 0; i < 200; ++i) ASSERT_EQ(ids[i], i + 1);
  wait_for_replies(200);
  frame();
  ASSERT_EQ(replied.size(), 200u);
  for (uint64_t i = 0; i < 200; ++i) EXPECT_EQ(replied[i], i + 1);
  EXPECT_EQ(app_->snapshot()->bpm, 260);
  EXPECT_EQ(app_->link->pending_count(), 0u);
}

TEST_F(AppFrame, AnUnknownCommandReachesItsCallbackAsAnErrorNotice) {
  app_->send_command("no_such_command", json::object());
  app_->send_command("project_set", {{"name", "fine"}});
  wait_for_replies(2);
  frame();
  ASSERT_TRUE(app_->notice);
  EXPECT_TRUE(app_->notice->is_error);
  EXPECT_EQ(app_->notice->text, "unknown command 'no_such_command'");
  EXPECT_DOUBLE_EQ(app_->notice->shown_at, g_.time());
}

TEST_F(AppFrame, RepliesAreDrainedBeforeTheNewestSnapshotIsTaken) {
  frame();
  uint64_t generation = app_->snapshot_generation();
  std::string seen_in_callback;
  app_->send_command("project_set", {{"name", "After"}},
                     [&](App& app, CommandResult) { seen_in_callback = app.snapshot()->name; });
  wait_for_replies(1);
  frame();
  EXPECT_EQ(seen_in_callback, "Untitled");  // the callback still sees the previous frame's project
  EXPECT_EQ(app_->snapshot()->name, "After");
  EXPECT_EQ(app_->snapshot_generation(), generation + 1);
  // Two edits between frames: one new snapshot, the newer one.
  (void)execute_command(*engine_, "project_set", {{"name", "One"}});
  (void)execute_command(*engine_, "project_set", {{"name", "Two"}});
  frame();
  EXPECT_EQ(app_->snapshot()->name, "Two");
  EXPECT_EQ(app_->snapshot_generation(), generation + 2);
}

TEST_F(AppFrame, LevelMetersFromThePolledStatusDriveThePacing) {
  json level = json{-20.0, -24.0};
  app_->status_source = [&] { return json{{"master", level}, {"tracks", {{"trk_x", {-130.0, -130.0}}}}}; };
  frame(0.1);
  EXPECT_FLOAT_EQ(app_->level_meters["master"].level_l, -20.0f);
  EXPECT_TRUE(app_->level_meters.count("trk_x"));
  ASSERT_TRUE(g_.gui->requested_within());
  EXPECT_NEAR(pacing(), 0.016, 0.005);
  level = json{-120.0, -120.0};
  for (int i = 0; i < 10; ++i) frame(0.1);
  EXPECT_NEAR(pacing(), 0.016, 0.005);  // the peak is still held
  for (int i = 0; i < 20; ++i) frame(0.1);
  EXPECT_FALSE(meters_moving(app_->level_meters));
  EXPECT_NEAR(pacing(), 0.25, 0.005);
  // The real engine's status, silent on the null driver, keeps the window idle.
  app_->status_source = [e = engine_] { return engine_status(*e); };
  for (int i = 0; i < 3; ++i) frame(0.1);
  EXPECT_NEAR(pacing(), 0.25, 0.005);
}

TEST_F(AppFrame, AwaitedRepliesKeepFramesComing) {
  frame();
  EXPECT_NEAR(pacing(), 0.25, 0.005);
  // The command thread is busy with many edits; the first frame finds most unanswered.
  for (int i = 0; i < 50; ++i) app_->send_command("project_set", {{"bpm", 70 + i}});
  frame();
  // Busy pacing, or sooner: a reply arriving since the frame began asks for
  // a frame at once.
  if (app_->link->pending_count() > 0) {
    EXPECT_LE(pacing(), 0.016 + 0.005);
  }
  wait_for_replies(app_->link->pending_count());
  frame();
  EXPECT_EQ(app_->link->pending_count(), 0u);
  EXPECT_NEAR(pacing(), 0.25, 0.005);
}

TEST_F(AppFrame, TheMenuBarIsDrawnAndCtrlZUndoes) {
  frame();
  EXPECT_GT(app_->menu_bar_height, 10.0f);
  (void)execute_command(*engine_, "project_set", {{"name", "Edited"}});
  frame();
  EXPECT_EQ(app_->snapshot()->name, "Edited");
  g_.tap(GLFW_KEY_Z, GLFW_MOD_CONTROL);
  g_.release_modifiers();
  frame();  // the accelerator sends undo
  wait_for_replies(1);
  frame();
  EXPECT_EQ(app_->snapshot()->name, "Untitled");
  g_.tap(GLFW_KEY_Q, GLFW_MOD_CONTROL);
  g_.release_modifiers();
  frame();
  EXPECT_TRUE(g_.gui->close_requested());
}

TEST_F(AppFrame, AMinimisedWindowSkipsLayout) {
  g_.resize(0, 0);
  frame();
  EXPECT_EQ(app_->menu_bar_height, 0.0f);
  EXPECT_EQ(ImGui::FindWindowByName("##MainMenuBar"), nullptr);
  g_.resize(1024, 540);
  frame();
  EXPECT_GT(app_->menu_bar_height, 0.0f);
}

TEST_F(AppFrame, ThreadedCommandsAreWaitedForWhenTheAppCloses) {
  for (int i = 0; i < 20; ++i) app_->send_command_threaded("project_set", {{"name", "w"}});
  app_->on_exit();
  EXPECT_TRUE(app_->link->wait_workers(std::chrono::milliseconds(0)));
  app_.reset();
  EXPECT_EQ(snapshot_project(*engine_).name, "w");
}

}  // namespace
}  // namespace vornell
