#pragma once
// A real engine on the null driver with a temporary settings folder, and a
// short way to run commands on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/commands/command.h"
#include "engine/commands/transaction.h"
#include "engine/model/project.h"
#include "engine/runtime/engine.h"

namespace vornell::test {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("vornell-automation-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VORNELL_SETTINGS_DIR", (dir_.path() / "settings").c_str(), 1);
    engine_ = Engine::start(false);
    ASSERT_TRUE(engine_);
  }
  void TearDown() override { engine_.reset(); }

  // Puts a project in place as the engine's, with an empty history.
  void load(const Project& p) {
    EngineLock guard = lock_project(*engine_);
    guard->project = p;
    guard->undo.clear();
    guard->redo.clear();
  }
  Project project() { return snapshot_project(*engine_); }
  std::size_t undo_depth() {
    EngineLock guard = lock_project(*engine_);
    return guard->undo.size();
  }
  CommandResult run(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return execute_command(*engine_, name, std::move(args));
  }
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    CommandResult r = run(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : nlohmann::json();
  }
  std::string error(const std::string& name, nlohmann::json args) {
    CommandResult r = run(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name;
    return r.ok() ? std::string() : r.error();
  }

  TempDir dir_;
  std::shared_ptr<Engine> engine_;
};

}  // namespace vornell::test
