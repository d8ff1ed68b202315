// Key precedence of the frame's keyboard steps on a headless toolkit
// context, palette ranking as plain functions, and the named actions and
// Delete on an App over a real engine, with the commands they send watched.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/app_actions.h"
#include "app/key_steps.h"
#include "app/palette.h"
#include "app/snapshot_lookups.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::HeadlessGui;

struct Tap {
  int key;
  int mods;
};

TEST(KeySteps, AcceleratorsAndActionShortcutsTakeTheLongestMatchFirst) {
  HeadlessGui g;
  constexpr int C = GLFW_MOD_CONTROL, S = GLFW_MOD_SHIFT, A = GLFW_MOD_ALT;
  struct Case {
    std::vector<Tap> taps;
    bool text_focus;
    std::vector<std::string_view> menu;
    std::vector<std::string_view> actions;
  } cases[] = {
      // The ten accelerators, one at a time.
      {{{GLFW_KEY_O, C | S}}, false, {"projects"}, {}},
      {{{GLFW_KEY_E, C | S}}, false, {"export"}, {}},
      {{{GLFW_KEY_S, C | S}}, false, {"save_as"}, {}},
      {{{GLFW_KEY_F, C | S}}, false, {"files"}, {}},
      {{{GLFW_KEY_R, C | S}}, false, {"reveal"}, {}},
      {{{GLFW_KEY_N, C}}, false, {"new"}, {}},
      {{{GLFW_KEY_W, C}}, false, {"close"}, {}},
      {{{GLFW_KEY_COMMA, C}}, false, {"library"}, {}},
      {{{GLFW_KEY_S, C}}, false, {"save"}, {}},
      {{{GLFW_KEY_O, C}}, false, {"open"}, {}},
      {{{GLFW_KEY_Q, C}}, false, {"quit"}, {}},
      // Several in one frame come back in row order; Ctrl+Shift+S is taken
      // by its own row before Ctrl+S is tried.
      {{{GLFW_KEY_O, C}, {GLFW_KEY_N, C}, {GLFW_KEY_S, C | S}}, false, {"save_as", "new", "open"}, {}},
      // Menu accelerators also work from a text field.
      {{{GLFW_KEY_S, C}}, true, {"save"}, {}},
      // Action shortcuts: more modifiers first.
      {{{GLFW_KEY_Z, C | S}}, false, {}, {"redo"}},
      {{{GLFW_KEY_Z, C}}, false, {}, {"undo"}},
      {{{GLFW_KEY_Z, S}}, false, {}, {"zoom_selection"}},
      {{{GLFW_KEY_Z, 0}}, false, {}, {"zoom_fit"}},
      {{{GLFW_KEY_BACKSPACE, C}}, false, {}, {"delete_track"}},
      {{{GLFW_KEY_BACKSPACE, 0}}, false, {}, {"delete"}},
      {{{GLFW_KEY_COMMA, S}}, false, {}, {"loop_back"}},
      {{{GLFW_KEY_COMMA, A}}, false, {}, {"loop_shorter"}},
      {{{GLFW_KEY_COMMA, 0}}, false, {}, {"back_bar"}},
      {{{GLFW_KEY_T, C | S}}, false, {}, {"new_instrument"}},
      {{{GLFW_KEY_T, C}}, false, {}, {"new_audio"}},
      {{{GLFW_KEY_T, C | A}}, false, {}, {"new_drums"}},
      // A text field keeps letters, its editing keys with Ctrl, and "?".
      {{{GLFW_KEY_Z, 0}}, true, {}, {}},
      {{{GLFW_KEY_Z, C}}, true, {}, {}},
      {{{GLFW_KEY_A, C}}, true, {}, {}},
      {{{GLFW_KEY_D, C}}, true, {}, {"duplicate"}},
      {{{GLFW_KEY_M, 0}}, false, {}, {"mute_track"}},
      {{{GLFW_KEY_M, S}}, false, {}, {"mute_clip"}},
  };
  for (const Case& c : cases) {
    for (const Tap& t : c.taps) g.tap(t.key, t.mods);
    g.release_modifiers();
    g.begin();
    InputLayer& in = g.gui->input();
    std::vector<std::string_view> menu = menu_accelerator_actions(in);
    std::vector<std::string_view> actions = pressed_action_ids(in, sorted_action_pairs(), c.text_focus, false);
    g.end();
    std::string name;
    for (const Tap& t : c.taps) name += key_name(t.key) + "/" + std::to_string(t.mods) + " ";
    EXPECT_EQ(menu, c.menu) << name;
    EXPECT_EQ(actions, c.actions) << name;
  }
}

