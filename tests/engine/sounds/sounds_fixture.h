#pragma once
// An engine test with the sound library's process-wide stores emptied, the
// online catalogue switched off and a private library folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_fixture.h"
#include "engine/sounds/online/catalog.h"
#include "engine/sounds/prefs.h"
#include "engine/sounds/seams.h"
#include "engine/sounds/sounds.h"

namespace vornell::testing_support {

class SoundsTest : public EngineCommandTest {
 protected:
  void SetUp() override {
    ::setenv("VORNELL_SOUNDS_URL", "off", 1);
    lib_ = dir() / ("lib-" + std::to_string(++counter_));
    std::filesystem::create_directories(lib_);
    ::setenv("VORNELL_LIBRARY_DIR", lib_.c_str(), 1);
    reset_sound_prefs();
    reset_sound_catalog();
    set_preset_step_handler(nullptr);
    set_preset_preview_handler(nullptr);
    EngineCommandTest::SetUp();
  }
  void TearDown() override {
    reset_sound_catalog();
    reset_sound_prefs();
  }
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::filesystem::path lib_;
  static inline int counter_ = 0;
};

}  // namespace vornell::testing_support
