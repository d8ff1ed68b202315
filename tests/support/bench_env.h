#pragma once
// A benchmark's own settings folder and the null audio driver, set up for
// the App and engine it starts and removed again afterwards.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vornell::testing_support {

class BenchEnv {
 public:
  explicit BenchEnv(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("vornell-bench-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    setenv("VORNELL_SETTINGS_DIR", dir_.c_str(), 1);
    setenv("VORNELL_AUDIO_DRIVER", "null", 1);
    unsetenv("VORNELL_MENU_DUMP");
  }
  ~BenchEnv() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchEnv(const BenchEnv&) = delete;
  BenchEnv& operator=(const BenchEnv&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace vornell::testing_support