TEST(KeySteps, PairsAreSortedStablyByModifierCount) {
  std::vector<ActionPair> pairs = action_shortcut_pairs();
  // Only in-window actions, every shortcut of each, in catalogue order.
  size_t expected = 0;
  for (const AppAction& a : app_actions())
    if (a.in_window) expected += a.bindings.size();
  ASSERT_EQ(pairs.size(), expected);
  EXPECT_EQ(pairs[3].id, "to_start");
  EXPECT_EQ(pairs[4].id, "to_start");
  const std::vector<ActionPair>& sorted = sorted_action_pairs();
  auto count = [](const Shortcut& s) { return int(s.ctrl) + int(s.shift) + int(s.alt); };
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(count(sorted[i - 1].shortcut), count(sorted[i].shortcut));
  EXPECT_EQ(sorted.front().id, "redo");  // the first two-modifier pair in catalogue order
  EXPECT_EQ(app_actions().size(), 91u);
}

TEST(KeySteps, OverlayKeyIsLeftToTextFieldsAndEscapeOnlyWhileOpen) {
  HeadlessGui g;
  g.tap(GLFW_KEY_SLASH, GLFW_MOD_SHIFT);
  g.tap(GLFW_KEY_ESCAPE);
  g.release_modifiers();
  g.begin();
  OverlayKeys k = shortcuts_key_state(g.gui->input(), true, false);
  EXPECT_FALSE(k.pressed);
  EXPECT_FALSE(k.escape);
  k = shortcuts_key_state(g.gui->input(), false, true);
  EXPECT_TRUE(k.pressed);
  EXPECT_TRUE(k.escape);
  g.end();
}

PaletteInput input_of(const Project& p) {
  PaletteInput in;
  in.project = &p;
  return in;
}

const PaletteEntry* row(const std::vector<PaletteEntry>& rows, std::string_view title) {
  for (const PaletteEntry& e : rows)
    if (e.title == title) return &e;
  return nullptr;
}

TEST(Palette, ScoresWithNoClipSelected) {
  Project p = Project::create("Song", 48000);
  PaletteCandidates cache;
  PaletteInput in = input_of(p);

  auto rev = palette_entries(in, "rev", cache, 1);
  const PaletteEntry* reverse = row(rev, "Reverse Clip");
  ASSERT_TRUE(reverse);
  EXPECT_EQ(reverse->score, 212);
  EXPECT_EQ(reverse->condition, std::optional<std::string_view>("select an audio clip"));

  auto rc = palette_entries(in, "  RC ", cache, 1);
  ASSERT_TRUE(row(rc, "Reverse Clip"));
  EXPECT_EQ(row(rc, "Reverse Clip")->score, 73);
  for (size_t i = 1; i < rc.size(); ++i)
    if (rc[i].target.kind != PaletteTarget::Kind::Ask) {
      EXPECT_GE(rc[i - 1].score, rc[i].score);
    }

  auto zzzq = palette_entries(in, "zzzq", cache, 1);
  ASSERT_EQ(zzzq.size(), 1u);
  EXPECT_EQ(zzzq[0].title, "Ask the assistant: zzzq");
  EXPECT_EQ(zzzq[0].target.kind, PaletteTarget::Kind::Ask);

  EXPECT_TRUE(palette_entries(in, "zq", cache, 1).empty());

  auto empty = palette_entries(in, "   ", cache, 1);
  ASSERT_EQ(empty.size(), 8u);
  const char* ids[] = {"record_now", "new_instrument", "new_drums", "new_audio", "sounds", "open", "projects", "shortcuts"};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(empty[i].target.id, ids[i]);
    EXPECT_EQ(empty[i].score, 1000 - static_cast<int32_t>(i));
  }
}

