#pragma once
// The App on a real engine (null audio driver, a private settings folder and
// home) inside a headless toolkit context, with frames run by hand and the
// pointer where the test puts it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app.h"
#include "engine/commands/transaction.h"
#include "headless_gui.h"

namespace vornell::testing_support {

class AppFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    char tmpl[] = "/tmp/vornell-app-XXXXXX";
    dir_ = mkdtemp(tmpl);
    settings_ = dir_ / "settings";
    std::filesystem::create_directories(settings_);
    setenv("VORNELL_SETTINGS_DIR", settings_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    unsetenv("VORNELL_MENU_DUMP");
    engine_ = Engine::start(with_audio_);
    if (start_in_setup_) start();
  }
  void TearDown() override {
    app_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  // A new App on the engine (started in SetUp, the null device open with
  // `with_audio_`). A fresh settings folder opens on the Projects page;
  // without `start_page` it is closed, so the frames are about the main
  // layout.
  void start(LaunchOptions options = {}, bool start_page = false) {
    app_ = App::create(engine_, g_.gui, std::move(options), DemoIds{});
    if (!start_page) app_->ui.projects_menu_open = false;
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
  // Frames, the pointer and its button left as they are, until one leaves no
  // command unanswered and no audio retry running (at least one frame, at
  // most 60 s).
  void settle() {
    auto busy = [&] { return app_->link->pending_count() > 0 || app_->audio_retry_pending; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ImGui::SetCurrentContext(g_.context());
    const bool held = ImGui::GetIO().MouseDown[0];
    frame(1.0 / 60.0, held);
    while (busy() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      frame(1.0 / 60.0, held);
    }
    ASSERT_FALSE(busy()) << "replies never came back";
  }
  // Runs a command directly on the engine; it must succeed.
  json run(const std::string& name, json args) {
    CommandResult r = execute_command(*engine_, name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }

  // Set before SetUp runs (in the test class's constructor or SetUp).
  bool with_audio_ = false;
  bool start_in_setup_ = true;
  std::filesystem::path dir_, settings_;
  HeadlessGui g_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<App> app_;
};

}  // namespace vornell::testing_support
