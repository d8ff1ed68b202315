// The transport bar, its button painters and the status strip: their texts,
// sizes and colours as plain functions, and a TEMPO drag in a headless frame
// reaching the engine.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/status_strip.h"
#include "app/transport_bar.h"
#include "app/transport_buttons.h"
#include "engine/commands/transaction.h"
#include "engine/tempo/tempo_map.h"
#include "app_fixture.h"
#include "panels/small_widgets.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(TransportBar, CompactBelow1250AndChipsNarrowWhenCrowded) {
  BarSizes narrow = bar_sizes(1249), wide = bar_sizes(1250);
  EXPECT_TRUE(narrow.compact);
  EXPECT_FALSE(wide.compact);
  EXPECT_FLOAT_EQ(narrow.cluster, 566);
  EXPECT_FLOAT_EQ(wide.cluster, 686);
  EXPECT_FLOAT_EQ(wide.position, 214);
  EXPECT_FLOAT_EQ(narrow.key, 84);
  EXPECT_FLOAT_EQ(cluster_left(0, 1600, 686), 457);
  EXPECT_FLOAT_EQ(cluster_left(0, 700, 566), 250);
  EXPECT_FLOAT_EQ(chip_widths(1600, 457 + 686).assistant, 84);
  EXPECT_FLOAT_EQ(chip_widths(1300, 357 + 686).assistant, 72);
  EXPECT_FLOAT_EQ(chip_widths(1300, 357 + 686).exported, 52);
  EXPECT_FLOAT_EQ(chip_widths(1400, 357 + 686).audio, 58);
}

TEST(TransportBar, CpuMeterTextNeverPasses100AndColoursByLoad) {
  struct Case {
    float cpu;
    const char* text;
    Color color;
    float fraction;
  } cases[] = {
      {1.7f, "100%", rgb(224, 106, 94), 1.0f}, {0.5f, "50%", rgb(88, 185, 138), 0.5f},
      {0.8f, "80%", rgb(217, 184, 60), 0.8f},  {-1.0f, "0%", rgb(88, 185, 138), 0.0f},
      {NAN, "0%", rgb(88, 185, 138), 0.0f},
  };
  for (const Case& c : cases) {
    CpuMeterLook m = cpu_meter_look(c.cpu);
    EXPECT_EQ(m.text, c.text) << c.cpu;
    EXPECT_EQ(m.color, c.color) << c.cpu;
    EXPECT_FLOAT_EQ(m.fraction, c.fraction) << c.cpu;
  }
}

TEST(TransportBar, TempoCommitsOneDecimalAndNeverANonFiniteValue) {
  EXPECT_EQ(tempo_to_send(100, 119.96), 120.0);
  EXPECT_EQ(tempo_to_send(100, 119.94), 119.9);
  EXPECT_EQ(tempo_to_send(100, 100.25), 100.3);  // half away from zero
  EXPECT_EQ(tempo_to_send(120, 120), std::nullopt);
  EXPECT_EQ(tempo_to_send(120, 120 + 1e-12), std::nullopt);
  EXPECT_EQ(tempo_to_send(120, NAN), std::nullopt);
  EXPECT_EQ(tempo_to_send(120, INFINITY), std::nullopt);
}

TEST(TransportBar, TheTempoFieldFollowsThePointInEffect) {
  Project p = Project::create("Song", 48000);
  p.bpm = 100;
  TempoField plain = tempo_field(p, 3.0, false);
  EXPECT_EQ(plain.kind, TempoField::Kind::project_bpm);
  EXPECT_DOUBLE_EQ(plain.bpm, 100);

  p.tempo.points = {TempoPoint{4, 90, false}, TempoPoint{8, 140, true}, TempoPoint{16, 60, false}};
  // Before the first point the first point is in effect.
  TempoField before = tempo_field(p, 0.1, false);
  EXPECT_EQ(before.kind, TempoField::Kind::point);
  EXPECT_EQ(before.point, 0u);
  EXPECT_DOUBLE_EQ(before.bpm, 90);
  // Playing: read only, whatever the point.
  EXPECT_EQ(tempo_field(p, 0.1, true).kind, TempoField::Kind::read_only);
  // Inside the ramp from beat 8 to 16: read only even when stopped, the
  // ramped tempo shown.
  TempoMap map = TempoMap::of(p);
  TempoField ramp = tempo_field(p, map.beat_to_seconds(12), false);
  EXPECT_EQ(ramp.kind, TempoField::Kind::read_only);
  EXPECT_NEAR(ramp.bpm, 100, 1e-6);
  TempoField last = tempo_field(p, map.beat_to_seconds(20), false);
  EXPECT_EQ(last.kind, TempoField::Kind::point);
  EXPECT_EQ(last.point, 2u);
}