TEST(Palette, ASelectedMidiClipEnablesTheMidiToolsAndTheCacheFollowsItsKey) {
  Project p = Project::create("Song", 48000);
  Track t = Track::create(TrackKind::instrument, "Keys", 0);
  Clip c = Clip::new_midi("Riff", 0, 2, {});
  const std::string clip_id = c.id;
  t.clips.push_back(c);
  p.tracks.push_back(t);
  PaletteCandidates cache;
  PaletteInput in = input_of(p);
  // Built for no selection: the key keeps the old candidates.
  auto before = palette_entries(in, "transpose up", cache, 7);
  ASSERT_TRUE(row(before, "Transpose Up an Octave"));
  EXPECT_TRUE(row(before, "Transpose Up an Octave")->condition);
  in.selected_clip = clip_id;
  auto after = palette_entries(in, "transpose up", cache, 8);
  const PaletteEntry* up = row(after, "Transpose Up an Octave");
  ASSERT_TRUE(up);
  EXPECT_FALSE(up->condition);
  EXPECT_EQ(up->subtitle, "on Riff");
  EXPECT_EQ(up->target.args, (json{{"semitones", 12}, {"clip", clip_id}}));
  auto rev = palette_entries(in, "reverse", cache, 8);
  EXPECT_TRUE(row(rev, "Reverse Clip")->condition);
  // A track row and a sound row.
  std::vector<SoundItem> sounds = {{"snd_1", "Warm Pad", "Pads", "soft", "", "effect_preset", false}};
  in.sounds = &sounds;
  auto pad = palette_entries(in, "warm", cache, 9);
  ASSERT_TRUE(row(pad, "Add Warm Pad"));
  EXPECT_EQ(row(pad, "Add Warm Pad")->subtitle, "effect preset \u00b7 Pads");
  auto keys = palette_entries(in, "keys", cache, 9);
  ASSERT_TRUE(row(keys, "Keys"));
  EXPECT_EQ(row(keys, "Keys")->target.kind, PaletteTarget::Kind::SelectTrack);
}

class AppActions : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app_->command_tap = [this](const std::string& name, const json& args) { sent_.push_back({name, args}); };
  }
  std::vector<std::pair<std::string, json>> take_sent() { return std::exchange(sent_, {}); }
  std::vector<std::pair<std::string, json>> sent_;
};

