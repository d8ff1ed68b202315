#pragma once
// The App on a real engine (null audio driver, a private settings folder)
// inside a headless toolkit context, with frames run by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "engine/commands/transaction.h"
#include "headless_gui.h"

namespace vornell::testing_support {

class AppOnEngine : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    char tmpl[] = "/tmp/vornell-app-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    unsetenv("VORNELL_MENU_DUMP");
    engine_ = Engine::start(false);
    app_ = App::create(engine_, g_.gui, LaunchOptions{}, DemoIds{});
  }
  void TearDown() override {
    app_.reset();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
  void frame(double dt = 1.0 / 60.0) {
    g_.begin(dt);
    app_->update();
    g_.end();
  }
  // Frames until every sent command has had its reply (at most 60 s), then one more.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app_->link->pending_count() > 0 && std::chrono::steady_clock::now() < deadline) {
      frame();
      if (app_->link->pending_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(app_->link->pending_count(), 0u);
    frame();
  }
  // Runs a command directly on the engine; it must succeed.
  json run(const std::string& name, json args) {
    CommandResult r = execute_command(*engine_, name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }

  std::filesystem::path dir_;
  HeadlessGui g_;
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<App> app_;
};

}  // namespace vornell::testing_support
