#pragma once
// The App on a real engine inside a headless toolkit context, with a
// settings folder of its own; frames are run by hand with the pointer where
// the test puts it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app.h"
#include "headless_gui.h"

namespace vornell::testing_support {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-appfx-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    unsetenv("VORNELL_MENU_DUMP");
  }
  void TearDown() override {
    app_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Starts the engine (with the null device open when asked) and the App.
  void start(bool open_audio = false) {
    engine_ = Engine::start(open_audio);
    app_ = App::create(engine_, g_.gui, LaunchOptions{}, DemoIds{});
  }
  // One frame `dt` after the previous, the primary button held when `down`.
  void frame(double dt = 1.0 / 60.0, bool down = false) {
    ImGui::SetCurrentContext(g_.context());
    ImGui::GetIO().MouseDown[0] = down;
    g_.begin(dt);
    app_->update();
    g_.end();
  }
  void frame_at(ImVec2 mouse, bool down, double dt = 1.0 / 60.0) {
    ImGui::SetCurrentContext(g_.context());
    ImGui::GetIO().MousePos = mouse;
    frame(dt, down);
  }
  // Runs frames (bounded) until every awaited reply has been handled.
  void settle() {
    for (int i = 0; i < 400 && app_->link->pending_count() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame_at(ImVec2(-1, -1), false);
    }
  }

  std::filesystem::path dir_;
  HeadlessGui g_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<App> app_;
};

}  // namespace vornell::testing_support