TEST_F(AppActions, TransportAndViewActionsAt120Bpm) {
  frame();
  take_sent();
  struct Case {
    const char* id;
    double position;
    const char* command;
    json args;
  } cases[] = {
      {"back_bar", 6.5, "transport_seek", {{"time", 6.0}}},
      {"back_bar", 6.01, "transport_seek", {{"time", 4.0}}},
      {"back_bar", 0.01, "transport_seek", {{"time", 0.0}}},
      {"forward_bar", 6.0, "transport_seek", {{"time", 8.0}}},
      {"new_audio", 3.4, "track_create", {{"type", "audio"}, {"start", 2.0}, {"arm", true}}},
      {"new_drums", 3.4, "track_create", {{"type", "drums"}, {"start", 2.0}, {"arm", false}}},
      {"metronome", 0, "transport_set", {{"metronome", true}}},
  };
  for (const Case& c : cases) {
    app_->status.position = c.position;
    EXPECT_TRUE(run_app_action(*app_, c.id));
    auto sent = take_sent();
    ASSERT_EQ(sent.size(), 1u) << c.id;
    EXPECT_EQ(sent[0].first, c.command) << c.id;
    EXPECT_EQ(sent[0].second, c.args) << c.id << " at " << c.position;
  }
  // While playing a new track starts at 0.
  app_->status.playing = true;
  app_->status.position = 3.4;
  run_app_action(*app_, "new_instrument");
  EXPECT_EQ(take_sent().at(0).second["start"], 0.0);
  app_->status.playing = false;

  for (int i = 0; i < 40; ++i) run_app_action(*app_, "zoom_in");
  EXPECT_DOUBLE_EQ(app_->pps, 4000.0);
  for (int i = 0; i < 40; ++i) run_app_action(*app_, "zoom_out");
  EXPECT_DOUBLE_EQ(app_->pps, 3.0);
  EXPECT_GE(app_->scroll_x, 0.0);

  app_->notice.reset();
  EXPECT_FALSE(run_app_action(*app_, "no_such_action"));
  EXPECT_FALSE(run_app_action(*app_, "videotape"));
  EXPECT_FALSE(app_->notice);
  EXPECT_TRUE(take_sent().empty());

  // Actions without their selection say what to select and send nothing.
  app_->selection = {};
  for (const char* id : {"mute_track", "loop_selection", "mute_clip", "split"}) {
    app_->notice.reset();
    run_app_action(*app_, id);
    ASSERT_TRUE(app_->notice) << id;
    EXPECT_FALSE(app_->notice->is_error);
  }
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(AppActions, AnActionOfAPartNotBuiltShowsTheEnginesSentenceAsAnError) {
  frame();
  run_app_action(*app_, "cloud");
  settle();
  ASSERT_TRUE(app_->notice);
  EXPECT_TRUE(app_->notice->is_error);
  EXPECT_NE(app_->notice->text.find("unknown command"), std::string::npos) << app_->notice->text;
}

TEST_F(AppActions, DeleteTakesTheAutomationRangeFirstThenTheClipsInOneGesture) {
  std::string t = run("track_add", {{"kind", "instrument"}, {"name", "Keys"}})["id"];
  std::vector<std::string> clips;
  for (int i = 0; i < 3; ++i)
    clips.push_back(run("midi_clip_create", {{"track", t}, {"start", i * 2}, {"length", 2}})["id"]);
  {
    EngineLock guard = lock_project(*engine_);
    Lane lane;
    lane.param = "volume";
    lane.points = {Point{0.5, 0.1}, Point{1.0, 0.2}, Point{3.0, 0.3}};
    guard->project.find_track(t)->automation.lanes.push_back(lane);
    publish_state(*engine_, guard.state());
  }
  frame();
  app_->selection.track = t;
  set_selected_clips(*app_, clips);
  ASSERT_EQ(selected_clip_ids(*app_).size(), 3u);
  app_->acts.automation.range_selection = LaneRange{t, "volume", 0.9999995, 2.0};
  take_sent();

  // The first press removes only the points in the range (the one at 1.0,
  // within a microsecond of the edge).
  run_app_action(*app_, "delete");
  auto first = take_sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].first, "automation_set");
  EXPECT_EQ(first[0].second["points"], (json{{{"t", 0.5}, {"v", 0.1}}, {{"t", 3.0}, {"v", 0.3}}}));
  EXPECT_FALSE(app_->acts.automation.range_selection);
  EXPECT_EQ(selected_clip_ids(*app_).size(), 3u);

  // The second press deletes the three clips as one undo step.
  run_app_action(*app_, "delete");
  auto second = take_sent();
  ASSERT_EQ(second.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second[i].first, "clip_delete");
    EXPECT_EQ(second[i].second["clip"], clips[i]);
    EXPECT_EQ(second[i].second["gesture"], second[0].second["gesture"]);
  }
  EXPECT_TRUE(selected_clip_ids(*app_).empty());
  EXPECT_FALSE(app_->selection.clip);
  settle();
  EXPECT_TRUE(app_->snapshot()->find_track(t)->clips.empty());
  run("undo", json::object());
  frame();
  EXPECT_EQ(app_->snapshot()->find_track(t)->clips.size(), 3u);

  // Two batches in one frame carry different gestures.
  set_selected_clips(*app_, {clips[0]});
  run_app_action(*app_, "delete");
  set_selected_clips(*app_, {clips[1]});
  run_app_action(*app_, "delete");
  auto two = take_sent();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0].second["gesture"], two[1].second["gesture"]);
}

