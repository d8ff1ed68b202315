// The shell helpers with a stand-in file manager on PATH, the real trash of
// GLib in a private data folder, and a real child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/runtime/shell.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Writes an "xdg-open" that records each argument on its own line.
std::filesystem::path install_recorder(const std::filesystem::path& bin, const std::filesystem::path& log) {
  std::filesystem::create_directories(bin);
  const auto script = bin / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string()
                        << "'; done\nprintf 'END\\n' >> '" << log.string() << "'\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string wait_for_log(const std::filesystem::path& log) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("END\n") != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

TEST(Shell, PathsReachTheFileManagerAsOneArgument) {
  TempDir dir;
  const auto log = dir.path() / "args.log";
  install_recorder(dir.path() / "bin", log);
  ScopedEnv path("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");

  struct Case {
    std::string label;
    bool reveal;
    std::string path;
    std::string expected_arg;
  };
  const std::string odd = (dir.path() / "My Songs; rm -rf ~ $(touch pwned) 'q'").string();
  const std::vector<Case> cases = {
      {"folder with spaces and shell text", false, odd, odd},
      {"reveal opens the containing folder", true, odd + "/mix final.wav", odd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(log);
    Status started = c.reveal ? reveal_in_file_manager(c.path) : open_folder_in_file_manager(c.path);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(wait_for_log(log), c.expected_arg + "\nEND\n");
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(Shell, MissingFileManagerIsAnError) {
  TempDir dir;
  ScopedEnv path("PATH", (dir.path() / "empty").string());
  Status started = open_folder_in_file_manager(dir.path().string());
  EXPECT_FALSE(started.ok());
  EXPECT_FALSE(started.error().empty());
}

TEST(Shell, MoveToTrash) {
  TempDir dir;
  // GLib reads the data folder once per process; this test is the only one
  // that trashes, and ctest runs each test in its own process.
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  std::filesystem::create_directories(dir.path() / "data");
  const auto victim = dir.path() / "old take.wav";
  std::ofstream(victim) << "audio";
  Status moved = move_to_recycle_bin(victim.string());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_FALSE(std::filesystem::exists(victim));

  const auto missing = dir.path() / "not here";
  Status refused = move_to_recycle_bin(missing.string());
  ASSERT_FALSE(refused.ok());
  const std::string prefix = "cannot move " + missing.string() + " to the Recycle Bin: ";
  EXPECT_EQ(refused.error().rfind(prefix, 0), 0u) << refused.error();
  EXPECT_GT(refused.error().size(), prefix.size());
}

TEST(Shell, ExitedProcessIdNamesNoLivingProcess) {
  const std::uint32_t pid = exited_process_id();
  ASSERT_GT(pid, 1u);
  EXPECT_NE(pid, static_cast<std::uint32_t>(::getpid()));
  errno = 0;
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace vornell
