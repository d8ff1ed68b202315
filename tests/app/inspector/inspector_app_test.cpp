// The inspector and the device panels on a real engine in a headless
// toolkit context: every kind draws, a threshold drag is one undo step, the
// floating window opens where it should, hosted plugins ask for their
// parameters once at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/inspector/inspector.h"
#include "app_fixture.h"
#include "engine/dsp/catalogue.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_map.h"
#include "panels/devices/amp_panel.h"
#include "panels/devices/compressor_panel.h"
#include "panels/devices/fet_panel.h"
#include "panels/devices/knobs.h"
#include "panels/devices/multiband_panel.h"
#include "panels/devices/synth_panel.h"
#include "panels/devices/halftime_panel.h"
#include "panels/devices/delay_panel.h"
#include "panels/devices/reverb_panel.h"

namespace vornell {
namespace {

using json = nlohmann::json;

class InspectorOnEngine : public testing_support::AppFixture {
 protected:
  // One frame that takes replies and the newest snapshot and draws `draw`
  // in a full-size window, with the pointer where the test puts it.
  void panel_frame(const std::function<void()>& draw, double dt = 1.0 / 60.0) {
    ImGuiIO& io = ImGui::GetIO();
    // As the window's renderer: draw lists may pass 65536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    g_.begin(dt);
    app_->frame_time = g_.gui->time();
    app_->drain_replies();
    app_->take_snapshot();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    g_.end();
  }
  std::string add_track(const std::string& name) { return run("track_add", {{"name", name}})["id"].get<std::string>(); }
  const Track& track(const std::string& id) {
    for (const Track& t : app_->snapshot()->tracks)
      if (t.id == id) return t;
    throw std::runtime_error("no track " + id);
  }
  // Adds a device of `kind` to a new track and records the fx_set commands
  // the App sends from then on.
  std::string add_device(const std::string& kind) {
    const std::string t = add_track(kind);
    run("fx_add", {{"target", t}, {"type", kind}});
    panel_frame([] {});
    app_->command_tap = [this](const std::string& name, const json& args) {
      if (name == "fx_set") sets.push_back(args);
    };
    return t;
  }
  // A press and release at `at`, then the replies.
  void click(const std::function<void()>& draw, ImVec2 at) {
    pointer = at;
    panel_frame(draw);
    down = true;
    panel_frame(draw);
    down = false;
    panel_frame(draw);
    settle();
    panel_frame(draw);
  }
  // Presses at `from`, moves by `step` for `frames` frames and lets go.
  void drag(const std::function<void()>& draw, ImVec2 from, ImVec2 step, int frames) {
    pointer = from;
    panel_frame(draw);
    down = true;
    panel_frame(draw);
    for (int i = 0; i < frames; ++i) {
      pointer.x += step.x;
      pointer.y += step.y;
      panel_frame(draw, 0.05);
    }
    down = false;
    panel_frame(draw);
    settle();
    panel_frame(draw);
  }
  // Every recorded fx_set: this device, one gesture, only `param`, within lo..hi.
  void expect_one_gesture(const std::string& t, const std::string& param, double lo, double hi,
                          std::string plugin = {}) {
    if (plugin.empty()) plugin = track(t).chain.at(0).id;
    ASSERT_FALSE(sets.empty());
    const std::string gesture = sets.front().value("gesture", "");
    EXPECT_FALSE(gesture.empty());
    for (const json& s : sets) {
      EXPECT_EQ(s["target"], t);
      EXPECT_EQ(s["plugin"], plugin);
      EXPECT_EQ(s.value("gesture", ""), gesture);
      ASSERT_EQ(s["params"].size(), 1u) << s.dump();
      const double v = s["params"][param].get<double>();
      EXPECT_GE(v, lo);
      EXPECT_LE(v, hi);
    }
  }
  ImVec2 pointer{-1, -1};
  bool down = false;
  std::vector<json> sets;
};

Plugin record_of(const DeviceSpec& spec, std::size_t i, bool bypass) {
  Plugin p;
  p.id = "fx_rec_" + std::to_string(i) + (bypass ? "_b" : "");
  p.type = std::string(spec.id);
  p.name = std::string(spec.name);
  p.bypass = bypass;
  return p;
}

TEST_F(InspectorOnEngine, EveryCatalogueKindDrawsWideNarrowAndBypassed) {
  std::vector<const DeviceSpec*> kinds;
  for (const DeviceSpec& s : BUILTIN_DEVICES) kinds.push_back(&s);
  for (const DeviceSpec& s : MORE_DEVICES) kinds.push_back(&s);
  kinds.push_back(&CURRENT_DEVICE);
  const ImRect sizes[] = {ImRect(0, 0, 1040, 640), ImRect(100, 100, 480, 420), ImRect(0, 0, 120, 60)};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    for (bool bypass : {false, true}) {
      const Plugin p = record_of(*kinds[i], i, bypass);
      for (const ImRect& r : sizes) {
        panel_frame([&] { draw_device_panel(*app_, r, "master", p); });
      }
    }
  }
  // A kind the catalogue does not know shows only the background.
  Plugin unknown;
  unknown.id = "fx_unknown";
  unknown.type = "no_such_kind";
  panel_frame([&] { draw_device_panel(*app_, ImRect(0, 0, 600, 400), "master", unknown); });
  SUCCEED();
}

TEST_F(InspectorOnEngine, PanelStatesAreKeptForAtMost64Devices) {
  const DeviceSpec* comp = find_device_spec("compressor");
  for (std::size_t i = 0; i < 64; ++i) {
    const Plugin p = record_of(*comp, i, false);
    panel_frame([&] { draw_device_panel(*app_, ImRect(0, 0, 800, 500), "master", p); });
  }
  InspectorState& st = inspector_state(*app_);
  EXPECT_EQ(st.panels.size(), 64u);
  EXPECT_TRUE(st.panels.contains("fx_rec_3"));
  const Plugin last = record_of(*comp, 64, false);
  panel_frame([&] { draw_device_panel(*app_, ImRect(0, 0, 800, 500), "master", last); });
  ASSERT_EQ(st.panels.size(), 1u);
  EXPECT_TRUE(st.panels.contains(last.id));
}

TEST_F(InspectorOnEngine, DraggingTheThresholdIsOneGestureOfTenthDecibelStepsAndOneUndoStep) {
  const std::string t = add_track("Vox");
  run("fx_add", {{"target", t}, {"type", "compressor"}});
  panel_frame([] {});
  const Plugin dev = track(t).chain.at(0);
  std::vector<json> sets;
  app_->command_tap = [&](const std::string& name, const json& args) {
    if (name == "fx_set") sets.push_back(args);
  };
  const uint64_t undo_before = engine_->undo_depth.load();

  const ImRect rect(0, 0, 1040, 640);
  const CompressorLayout cl = compressor_layout(rect);
  auto draw = [&] {
    const Plugin current = track(t).chain.at(0);
    draw_device_panel(*app_, rect, t, current);
  };
  pointer = ImVec2(compressor_graph_x(cl.graph, -18), cl.graph.GetCenter().y);
  panel_frame(draw);
  down = true;
  panel_frame(draw);
  for (int i = 0; i < 10; ++i) {
    pointer.x += 7;
    panel_frame(draw, 0.05);
  }
  down = false;
  panel_frame(draw);
  settle();
  for (int i = 0; i < 3; ++i) panel_frame(draw);

  ASSERT_FALSE(sets.empty());
  const std::string gesture = sets.front().value("gesture", "");
  EXPECT_FALSE(gesture.empty());
  for (const json& s : sets) {
    EXPECT_EQ(s["target"], t);
    EXPECT_EQ(s["plugin"], dev.id);
    EXPECT_EQ(s.value("gesture", ""), gesture);
    ASSERT_EQ(s["params"].size(), 1u) << s.dump();
    const double v = s["params"]["threshold_db"].get<double>();
    EXPECT_GE(v, -60);
    EXPECT_LE(v, 0);
    EXPECT_NEAR(v * 10, std::round(v * 10), 1e-6) << v;
  }
  const double last = sets.back()["params"]["threshold_db"].get<double>();
  EXPECT_GT(last, -18);
  EXPECT_DOUBLE_EQ(track(t).chain.at(0).params.at("threshold_db"), last);
  EXPECT_EQ(engine_->undo_depth.load(), undo_before + 1);
}

TEST_F(InspectorOnEngine, ExpandOpensTheCompressorWindowAtItsDefaultPlaceAndCloseDocksIt) {
  const std::string t = add_track("Vox");
  run("fx_add", {{"target", t}, {"type", "compressor"}});
  panel_frame([] {});
  const Plugin dev = track(t).chain.at(0);
  app_->selection.track = t;
  app_->selection.device = std::pair{t, dev.id};
  inspector_state(*app_).floating = true;
  const ImRect region(1128, 600, 1598, 976);
  panel_frame([&] { draw_inspector(*app_, region); });
  ImGuiWindow* w = ImGui::FindWindowByName("###fx_float");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Pos.x, 96);
  EXPECT_FLOAT_EQ(w->Pos.y, 62);
  EXPECT_FLOAT_EQ(w->Size.x, 1040);
  EXPECT_FLOAT_EQ(w->Size.y, 640);
  // The window's close button docks the panel again.
  const ImRect close = w->TitleBarRect();
  pointer = ImVec2(close.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2 - 1, close.GetCenter().y);
  for (int i = 0; i < 2; ++i) panel_frame([&] { draw_inspector(*app_, region); });
  down = true;
  panel_frame([&] { draw_inspector(*app_, region); });
  down = false;
  panel_frame([&] { draw_inspector(*app_, region); });
  EXPECT_FALSE(inspector_state(*app_).floating);
}