TEST_F(AppActions, ThePaletteRunsTheRowReturnChoseAndKeepsMOutOfTheActions) {
  std::string t = run("track_add", {{"kind", "audio"}, {"name", "Vox"}})["id"];
  frame();
  app_->selection.track = t;
  take_sent();
  g_.tap(GLFW_KEY_K, GLFW_MOD_CONTROL);
  g_.release_modifiers();
  frame();
  ASSERT_TRUE(app_->palette_open);
  frame();  // the query field takes the focus
  // M goes to the query field, not to "mute_track".
  g_.tap(GLFW_KEY_M, 0, 'm');
  frame();
  frame();
  EXPECT_EQ(app_->palette_query, "m");
  for (const auto& [name, args] : take_sent()) EXPECT_NE(name, "track_set");
  for (char ch : std::string("etro")) {
    g_.tap(GLFW_KEY_A + (ch - 'a'), 0, static_cast<unsigned>(ch));
    frame();
  }
  frame();
  EXPECT_EQ(app_->palette_query, "metro");
  g_.tap(GLFW_KEY_ENTER);
  frame();
  EXPECT_FALSE(app_->palette_open);
  auto sent = take_sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().first, "transport_set");
  EXPECT_EQ(sent.back().second, (json{{"metronome", true}}));
  // Closed again, M mutes the selected track.
  g_.tap(GLFW_KEY_M, 0, 'm');
  frame();
  sent = take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::pair<std::string, json>{"track_set", {{"track", t}, {"mute", true}}}));
}

TEST_F(AppActions, ThePickerOpensBesideTheSelectedTrackOrSaysWhatIsMissing) {
  std::string vox = run("track_add", {{"kind", "audio"}, {"name", "Vox"}})["id"];
  std::string keys = run("track_add", {{"kind", "instrument"}, {"name", "Keys"}})["id"];
  frame();
  app_->acts.arrange_rect = ScreenRect{0, 100, 1200, 300};
  app_->track_h = 68;
  app_->scroll_y = 0;

  app_->selection = {};
  run_app_action(*app_, "pick_instrument");
  ASSERT_TRUE(app_->notice);
  EXPECT_EQ(app_->notice->text, "Select a track first.");
  app_->selection.track = vox;
  run_app_action(*app_, "pick_instrument");
  EXPECT_EQ(app_->notice->text, "Vox is not an instrument track. New Instrument Track makes one.");
  EXPECT_FALSE(app_->notice->is_error);
  EXPECT_FALSE(app_->acts.picker);
  // Effects go on any track.
  run_app_action(*app_, "add_effect");
  ASSERT_TRUE(app_->acts.picker);
  EXPECT_TRUE(app_->acts.picker->effects);
  EXPECT_EQ(app_->acts.picker->anchor, (ScreenRect{120, 164, 240, 182}));  // 100 + 30 + 0.5 * 68

  // Far below the visible rows the anchor stays inside the arrangement.
  app_->selection.track = keys;
  app_->track_h = 160;
  run_app_action(*app_, "pick_instrument");
  ASSERT_TRUE(app_->acts.picker);
  EXPECT_FALSE(app_->acts.picker->effects);
  EXPECT_EQ(app_->acts.picker->target, keys);
  EXPECT_FLOAT_EQ(app_->acts.picker->anchor.y0, 300);
  EXPECT_TRUE(app_->acts.picker->focus_search);

  // The picker's keys: Escape closes it; while it is open no action runs.
  take_sent();
  g_.tap(GLFW_KEY_DOWN);
  g_.tap(GLFW_KEY_M);
  frame();
  ASSERT_TRUE(app_->acts.picker);
  EXPECT_EQ(app_->acts.picker->highlight, 1u);
  EXPECT_TRUE(take_sent().empty());
  g_.tap(GLFW_KEY_ESCAPE);
  frame();
  EXPECT_FALSE(app_->acts.picker);

  // The master keeps the selected track.
  open_picker(*app_, true, "master", std::nullopt, ScreenRect{});
  EXPECT_EQ(app_->selection.track, keys);
}

}  // namespace
}  // namespace vornell
