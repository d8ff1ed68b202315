// The onboarding record, the play coach and the assistant's short texts.
#include "app/onboarding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/describe.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::HeadlessGui;

TEST(Onboarding, StartOfRunAudioFacts) {
  unsetenv("VORNELL_SHOT_NO_AUDIO");
  EXPECT_EQ(std::strlen(kExampleNoAudioMessage), 209u);
  struct Case {
    bool scripted;
    const char* scene;
    bool env;
    bool fake;
  } cases[] = {
      {true, "no-audio", false, true},   {true, "no-audio-banner", false, true}, {true, "mixer", true, true},
      {true, "mixer", false, false},     {false, "no-audio", true, false},
  };
  for (const Case& c : cases) {
    if (c.env) setenv("VORNELL_SHOT_NO_AUDIO", "", 1);
    Onboarding ob;
    ob.record_audio_start(c.scripted, c.scene, !c.scripted);
    OnboardingState s = ob.read();
    EXPECT_TRUE(s.audio_recorded);
    EXPECT_EQ(s.fake_no_audio, c.fake) << c.scene;
    EXPECT_EQ(s.no_audio_message.has_value(), c.fake) << c.scene;
    if (c.fake) {
      EXPECT_EQ(*s.no_audio_message, kExampleNoAudioMessage);
    }
    EXPECT_EQ(s.engine_no_output, !c.scripted);
    // Once per run.
    ob.record_audio_start(!c.scripted, "no-audio", c.scripted);
    EXPECT_EQ(ob.read().scripted_run, c.scripted);
    unsetenv("VORNELL_SHOT_NO_AUDIO");
  }
}

TEST(Onboarding, SignaturesSoundAndPlay) {
  Onboarding ob;
  EXPECT_EQ(ob.note_audio_signature("failed"), std::make_pair(true, true));
  EXPECT_EQ(ob.note_audio_signature("failed"), std::make_pair(false, false));
  EXPECT_EQ(ob.note_audio_signature("alsa|48000"), std::make_pair(true, false));
  EXPECT_EQ(ob.note_audio_signature("failed"), std::make_pair(true, false));

  ob.set_hint("Press Space to hear your beat");
  EXPECT_EQ(ob.note_playback_progress(2, false, false, true, false), std::make_pair(true, false));
  EXPECT_EQ(ob.note_playback_progress(2, false, false, false, false), std::make_pair(false, false));
  EXPECT_EQ(ob.note_playback_progress(2, false, false, true, false), std::make_pair(false, false));
  EXPECT_TRUE(ob.read().hint);
  EXPECT_EQ(ob.note_playback_progress(3, true, false, true, true), std::make_pair(false, true));
  OnboardingState s = ob.read();
  EXPECT_FALSE(s.hint);
  EXPECT_TRUE(s.played);
  EXPECT_EQ(s.track_count, 3u);
  ob.reach_milestone("first_play");
  EXPECT_EQ(ob.note_playback_progress(3, false, true, true, true), std::make_pair(false, false));
  EXPECT_TRUE(ob.read().recorded);
  // Playback stopped: the hint stays gone.
  EXPECT_FALSE(ob.read().hint);
  ob.hide_no_sound_banner();
  EXPECT_TRUE(ob.read().banner_hidden);
  EXPECT_FALSE(ob.pending_first_beat());
}