TEST(TransportBar, Texts) {
  EXPECT_EQ(key_text("C", "major"), "C maj");
  EXPECT_EQ(key_text("A", "minor"), "A min");
  EXPECT_EQ(key_text("D", "minor pentatonic"), "D minor pentatonic");
  EXPECT_EQ(minutes_seconds_text(65.25), "1:05.250");
  EXPECT_EQ(minutes_seconds_text(-3), "0:00.000");
  EXPECT_EQ(minutes_seconds_text(NAN), "0:00.000");
  Project p = Project::create("Song", 48000);  // 120 bpm, 4/4: a beat is 0.5 s
  EXPECT_EQ(bar_beat_text(p, 0), "1.1.1");
  EXPECT_EQ(bar_beat_text(p, 16 * 2.0 + 2 * 0.5 + 0.125 + 0.01), "17.3.2");
  EXPECT_EQ(signature_text(p, 0), "4/4");
  EXPECT_EQ(signature_start_bar(p, 30), 1);
  p.tempo.sigs = {SigPoint{4, {3, 4}}, SigPoint{8, {6, 8}}};
  TempoMap map = TempoMap::of(p);
  EXPECT_EQ(signature_start_bar(p, 1.0), 1);  // before the first change
  EXPECT_EQ(signature_start_bar(p, map.bar_to_seconds(5) + 0.1), 5);
  EXPECT_EQ(signature_text(p, map.bar_to_seconds(5) + 0.1), "3/4");
  EXPECT_EQ(signature_start_bar(p, map.bar_to_seconds(9)), 9);
  EXPECT_EQ(project_scale_names().size(), 9u);
  EXPECT_EQ(pitch_names()[6], "F#");
}

TEST(StatusStrip, DeviceText) {
  json reply = {{"current",
                 {{"output", "Speakers"},
                  {"sample_rate", 48000},
                  {"buffer_size", 256},
                  {"input_latency_ms", 5.2},
                  {"output_latency_ms", 6.1}}}};
  EXPECT_EQ(device_status_text(reply), "Speakers  \xc2\xb7  48.0 kHz  \xc2\xb7  256 smp  \xc2\xb7  11.3 ms");
  EXPECT_EQ(device_status_text(json{{"current", {{"output", "Line"}}}}),
            "Line  \xc2\xb7  0.0 kHz  \xc2\xb7  0 smp  \xc2\xb7  0.0 ms");
  for (const json& bad : {json{{"current", {{"output", ""}}}}, json{{"current", json::object()}}, json{{"current", 3}},
                          json::object(), json(nullptr)})
    EXPECT_EQ(device_status_text(bad), "No audio device") << bad;
  EXPECT_EQ(plugin_latency_text(0, 48000), std::nullopt);
  EXPECT_EQ(plugin_latency_text(480, 48000), "Plugin latency 10.0 ms (480 smp)  \xc2\xb7");
  EXPECT_EQ(plugin_latency_text(480, 0), "Plugin latency 480000.0 ms (480 smp)  \xc2\xb7");
}

TEST(ButtonPainters, FrameColours) {
  const Color amber = rgb(227, 165, 69);
  ButtonColors idle = button_colors(false, false, false, amber);
  EXPECT_EQ(idle.background, rgb(42, 46, 51));
  EXPECT_EQ(idle.glyph, rgb(217, 220, 225));
  EXPECT_EQ(button_colors(false, false, true, amber).background, rgb(34, 37, 41));
  EXPECT_EQ(button_colors(false, true, false, amber).glyph, rgb(255, 255, 255));
  ButtonColors on = button_colors(true, false, false, amber);
  ButtonColors on_hover = button_colors(true, true, false, amber);
  EXPECT_EQ(on.background, on_hover.background);  // no hover change while active
  EXPECT_EQ(on.background, rgb(94, 79, 56));
  EXPECT_EQ(on.border, rgb(140, 103, 46));
  EXPECT_EQ(on.glyph, amber);
  EXPECT_EQ(button_colors(true, true, true, amber).background, rgb(75, 63, 45));
  MicCapsule cap = mic_capsule(0.85f);
  EXPECT_NEAR(cap.width, 3.91f, 1e-5);
  EXPECT_NEAR(cap.height, 7.14f, 1e-5);
  EXPECT_EQ(cap.radius, 2);
  EXPECT_EQ(mic_capsule(0).radius, 0);
}

