#pragma once
// An App on a real engine inside a headless toolkit context: a fresh
// settings folder and home, the null driver, and frames driven by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "headless_gui.h"

namespace vornell::testing_support {

class AppTest : public ::testing::Test {
 protected:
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
  }
  void TearDown() override {
    app_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Builds the App; `start_page` false closes the start screen so that the
  // frames are about the main layout.
  void create(LaunchOptions options = {}, bool start_page = false) {
    app_ = App::create(engine_, g_.gui, std::move(options), DemoIds{});
    if (!start_page) app_->projects_page_open = false;
  }
  void frame(double dt = 1.0 / 60.0) {
    g_.begin(dt);
    app_->update();
    g_.end();
  }
  // Frames until every reply has come back (bounded).
  void settle() {
    for (int i = 0; i < 1000; ++i) {
      frame();
      if (app_->link->pending_count() == 0 && !app_->audio_retry_pending) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "replies never came back";
  }

  bool with_audio_ = false;
  std::filesystem::path dir_, settings_;
  HeadlessGui g_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<App> app_;
};

}  // namespace vornell::testing_support
