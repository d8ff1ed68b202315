// The audio settings window: what it builds from a device report, and the
// window on the null driver changing the buffer size, failing and retrying.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/status_strip.h"
#include "engine/io/null_driver.h"
#include <imgui.h>
#include <imgui_internal.h>

#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(DeviceView, TheReportIsReadKeyByKey) {
  json info = {{"driver", "alsa"},
               {"drivers", {{{"id", "alsa"}, {"name", "ALSA"}, {"note", "Works with every device"}},
                            {{"id", "jack"}, {"name", "JACK"}, {"control_panel", true}},
                            {{"id", 3}, {"name", "bad"}}}},
               {"outputs", {{{"name", "Out A"}, {"sample_rates", {44100, -1, "x", 96000}}, {"buffer_sizes", json::array()}},
                            {{"name", 5}}}},
               {"inputs", {{{"name", "In A"}}}},
               {"current", {{"output", "Out A"}, {"sample_rate", 44100}, {"buffer_size", 256}, {"input_latency_ms", 2.25},
                            {"output_latency_ms", 5.5}, {"input_converted_from", 44100}}}};
  DeviceView v = build_device_view(info);
  EXPECT_EQ(v.output_names, (std::vector<std::string>{"Out A"}));
  EXPECT_EQ(v.input_names, (std::vector<std::string>{"In A"}));
  ASSERT_EQ(v.drivers.size(), 2u);
  EXPECT_TRUE(v.drivers[1].control_panel);
  EXPECT_EQ(v.current_input, "none");
  EXPECT_EQ(v.rate_choices, (std::vector<uint64_t>{44100, 96000}));
  EXPECT_EQ(v.size_choices, (std::vector<uint64_t>{32, 64, 128, 256, 512, 1024, 2048, 4096}));
  EXPECT_EQ(latency_line(v), "in 2.2 ms   out 5.5 ms   round trip 7.8 ms");
  EXPECT_EQ(driver_label(v), "ALSA");
  EXPECT_FALSE(driver_choice(v, "ALSA"));
  EXPECT_EQ(*driver_choice(v, "JACK"), (json{{"driver", "jack"}}));
  EXPECT_EQ(input_conversion_note(44100), "The input runs at 44.1 kHz and is converted to the session's rate.");

  // An output without an entry: the fallbacks; an empty rate list stays empty.
  info["current"]["output"] = "Elsewhere";
  info["driver"] = "pulse";
  v = build_device_view(info);
  EXPECT_EQ(v.rate_choices, (std::vector<uint64_t>{44100, 48000}));
  EXPECT_EQ(driver_label(v), "pulse");
  info["outputs"][0]["sample_rates"] = json::array();
  info["current"]["output"] = "Out A";
  EXPECT_TRUE(build_device_view(info).rate_choices.empty());
  EXPECT_EQ(latency_line(build_device_view(json{{"current", json::object()}})),
            "in 0.0 ms   out 0.0 ms   round trip 0.0 ms");

  EXPECT_EQ(read_choice("128 samples", " samples", 256), 128u);
  EXPECT_EQ(read_choice("lots samples", " samples", 256), 256u);
  EXPECT_EQ(read_choice("48000 Hz", " Hz", 48000), 48000u);
  EXPECT_EQ(learned_controls_label(1), "1 learned control…");
  EXPECT_EQ(learned_controls_label(3), "3 learned controls…");
}

TEST(DeviceView, WhetherSoundCanComeOut) {
  using Kind = AudioOutputState::Kind;
  EXPECT_EQ(audio_output_problem(std::nullopt, std::nullopt, false).kind, Kind::not_read);
  auto working = audio_output_problem(json{{"current", {{"output", "Out"}, {"sample_rate", 48000}}}}, std::nullopt, false);
  EXPECT_EQ(working.kind, Kind::working);
  EXPECT_EQ(working.sample_rate, 48000u);
  auto none = audio_output_problem(json{{"current", json::object()}, {"outputs", json::array()}}, std::nullopt, false);
  EXPECT_TRUE(none.no_devices);
  EXPECT_EQ(none.message.rfind("No audio output device was found.", 0), 0u);
  auto closed = audio_output_problem(json{{"current", json::object()}, {"outputs", {{{"name", "Out"}}}}}, std::nullopt, false);
  EXPECT_FALSE(closed.no_devices);
  EXPECT_EQ(closed.message, "The audio output could not be opened.");
  auto failed = audio_output_problem(json{{"current", {{"output", "Out"}}}}, std::string("device busy"), false);
  EXPECT_EQ(failed.kind, Kind::problem);
  EXPECT_EQ(failed.message, "device busy");
  auto lost = audio_output_problem(json{{"current", {{"output", "Out"}}}, {"output_lost", "the sound server went away"}},
                                   std::nullopt, false);
  EXPECT_EQ(lost.message, "the sound server went away");
  auto capture = audio_output_problem(std::nullopt, std::string("simulated"), true);
  EXPECT_EQ(capture.kind, Kind::problem);
  EXPECT_EQ(capture.message, "simulated");
  EXPECT_EQ(audio_output_problem(json::array(), std::nullopt, false).no_devices, true);
}