TEST(SmallWidgets, ShortcutTextsInThisPlatformsForm) {
  EXPECT_EQ(platform_shortcut_text("Projects (Shift-Cmd-O)"), "Projects (Ctrl+Shift+O)");
  EXPECT_EQ(platform_shortcut_text("Undo (Cmd-Z)"), "Undo (Ctrl+Z)");
  EXPECT_EQ(platform_shortcut_text("or press Cmd-R to record"), "or press Ctrl+R to record");
  EXPECT_EQ(platform_shortcut_text("Stop (Space)"), "Stop (Space)");
}

// The App in a headless frame with the null device open, so the device
// lists name it.
class BarFrame : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    with_audio_ = true;
    AppFixture::SetUp();
  }
};

TEST_F(BarFrame, ATempoDragSendsOnlyItsRoundedEndValue) {
  ASSERT_TRUE(execute_command(*engine_, "project_set", {{"bpm", 99.96}}).ok());
  frame_at(ImVec2(-1, -1), false);
  settle();
  ASSERT_DOUBLE_EQ(app_->snapshot()->bpm, 99.96);
  // The TEMPO box of a 1600-wide bar: cluster at 457, box from 891 to 965.
  const float cy = app_->menu_bar_height + 25;
  ImVec2 at(928, cy + 7);
  frame_at(at, false);
  frame_at(at, true);
  // 80 pixels at 0.25 bpm each: the drag ends on 119.96.
  for (int i = 1; i <= 8; ++i) frame_at(ImVec2(at.x + 10.0f * i, at.y), true);
  settle();
  EXPECT_DOUBLE_EQ(app_->snapshot()->bpm, 99.96);  // nothing while the drag runs
  frame_at(ImVec2(at.x + 80.0f, at.y), false);
  settle();
  EXPECT_DOUBLE_EQ(app_->snapshot()->bpm, 120.0);
}

TEST_F(BarFrame, TheAudioChipAsksForTheDeviceListsOnceAndTheStripShowsTheDevice) {
  frame_at(ImVec2(-1, -1), false);
  const float cy = app_->menu_bar_height + 25;
  const ImVec2 audio(1467, cy);  // the Audio chip of a 1600-wide bar
  auto click = [&] {
    frame_at(audio, false);
    frame_at(audio, true);
    frame_at(audio, false);
  };
  click();
  EXPECT_TRUE(app_->ui.audio_settings_open);
  EXPECT_TRUE(app_->ui.device_lists_pending);
  const size_t sent = app_->link->pending_count();
  EXPECT_EQ(sent, 2u);
  click();  // closes: sends nothing
  click();  // opens again before the reply: still nothing new
  // Unless the audio list came back in between, the reopening sent nothing.
  if (!app_->ui.audio_device_status) {
    EXPECT_LE(app_->link->pending_count(), sent);
  }
  settle();
  ASSERT_TRUE(app_->ui.audio_device_status);
  EXPECT_FALSE(app_->ui.device_lists_pending);
  const std::string text = device_status_text(*app_->ui.audio_device_status);
  EXPECT_EQ(text.rfind("Null Output  \xc2\xb7  ", 0), 0u) << text;
  EXPECT_NE(text.find(" kHz  \xc2\xb7  "), std::string::npos) << text;
}

TEST_F(BarFrame, RecordWithNothingArmedSaysHowToArm) {
  frame_at(ImVec2(-1, -1), false);
  const size_t pending = app_->link->pending_count();
  toggle_recording(*app_);
  ASSERT_TRUE(app_->notice);
  EXPECT_TRUE(app_->notice->is_error);
  EXPECT_EQ(app_->notice->text,
            "Arm a track to record (R on its header), or press Ctrl+R to record now on a new one.");
  EXPECT_EQ(app_->link->pending_count(), pending);
}

}  // namespace
}  // namespace vornell