TEST(PlayCoach, ShownUnderThePlayButtonAndGoneOnClick) {
  Onboarding ob;
  OnboardingState s = ob.read();
  s.hint = "Press Space to hear your beat";
  EXPECT_FALSE(play_coach_shown(s, false, 1, true));  // no Play button drawn
  s.play_anchor = std::make_pair(ImVec2(100, 10), ImVec2(140, 40));
  EXPECT_TRUE(play_coach_shown(s, false, 1, true));
  EXPECT_FALSE(play_coach_shown(s, true, 1, true));
  EXPECT_FALSE(play_coach_shown(s, false, 0, true));
  EXPECT_FALSE(play_coach_shown(s, false, 1, false));
  ImVec2 pos = play_coach_position(*s.play_anchor);
  EXPECT_EQ(pos.x, 102);
  EXPECT_EQ(pos.y, 46);

  HeadlessGui g;
  ob.set_hint(s.hint);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(500, 500);
  g.begin();
  draw_play_coach(ob, *s.hint, pos);
  g.end();
  EXPECT_TRUE(ob.read().hint);
  io.MousePos = ImVec2(pos.x + 20, pos.y + 20);
  io.MouseDown[0] = true;
  g.begin();
  draw_play_coach(ob, *s.hint, pos);
  g.end();
  io.MouseDown[0] = false;
  g.begin();
  draw_play_coach(ob, *s.hint, pos);
  g.end();
  EXPECT_FALSE(ob.read().hint);
}

TEST(AssistantTexts, ParametersArgumentsAndChannels) {
  json params = {{"threshold_db", -18}, {"attack_ms", 10.5}, {"b3_gain", 3},  {"b3_freq", 1250}, {"low_cut", 80},
                 {"cut_hz", 80},        {"mix", 0.3333},     {"b3_on", 1},    {"ping_pong", 0},  {"mode", "tape"},
                 {"hold", true},        {"x_on", 0.5},       {"y_on", 0.51},  {"z_on", "on"},    {"g", 2}};
  std::vector<std::string> texts = param_entries_with_units(params, 100);
  std::vector<std::string> want = {"attack 10.5 ms", "b3 freq 1250 Hz", "b3 gain 3 dB", "b3 on",  "cut hz 80 Hz",
                                   "g 2",            "hold true",       "low cut 80 Hz", "mix 0.33", "mode tape",
                                   "ping pong off",  "threshold -18 dB", "x off",        "y on",     "z off"};
  EXPECT_EQ(texts, want);
  EXPECT_EQ(param_entries_with_units(params, 2).size(), 2u);
  EXPECT_TRUE(param_entries_with_units(json::object(), 4).empty());

  EXPECT_EQ(brief_param_entries(json{{"a_b", {1, 2}}, {"c", {{"d", 1}}}, {"e", -0.001}}, 3),
            (std::vector<std::string>{"a_b \xE2\x80\xA6", "c \xE2\x80\xA6", "e -0"}));
  EXPECT_EQ(rounded_arg_entries(json{{"time_sig", {3, 4}}, {"bpm", 120.26}}),
            (std::vector<std::string>{"bpm 120.3", "time sig 3/4"}));
  EXPECT_EQ(switch_arg_entries(json{{"loop_enabled", true}, {"metronome", false}, {"level", 2.999}}),
            (std::vector<std::string>{"level 3", "loop enabled on", "metronome off"}));
  EXPECT_EQ(input_channel_numbers(json::parse(R"([0, 1, 1.0, -1, "2"])")), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(input_channel_numbers(json::array()).empty());

  std::vector<int> points(50);
  for (int i = 0; i < 50; ++i) points[i] = i;
  std::function<std::string(const int&)> fmt = [](const int& p) { return std::to_string(p); };
  auto sampled = sample_points(points, 24, fmt);
  EXPECT_EQ(sampled, (std::vector<std::string>{"0", "24", "48"}));
  EXPECT_TRUE(sample_points(std::vector<int>{}, 3, fmt).empty());

  Track t = Track::create(TrackKind::instrument, "Keys", 0);
  Plugin a, b, inst, fx;
  a.id = "a";
  b.id = "b";
  inst.id = "inst";
  fx.id = "midi";
  t.chain = {a, b};
  t.instrument = inst;
  t.midi_fx = fx;
  std::vector<std::string> ids;
  for (const Plugin* p : track_device_refs(t)) ids.push_back(p->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "inst"}));
}

}  // namespace
}  // namespace vornell
