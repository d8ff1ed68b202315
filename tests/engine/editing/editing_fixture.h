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
#include "engine_fixture.h"

namespace vornell::testing_editing {

using nlohmann::json;
namespace fs = std::filesystem;

class EditingTest : public testing_support::EngineCommandTest {
 protected:
  // The id of a new track of that kind and name.
  std::string add_track(const std::string& name, const std::string& kind = "audio") {
    return ok("track_add", {{"name", name}, {"kind", kind}})["id"].get<std::string>();
  }

};

}  // namespace vornell::testing_editing
