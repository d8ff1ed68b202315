#pragma once
// A real engine on the null driver with a temporary settings folder, library
// folder and trash folder, and the library commands run through the entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/commands/command.h"
#include "engine/core/paths.h"
#include "engine/runtime/engine.h"

namespace vornell::test {

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-lib-XXXXXX";
    root_ = mkdtemp(tmpl);
    settings_ = root_ / "settings";
    lib_ = root_ / "Library";
    setenv("VORNELL_SETTINGS_DIR", settings_.c_str(), 1);
    setenv("VORNELL_TRASH_DIR", (root_ / "Trash").c_str(), 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    engine_ = Engine::start(false);
    ASSERT_TRUE(run("library_set", {{"folders", {lib_.string()}}}).ok());
  }
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(root_);
  }
  CommandResult run(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return execute_command(*engine_, name, std::move(args));
  }
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto r = run(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r.ok() ? *r : nlohmann::json();
  }
  std::string error(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto r = run(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name << " should fail";
    return r.ok() ? "" : r.error();
  }
  std::string settings_text() { return read_file(settings_ / "settings.json").value_or(""); }
  nlohmann::json recent() { return ok("library_get")["recent"]; }

  std::filesystem::path root_, settings_, lib_;
  std::shared_ptr<Engine> engine_;
};

}  // namespace vornell::test
