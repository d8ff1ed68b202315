#pragma once
// A real engine on the null audio driver, driven through execute_command,
// with a private settings folder for the suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/commands/command.h"
#include "engine/commands/transaction.h"
#include "engine/runtime/engine.h"

namespace vornell::testing_support {

class EngineCommandTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("vornell-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    ::setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  void SetUp() override { engine = Engine::start(false); }

  CommandResult run(const std::string& name, json args = json::object()) {
    return execute_command(*engine, name, std::move(args));
  }
  json ok(const std::string& name, json args = json::object()) {
    CommandResult r = run(name, args);
    EXPECT_TRUE(r.ok()) << name << " " << args << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }
  std::string error(const std::string& name, json args = json::object()) {
    CommandResult r = run(name, args);
    EXPECT_FALSE(r.ok()) << name << " " << args << " unexpectedly gave " << (r.ok() ? r->dump() : "");
    return r.ok() ? std::string() : r.error();
  }
  std::size_t depth() {
    EngineLock g = lock_project(*engine);
    return g->undo.size();
  }
  Project project() { return snapshot_project(*engine); }
  const std::filesystem::path& dir() const { return dir_; }

  std::shared_ptr<Engine> engine;
  static inline std::filesystem::path dir_;
};

}  // namespace vornell::testing_support
