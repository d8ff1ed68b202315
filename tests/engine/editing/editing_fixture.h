#pragma once
// A real engine on the null audio driver, driven through execute_command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/commands/command.h"
#include "engine/commands/transaction.h"
#include "engine/runtime/engine.h"

namespace vornell::testing_editing {

using nlohmann::json;
namespace fs = std::filesystem;

class EditingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vornell-editing-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    ::setenv("VORNELL_AUDIO_DRIVER", "null", 1);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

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
  const fs::path& dir() const { return dir_; }

  // The id of a new track of that kind and name.
  std::string add_track(const std::string& name, const std::string& kind = "audio") {
    return ok("track_add", {{"name", name}, {"kind", kind}})["id"].get<std::string>();
  }

  std::shared_ptr<Engine> engine;
  static fs::path dir_;
};

inline fs::path EditingTest::dir_;

}  // namespace vornell::testing_editing