class AudioWindow : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    saved_ = null_driver_settings();
    with_audio_ = true;
    AppFixture::SetUp();
  }
  void TearDown() override {
    AppFixture::TearDown();
    set_null_driver_settings(saved_);
  }
  AudioOutputState state() {
    return audio_output_problem(app_->ui.audio_device_status, app_->last_audio_error, app_->capture_no_audio);
  }
  NullDriverSettings saved_;
};

TEST_F(AudioWindow, TheBufferSizeChangesTheLatencyAndAFailedDeviceComesBackOnRetry) {
  app_->ui.audio_settings_open = true;
  request_device_lists(*app_);
  settle();
  ASSERT_TRUE(app_->ui.audio_device_status);
  EXPECT_EQ(state().kind, AudioOutputState::Kind::working);
  EXPECT_EQ(state().output, kNullOutputName);
  DeviceView before = build_device_view(*app_->ui.audio_device_status);
  const uint32_t other = before.buffer_size == 128 ? 1024 : 128;

  // Choosing a buffer size sends audio_configure; the fresh report shows it.
  app_->send_device_change(json{{"buffer_size", other}});
  settle();
  DeviceView after = build_device_view(*app_->ui.audio_device_status);
  EXPECT_EQ(after.buffer_size, other);
  EXPECT_NE(latency_line(after), latency_line(before));
  EXPECT_GT(after.output_latency_ms, 0.0);

  // The device fails: retry reports the engine's reason and the check says so.
  NullDriverSettings broken = saved_;
  broken.output_fault = NullFault::NotAvailable;
  set_null_driver_settings(broken);
  app_->retry_audio_output();
  app_->retry_audio_output();  // a second click while the first is in flight sends nothing more
  settle();
  ASSERT_TRUE(app_->last_audio_error);
  AudioOutputState failed = state();
  EXPECT_EQ(failed.kind, AudioOutputState::Kind::problem);
  EXPECT_EQ(failed.message, *app_->last_audio_error);
  EXPECT_FALSE(failed.message.empty());

  set_null_driver_settings(saved_);
  app_->retry_audio_output();
  settle();
  EXPECT_FALSE(app_->last_audio_error);
  EXPECT_EQ(state().kind, AudioOutputState::Kind::working);
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

class Banner : public testing_support::AppFixture {
 protected:
  Banner() { start_in_setup_ = false; }
  bool banner_shown() {
    g_.begin();
    app_->update();
    ImGuiWindow* w = ImGui::FindWindowByName("no_sound_banner");
    bool shown = w && w->Active;
    g_.end();
    return shown;
  }
};

TEST_F(Banner, TheNoSoundBannerShowsUnlessHiddenOrTheSettingsShowTheSame) {
  start();
  EXPECT_FALSE(banner_shown());  // nothing read yet
  app_->audio_problem_seen = true;  // no automatic retry in this test
  app_->ui.audio_device_status = json{{"current", json::object()}, {"outputs", json::array()}};
  EXPECT_TRUE(banner_shown());
  EXPECT_EQ(no_sound_title(true), "No sound: no audio output found");
  EXPECT_EQ(no_sound_title(false), "No sound: Vornell could not open your audio output");
  app_->ui.audio_settings_open = true;
  EXPECT_FALSE(banner_shown());
  app_->ui.audio_settings_open = false;
  app_->no_sound_dismissed = true;
  EXPECT_FALSE(banner_shown());
  app_->no_sound_dismissed = false;
  // The start screen of an empty library shows no banner.
  app_->ui.projects_menu_open = true;
  app_->projects_list = json::array();
  app_->thumbnails_requested = true;
  EXPECT_FALSE(banner_shown());
}

TEST_F(Banner, TheFirstProblemOfARunGetsOneAutomaticRetry) {
  start();
  app_->ui.audio_device_status = json{{"current", json::object()}, {"outputs", json::array()}};
  g_.begin();
  app_->update();
  g_.end();
  EXPECT_TRUE(app_->audio_problem_seen);
  EXPECT_TRUE(app_->audio_retry_pending);
  settle();
  EXPECT_FALSE(app_->audio_retry_pending);
}

}  // namespace
}  // namespace vornell
