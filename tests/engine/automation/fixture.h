#pragma once
// The shared engine fixture with a way to put a whole project in place.
#include "engine/model/project.h"
#include "engine_fixture.h"

namespace vornell::test {

class EngineTest : public testing_support::EngineCommandTest {
 protected:
  // Puts a project in place as the engine's, with an empty history.
  void load(const Project& p) {
    EngineLock guard = lock_project(*engine);
    guard->project = p;
    guard->undo.clear();
    guard->redo.clear();
  }
  std::size_t undo_depth() { return depth(); }
};

}  // namespace vornell::test