TEST_F(InspectorOnEngine, AHostedPluginAsksForItsStatusOnceAtATimeAndShowsTheEnginesAnswer) {
  const std::string t = add_track("Keys");
  {
    EngineLock guard = lock_project(*engine_);
    Plugin ext;
    ext.id = "fx_hosted_1";
    ext.kind = PluginKind::external;
    ext.type = "some.vendor.plugin";
    ext.name = "Hosted";
    for (Track& tr : guard->project.tracks.edit())
      if (tr.id == t) tr.chain.push_back(ext);
    publish_state(*engine_, guard.state());
  }
  panel_frame([] {});
  app_->selection.track = t;
  app_->selection.device = std::pair{t, std::string("fx_hosted_1")};
  std::map<std::string, int> asked;
  app_->command_tap = [&](const std::string& name, const json&) { ++asked[name]; };
  const ImRect region(1128, 600, 1598, 976);
  // Frames before any reply: one request only.
  for (int i = 0; i < 5; ++i) panel_frame([&] { draw_inspector(*app_, region); }, 0);
  EXPECT_EQ(asked["fx_status"], 1);
  settle();
  panel_frame([&] { draw_inspector(*app_, region); }, 0);
  InspectorState& st = inspector_state(*app_);
  EXPECT_FALSE(st.status_request.has_value());
  ASSERT_TRUE(st.status_cache.contains("fx_hosted_1"));
  // This engine cannot host plugins: its sentence is the card's message, and
  // a plugin that is down is not asked for parameters.
  const std::optional<HostedStatus> status = st.status_cache.at("fx_hosted_1").status;
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->state, HostedStatus::needs_host);
  EXPECT_FALSE(status->message.empty());
  EXPECT_EQ(asked["fx_params"], 0);
  // Reload asks the engine and brings its answer as an error notice.
  const CardBox b = hosted_card_box(region.Min.x + 1, region.Min.y + 34 + 31, region.Max.x, region.Max.y, region.Max.y);
  pointer = ImVec2(b.left + 60, b.bottom - 23);
  // Reload waits while any reply is awaited (the status is asked again with
  // each new snapshot).
  for (int i = 0; i < 2000; ++i) {
    panel_frame([&] { draw_inspector(*app_, region); }, 0);
    if (app_->link->pending_count() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  panel_frame([&] { draw_inspector(*app_, region); }, 0);
  ASSERT_EQ(app_->link->pending_count(), 0u);
  down = true;
  panel_frame([&] { draw_inspector(*app_, region); }, 0);
  down = false;
  panel_frame([&] { draw_inspector(*app_, region); }, 0);
  EXPECT_EQ(asked["fx_reload"], 1);
  settle();
  ASSERT_TRUE(app_->notice.has_value());
  EXPECT_TRUE(app_->notice->is_error);
  EXPECT_NE(app_->notice->text.find("not loaded"), std::string::npos) << app_->notice->text;
}

TEST_F(InspectorOnEngine, AmpGainKnobDragIsOneGestureAndItsPanelDrawsWhilePlaying) {
  const std::string t = add_device("amp");
  const uint64_t undo_before = engine_->undo_depth.load();
  const ImRect rect(0, 0, 1040, 640);
  const AmpLayout al = amp_layout(rect);
  ASSERT_TRUE(al.strip.wide);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  // The knob row starts right of the model chooser; GAIN is its first knob.
  const ImRect row(al.strip.controls.Min.x + 254, al.strip.controls.Min.y + 8, al.strip.controls.Max.x,
                   al.strip.controls.Min.y + 8 + al.strip.row);
  const ImVec2 knob(knob_row_x(row, al.strip.knob, 0, 6), row.Min.y + al.strip.knob / 2 + 2);
  drag(draw, knob, ImVec2(0, -6), 10);
  expect_one_gesture(t, "gain_db", 0, 48);
  EXPECT_GT(track(t).chain.at(0).params.at("gain_db"), 24);
  EXPECT_EQ(engine_->undo_depth.load(), undo_before + 1);

  // With the transport running the live parts draw too; a narrow panel moves
  // the chooser into the tone box.
  app_->status.playing = true;
  for (int i = 0; i < 3; ++i) panel_frame(draw);
  for (int i = 0; i < 3; ++i) panel_frame([&] { draw_device_panel(*app_, ImRect(0, 0, 600, 420), t, track(t).chain.at(0)); });
}

TEST_F(InspectorOnEngine, FetRatioChooserSendsRatioAndAllInOneCommand) {
  const std::string t = add_device("fet");
  run("fx_set", {{"target", t}, {"plugin", track(t).chain.at(0).id}, {"params", {{"all", 1.0}}}});
  panel_frame([] {});
  sets.clear();
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  const PanelLayout lay = knob_strip_layout(rect);
  const float yr = lay.controls.Min.y + 8 + lay.knob / 2 - 9;
  const ImRect chooser(lay.controls.Min.x + 10, yr, lay.controls.Min.x + 240, yr + 22);
  // Click "8".
  click(draw, segment_rect(chooser, 1, 5).GetCenter());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["params"], (json{{"all", 0.0}, {"ratio", 8.0}}));
  EXPECT_FALSE(sets[0].contains("gesture"));
  EXPECT_DOUBLE_EQ(track(t).chain.at(0).params.at("ratio"), 8);
  EXPECT_DOUBLE_EQ(track(t).chain.at(0).params.at("all"), 0);

  // The INPUT knob in the left column: one gesture within its range.
  sets.clear();
  const DynamicsColumns cols = dynamics_panel_columns(lay.view);
  drag(draw, ImVec2(cols.left.GetCenter().x, cols.left.GetCenter().y - 14), ImVec2(0, -5), 10);
  expect_one_gesture(t, "input_db", -12, 36);
}

