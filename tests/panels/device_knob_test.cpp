// Parameter knobs bound to a built-in device on a real engine: a drag goes out
// as fx_set commands under one gesture and becomes one undo step; the menu's
// reset sends the default without a gesture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/panel_host.h"
#include "engine/commands/command.h"
#include "panel_frame.h"
#include "panels/param.h"

namespace vornell {
namespace {

using nlohmann::json;
using testing_support::PanelFrame;

// The App's host, with every command it sends written down.
class RecordingHost final : public PanelHost {
 public:
  explicit RecordingHost(App& app) : inner_(app) {}
  void send_command(const std::string& name, json args) override {
    sent.push_back({{"name", name}, {"args", args}});
    inner_.send_command(name, std::move(args));
  }
  double frame_time() const override { return inner_.frame_time(); }
  PendingParams& pending_params() override { return inner_.pending_params(); }
  std::optional<MidiLearnTarget>& midi_learn_target() override { return inner_.midi_learn_target(); }
  const Project& project() const override { return inner_.project(); }

  std::vector<json> sent;

 private:
  AppPanelHost inner_;
};

class DeviceKnob : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-knob-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    engine_ = Engine::start(false);
    app_ = App::create(engine_, p_.gui.gui, LaunchOptions{}, DemoIds{});
    CommandResult track = execute_command(*engine_, "track_add", {{"name", "Vox"}});
    ASSERT_TRUE(track.ok());
    track_id_ = (*track)["id"];
    CommandResult fx = execute_command(*engine_, "fx_add", {{"target", track_id_}, {"type", "compressor"}});
    ASSERT_TRUE(fx.ok()) << fx.error();
    fx_id_ = (*fx)["id"];
    host_ = std::make_unique<RecordingHost>(*app_);
    wait_until([&] { return device() != nullptr; });
  }
  void TearDown() override {
    host_.reset();
    app_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }

