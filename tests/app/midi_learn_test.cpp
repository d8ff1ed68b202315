// MIDI learn in the window, with the engine's learn state scripted (the
// engine of this build does not learn yet and says so).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/midi_ui.h"
#include "engine/model/document.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;

MidiMap mapping(const std::string& track, const std::string& param, uint8_t cc, uint8_t ch = 0,
                std::optional<std::string> port = std::nullopt) {
  MidiMap m;
  m.track = track;
  m.param = param;
  m.cc = cc;
  m.ch = ch;
  m.port = port;
  m.max = 1;
  return m;
}

TEST(MidiLearnTexts, SourcesTargetsAndInstructions) {
  Project p;
  Track bass = Track::create(TrackKind::audio, "Bass", 0);
  bass.id = "trk_bass";
  p.tracks.push_back(bass);
  EXPECT_EQ(describe_midi_map_control(mapping("trk_bass", "volume", 74, 1, "Keystation")), "CC 74 · ch 1 · Keystation");
  EXPECT_EQ(describe_midi_map_control(mapping("trk_bass", "volume", 7)), "CC 7");
  EXPECT_EQ(describe_learned_mapping(mapping("master", "volume", 7), p), "Volume, Master  ←  CC 7");
  EXPECT_EQ(describe_midi_map_target(p, mapping("trk_gone", "pan", 1)), "Pan, a deleted track");
  MidiMap plugin = mapping("trk_bass", "cutoff", 1);
  plugin.plugin = "fx_gone";
  EXPECT_EQ(describe_midi_map_target(p, plugin), "cutoff, a removed plugin on Bass");

  EXPECT_EQ(midi_learn_instruction(json{{"waiting_for", "control"}, {"moved", {{"cc", 74}}}}, p),
            "CC 74 moved. Now move the control in Vornell it should drive.");
  EXPECT_EQ(midi_learn_instruction(json{{"waiting_for", "control"}, {"moved", {{"cc", -1}}}}, p),
            "CC 0 moved. Now move the control in Vornell it should drive.");
  EXPECT_EQ(midi_learn_instruction(
                json{{"waiting_for", "cc"}, {"touched", serialize_midi_map(mapping("trk_bass", "pan", 0))}}, p),
            "Now move a knob, fader or button on your controller for Pan, Bass.");
  EXPECT_EQ(midi_learn_instruction(json{{"waiting_for", "cc"}, {"touched", "junk"}}, p),
            "Now move a knob, fader or button on your controller for .");
  EXPECT_EQ(midi_learn_instruction(json(), p).rfind("Move a control in Vornell", 0), 0u);
  EXPECT_EQ(midi_learn_strip_message("Bass volume", false),
            "No MIDI controller is connected. Plug one in, then move a knob for Bass volume");
  EXPECT_EQ(midi_learn_strip_message("Bass volume", true),
            "Move a knob, fader or button on your controller for Bass volume");
}

class Learn : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app_->midi_learn_state_source = [this] { return CommandResult(state_); };
  }
  void frame(double dt = 0.2) {
    g_.begin(dt);
    app_->update();
    shown_strip_ = window_shown("midi_learn_strip");
    shown_panel_ = window_shown("midi_learn");
    g_.end();
  }
  static bool window_shown(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active;
  }
  json state_ = json{{"learning", true}, {"waiting_for", "either"}, {"last", nullptr}};
  bool shown_strip_ = false, shown_panel_ = false;
};

TEST_F(Learn, OneControlLearnsThenFlashesForTwoAndAHalfSeconds) {
  frame();
  app_->start_midi_learn("master", std::nullopt, "volume");
  const double asked = app_->midi_devices_asked_at;
  frame();
  EXPECT_TRUE(shown_strip_);
  EXPECT_FALSE(shown_panel_);
  // A second control within 2 s does not ask for the MIDI inputs again.
  app_->start_midi_learn("master", std::nullopt, "pan");
  EXPECT_EQ(app_->midi_devices_asked_at, asked);

  state_ = json{{"learning", false}, {"last", serialize_midi_map(mapping("master", "volume", 7))}};
  frame();
  EXPECT_FALSE(app_->acts.midi_learn_mode);
  EXPECT_FALSE(app_->midi_learn_target);
  ASSERT_TRUE(app_->learned_flash);
  EXPECT_EQ(app_->learned_flash->text, "Volume, Master  ←  CC 7");
  frame(0.2);
  EXPECT_TRUE(shown_strip_);
  // Escape does nothing to the learned strip.
  g_.tap(GLFW_KEY_ESCAPE);
  frame(0.2);
  EXPECT_TRUE(shown_strip_);
  for (int i = 0; i < 12; ++i) frame(0.2);
  EXPECT_FALSE(shown_strip_);
}

TEST_F(Learn, EscapeOnTheStripAndTogglingEndLearningOneControl) {
  app_->start_midi_learn("master", std::nullopt, "volume");
  frame();
  g_.tap(GLFW_KEY_ESCAPE);
  frame();
  EXPECT_FALSE(app_->acts.midi_learn_mode);
  EXPECT_FALSE(app_->midi_learn_target);

  app_->start_midi_learn("master", std::nullopt, "volume");
  app_->toggle_midi_learn();
  EXPECT_FALSE(app_->acts.midi_learn_mode);
  EXPECT_FALSE(app_->midi_learn_target);
}

TEST_F(Learn, ATargetSetByAControlMenuIsFollowedAndItsCancelEndsLearning) {
  // The device panels name the control and tell the engine themselves.
  app_->midi_learn_target = MidiLearnTarget{"master", std::nullopt, "volume"};
  frame();
  EXPECT_TRUE(app_->acts.midi_learn_mode);
  EXPECT_TRUE(shown_strip_);
  EXPECT_FALSE(shown_panel_);
  app_->midi_learn_target.reset();  // their Cancel
  frame();
  EXPECT_FALSE(app_->acts.midi_learn_mode);
  EXPECT_FALSE(shown_panel_);
}

TEST_F(Learn, FreeLearningFollowsTheEngineAndEachNewMappingFlashes) {
  app_->toggle_midi_learn();
  frame();
  EXPECT_TRUE(shown_panel_);
  state_ = json{{"learning", true}, {"waiting_for", "control"}, {"moved", {{"cc", 74}}}, {"last", nullptr}};
  frame();
  EXPECT_EQ(midi_learn_instruction(app_->midi_learn_reply, *app_->snapshot()),
            "CC 74 moved. Now move the control in Vornell it should drive.");
  state_["last"] = serialize_midi_map(mapping("master", "volume", 74));
  frame();
  ASSERT_TRUE(app_->learned_flash);
  EXPECT_EQ(app_->learned_flash->text, "Volume, Master  ←  CC 74");
  EXPECT_TRUE(app_->acts.midi_learn_mode);  // free learning goes on
  // Whatever the engine answers to midi_learn (an engine that cannot learn
  // yet refuses), the window's learn state is not rolled back.
  for (int i = 0; i < 200 && app_->link->pending_count() > 0; ++i) {
    frame(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(app_->link->pending_count(), 0u);
  EXPECT_TRUE(app_->acts.midi_learn_mode);
  if (app_->notice) {
    EXPECT_TRUE(app_->notice->is_error);  // a refusal is shown as an error notice
  }
  // Done switches learning off.
  app_->toggle_midi_learn();
  frame();
  EXPECT_FALSE(shown_panel_);
}

}  // namespace
}  // namespace vornell