TEST_F(InspectorOnEngine, ReverbChooserMixKnobAndFreeingTheSyncedPreDelay) {
  const std::string t = add_device("reverb");
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  const ClassicLayout cl = classic_panel_layout(nullptr, rect);
  ASSERT_GE(cl.view.GetHeight(), 170);
  // "Classic" is the sixth segment and means algo 0.
  const ImRect chooser(cl.view.Min.x + 8, cl.view.Min.y + 26, cl.view.Max.x - 8, cl.view.Min.y + 46);
  click(draw, segment_rect(chooser, 5, 6).GetCenter());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["params"], (json{{"algo", 0.0}}));
  EXPECT_DOUBLE_EQ(track(t).chain.at(0).params.at("algo"), 0);

  // MIX, the third large knob: one gesture within 0..1.
  sets.clear();
  const float w = reverb_knob_cell(cl.large, cl.large_knob, cl.wide);
  const float ky = cl.large.Min.y + cl.large_knob / 2 + 6;
  drag(draw, ImVec2(cl.large.Min.x + 10 + 2.5f * w, ky), ImVec2(0, -4), 10);
  expect_one_gesture(t, "mix", 0, 1);
  EXPECT_GT(track(t).chain.at(0).params.at("mix"), 0.2);

  // A synced pre-delay: "Free" writes the time heard now with the sync off.
  run("fx_set", {{"target", t}, {"plugin", track(t).chain.at(0).id}, {"params", {{"predelay_sync", 0.25}}}});
  panel_frame(draw);
  sets.clear();
  const ImRect area(cl.large.Min.x + 10 + 3 * w + 10, cl.large.Min.y + 16, cl.large.Max.x - 10, cl.large.Min.y + 38);
  click(draw, segment_rect(area, 0, 5).GetCenter());
  ASSERT_EQ(sets.size(), 1u);
  const double bpm = TempoMap::of(*app_->snapshot()).bpm_at_seconds(0);
  EXPECT_EQ(sets[0]["params"]["predelay_sync"], 0.0);
  EXPECT_NEAR(sets[0]["params"]["predelay_ms"].get<double>(), std::min(0.25 * 60 / bpm * 1000, 500.0), 1e-6);

  // Short views and a playing transport draw without fault.
  app_->status.playing = true;
  for (const ImRect r : {ImRect(0, 0, 600, 330), ImRect(0, 0, 1040, 640)})
    for (int i = 0; i < 3; ++i) panel_frame([&] { draw_device_panel(*app_, r, t, track(t).chain.at(0)); });
}