  const Plugin* device() {
    for (const Track& t : app_->snapshot()->tracks)
      for (const Plugin& p : t.chain)
        if (p.id == fx_id_) return &p;
    return nullptr;
  }
  // Takes replies and snapshots until `done` holds (bounded).
  template <class F>
  void wait_until(F done) {
    for (int i = 0; i < 5000; ++i) {
      app_->drain_replies();
      app_->take_snapshot();
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "timed out";
  }
  size_t undo_depth() { return engine_->undo_depth.load(); }

  // One frame with the threshold knob centred on (300, 300).
  void frame(double dt = 1.0 / 60.0) {
    app_->drain_replies();
    app_->take_snapshot();
    app_->frame_time = p_.gui.time() + dt;
    const Plugin* d = device();
    ASSERT_NE(d, nullptr);
    p_.frame(
        [&] {
          DevicePanelCtx ctx{*host_, track_id_, *d};
          device_param_knob(ctx, 300, 300, 40, "threshold_db", "Threshold", theme::accent);
        },
        dt);
  }
  std::vector<json> sent_named(const std::string& name) {
    std::vector<json> out;
    for (const json& c : host_->sent)
      if (c["name"] == name) out.push_back(c["args"]);
    return out;
  }

  std::filesystem::path dir_;
  PanelFrame p_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<App> app_;
  std::unique_ptr<RecordingHost> host_;
  std::string track_id_, fx_id_;
};

TEST_F(DeviceKnob, ADragOverTenFramesIsOneGestureAndOneUndoStep) {
  const size_t depth = undo_depth();
  p_.pointer = ImVec2(300, 300);
  frame();
  p_.primary = true;
  frame();
  for (int i = 1; i <= 10; ++i) {
    p_.pointer.y = 300 - 4.0f * i;
    frame(0.02);
    // While dragging the knob shows the pending value.
    ASSERT_TRUE(app_->pending_params.count("threshold_db"));
  }
  p_.primary = false;
  frame();
  std::vector<json> edits = sent_named("fx_set");
  ASSERT_GE(edits.size(), 3u);
  const json gesture = edits.front()["gesture"];
  ASSERT_TRUE(gesture.is_string());
  EXPECT_EQ(gesture.get<std::string>().rfind("ui-", 0), 0u);
  for (const json& e : edits) {
    EXPECT_EQ(e["gesture"], gesture);
    EXPECT_EQ(e["target"], track_id_);
    EXPECT_EQ(e["plugin"], fx_id_);
  }
  // 40 points up from -18 dB over a 190-point travel of -60..0, in 0.1 dB steps.
  const double want = snap_param_value(-18 + 60 * 40 / 190.0, ParamUnit::Db);
  EXPECT_DOUBLE_EQ(edits.back()["params"]["threshold_db"].get<double>(), want);

  wait_until([&] { return app_->link->pending_count() == 0 && device()->params.count("threshold_db"); });
  EXPECT_DOUBLE_EQ(device()->params.at("threshold_db"), want);
  EXPECT_EQ(undo_depth(), depth + 1);
  EXPECT_FALSE(app_->notice);
}

TEST_F(DeviceKnob, TheMenusResetSendsTheDefaultWithoutAGesture) {
  ASSERT_TRUE(execute_command(*engine_, "fx_set",
                              {{"target", track_id_}, {"plugin", fx_id_}, {"params", {{"threshold_db", -30.0}}}})
                  .ok());
  wait_until([&] { return device()->params.count("threshold_db") && device()->params.at("threshold_db") == -30.0; });
  p_.pointer = ImVec2(300, 300);
  frame();
  p_.secondary = true;
  frame();
  p_.secondary = false;
  frame();
  frame();  // the menu shows from its second frame
  ImGuiContext& g = *p_.gui.context();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  // The entries: "MIDI Learn", a separator, "Reset to default" at the bottom.
  ImVec2 reset(menu->DC.CursorStartPos.x + 5, menu->DC.CursorMaxPos.y - 4);
  p_.pointer = reset;
  p_.primary = true;
  frame();
  p_.primary = false;
  frame();
  std::vector<json> edits = sent_named("fx_set");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_FALSE(edits[0].contains("gesture"));
  EXPECT_DOUBLE_EQ(edits[0]["params"]["threshold_db"].get<double>(), -18.0);
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  wait_until([&] { return device()->params.at("threshold_db") == -18.0; });
}

TEST_F(DeviceKnob, AControlWhoseOwnMenuIsOpenGetsNoLearnMenu) {
  p_.pointer = ImVec2(300, 300);
  frame();
  // The knob says its own menu is open.
  p_.frame([&] {
    const ImGuiID knob = salt_id(salt_id(ImGui::GetID("param_knob"), fx_id_), "threshold_db");
    ImGui::GetStateStorage()->SetBool(salt_id(knob, "own_menu"), true);
  });
  p_.secondary = true;
  frame();
  p_.secondary = false;
  frame();
  EXPECT_EQ(p_.gui.context()->OpenPopupStack.Size, 0);
}

TEST_F(DeviceKnob, LearnActionsSendTheirCommandsAndValuesPreferThePendingOne) {
  const Plugin* d = device();
  DevicePanelCtx ctx{*host_, track_id_, *d};
  device_param_action(ctx, "threshold_db", static_cast<uint8_t>(MidiLearnAction::Learn));
  ASSERT_TRUE(app_->midi_learn_target);
  EXPECT_EQ(*app_->midi_learn_target, (MidiLearnTarget{track_id_, fx_id_, "threshold_db"}));
  EXPECT_TRUE(midi_learn_state(*host_, track_id_, fx_id_, "threshold_db").learning);
  EXPECT_FALSE(midi_learn_state(*host_, track_id_, fx_id_, "ratio").learning);
  EXPECT_FALSE(midi_learn_state(*host_, track_id_, std::nullopt, "threshold_db").learning);
  std::vector<json> learn = sent_named("midi_learn");
  ASSERT_EQ(learn.size(), 1u);
  EXPECT_EQ(learn[0], (json{{"on", true}, {"track", track_id_}, {"plugin", fx_id_}, {"param", "threshold_db"}}));
  device_param_action(ctx, "threshold_db", static_cast<uint8_t>(MidiLearnAction::CancelLearn));
  EXPECT_FALSE(app_->midi_learn_target);
  EXPECT_EQ(sent_named("midi_learn").back(), (json{{"on", false}}));
  device_param_action(ctx, "threshold_db", static_cast<uint8_t>(MidiLearnAction::Forget));
  EXPECT_EQ(sent_named("midi_map_remove").back(),
            (json{{"track", track_id_}, {"plugin", fx_id_}, {"param", "threshold_db"}}));
  // A parameter the kind lacks has no default to reset to.
  device_param_action(ctx, "no_such", static_cast<uint8_t>(MidiLearnAction::Reset));
  EXPECT_TRUE(sent_named("fx_set").empty());
  // Values: pending first, then the device, then the catalogue default.
  EXPECT_DOUBLE_EQ(param_value(*host_, *d, "ratio"), 3.0);
  EXPECT_DOUBLE_EQ(param_value(*host_, *d, "no_such"), 0.0);
  app_->pending_params["ratio"] = PendingValue{6.0, 0};
  EXPECT_DOUBLE_EQ(param_value(*host_, *d, "ratio"), 6.0);
}

}  // namespace
}  // namespace vornell