TEST_F(InspectorOnEngine, DelayStyleClickClearsPingPongAndFeedbackDragIsOneGesture) {
  const std::string t = add_device("delay");
  run("fx_set", {{"target", t}, {"plugin", track(t).chain.at(0).id}, {"params", {{"style", 0.0}, {"ping_pong", 1.0}}}});
  panel_frame([] {});
  sets.clear();
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  const ClassicLayout cl = classic_panel_layout(nullptr, rect);
  const ImRect chooser(cl.view.Min.x + 8, cl.view.Min.y + 26, cl.view.Max.x - 8, cl.view.Min.y + 46);
  click(draw, segment_rect(chooser, 0, 5).GetCenter());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["params"], (json{{"ping_pong", 0.0}, {"style", 0.0}}));
  EXPECT_DOUBLE_EQ(track(t).chain.at(0).params.at("ping_pong"), 0);

  // FEEDBACK, the middle large knob right of the sync area.
  sets.clear();
  const ImRect& B = cl.large;
  const float ws = std::min(B.GetWidth() * 0.36f, 330.0f);
  const float ax = B.Min.x + 10 + ws + 10, aw = B.Max.x - ax;
  const float w = std::min(aw / 3, cl.large_knob + 90);
  drag(draw, ImVec2(ax + (aw - 3 * w) / 2 + 1.5f * w, B.Min.y + cl.large_knob / 2 + 6), ImVec2(0, -4), 10);
  expect_one_gesture(t, "feedback", 0, 0.95);
  EXPECT_GT(track(t).chain.at(0).params.at("feedback"), 0.35);

  // Space echo with its heads, a short view and a running transport draw.
  run("fx_set", {{"target", t}, {"plugin", track(t).chain.at(0).id}, {"params", {{"style", 3.0}, {"sync", 0.75}}}});
  app_->status.playing = true;
  for (const ImRect r : {ImRect(0, 0, 600, 330), ImRect(0, 0, 1040, 640)})
    for (int i = 0; i < 3; ++i) panel_frame([&] { draw_device_panel(*app_, r, t, track(t).chain.at(0)); });
}

TEST_F(InspectorOnEngine, PhaserRateKnobIsOneGestureAndTheSyncChooserLocksIt) {
  const std::string t = add_device("phaser");
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  const ClassicLayout cl = classic_panel_layout(nullptr, rect);
  const ImRect& B = cl.large;
  const ImRect A(B.Min.x + 10, B.Min.y + 16, B.Min.x + 10 + std::min(B.GetWidth() * 0.36f, 330.0f), B.Min.y + 38);
  // RATE is the first of three cells right of the chooser.
  const float x0 = A.Max.x + 10, W = B.Max.x - x0, w = std::min(W / 3, 90 + cl.large_knob);
  drag(draw, ImVec2(x0 + (W - 3 * w) / 2 + 0.5f * w, B.Min.y + cl.large_knob / 2 + 6), ImVec2(0, -4), 10);
  expect_one_gesture(t, "rate_hz", 0.02, 10);
  EXPECT_GT(track(t).chain.at(0).params.at("rate_hz"), 0.4);

  sets.clear();
  click(draw, segment_rect(A, 3, 6).GetCenter());  // "1 bar"
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["params"], (json{{"sync", 4.0}}));
  app_->status.playing = true;
  for (int i = 0; i < 3; ++i) panel_frame(draw);
}

TEST_F(InspectorOnEngine, HalftimePatternCellsFlipTheirBitAndModeRowsSendOnlyChanges) {
  const std::string t = add_device("halftime");
  run("fx_set", {{"target", t}, {"plugin", track(t).chain.at(0).id}, {"params", {{"pattern", 136.0}}}});
  panel_frame([] {});
  sets.clear();
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  const HalftimeLayout l = halftime_layout(rect);
  click(draw, halftime_pattern_cell(l, 7).GetCenter());  // window 8 of 4 and 8
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["params"], (json{{"pattern", 8.0}}));
  EXPECT_DOUBLE_EQ(track(t).chain.at(0).params.at("pattern"), 8);
  // The selected mode's row sends nothing; another row sends its mode.
  sets.clear();
  click(draw, halftime_mode_row(l, 0).GetCenter());
  EXPECT_TRUE(sets.empty());
  click(draw, halftime_mode_row(l, 2).GetCenter());
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["params"], (json{{"mode", 2.0}}));
  app_->status.playing = true;
  for (const ImRect r : {ImRect(0, 0, 600, 420), rect})
    for (int i = 0; i < 3; ++i) panel_frame([&] { draw_device_panel(*app_, r, t, track(t).chain.at(0)); });
}

TEST_F(InspectorOnEngine, SynthFilterDotDragsTheCutoffAsOneGesture) {
  const std::string t = run("track_add", {{"name", "Keys"}, {"kind", "instrument"}})["id"].get<std::string>();
  run("track_set_instrument", {{"track", t}, {"type", "synth"}});
  panel_frame([] {});
  app_->command_tap = [this](const std::string& name, const json& args) {
    if (name == "fx_set") sets.push_back(args);
  };
  ASSERT_TRUE(track(t).instrument.has_value());
  const std::string id = track(t).instrument->id;
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, *track(t).instrument); };
  const SynthColumns sc = synth_columns(rect);
  const ImRect& F = sc.column[2];
  // The dot of the default 6 kHz, Q 0.8 filter.
  const float x = F.Min.x + float(std::log(6000.0 / 30) / std::log(20000.0 / 30)) * F.GetWidth();
  const float y = F.Min.y + 0.4f * F.GetHeight() - float(20 * std::log10(0.8) / 24) * 0.3f * F.GetHeight();
  drag(draw, ImVec2(x, y), ImVec2(-5, 0), 10);
  expect_one_gesture(t, "cutoff", 60, 18000, id);
  EXPECT_LT(track(t).instrument->params.at("cutoff"), 6000);
  app_->status.playing = true;
  for (const ImRect r : {ImRect(0, 0, 600, 420), rect})
    for (int i = 0; i < 3; ++i) panel_frame([&] { draw_device_panel(*app_, r, t, *track(t).instrument); });
}

TEST_F(InspectorOnEngine, MultibandThresholdAndCrossoverLinesAreOneGestureEach) {
  const std::string t = add_device("multiband");
  const ImRect rect(0, 0, 1040, 640);
  auto draw = [&] { draw_device_panel(*app_, rect, t, track(t).chain.at(0)); };
  const ImRect d = multiband_layout(rect).display;
  // The mid band's threshold line, dragged up.
  const float xm = (multiband_freq_x(d, 150) + multiband_freq_x(d, 3000)) / 2;
  drag(draw, ImVec2(xm, multiband_level_y(d, -20)), ImVec2(0, -3), 10);
  expect_one_gesture(t, "mid_threshold_db", -60, 0);
  EXPECT_GT(track(t).chain.at(0).params.at("mid_threshold_db"), -20);
  // The low crossover, dragged right (away from the threshold lines' ends).
  sets.clear();
  drag(draw, ImVec2(multiband_freq_x(d, 150), d.Min.y + 40), ImVec2(4, 0), 10);
  expect_one_gesture(t, "low_freq", 40, 500);
  EXPECT_GT(track(t).chain.at(0).params.at("low_freq"), 150);
  app_->status.playing = true;
  for (const ImRect r : {ImRect(0, 0, 700, 500), rect})
    for (int i = 0; i < 3; ++i) panel_frame([&] { draw_device_panel(*app_, r, t, track(t).chain.at(0)); });
}

}  // namespace
}  // namespace vornell
