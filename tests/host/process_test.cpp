// Helper processes: started in a group of their own, watched with a time
// limit, ended with everything they started, and their exits in words.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "host/sys/process.h"
#include "live_processes.h"

namespace vornell::sys {
namespace {

using namespace std::chrono_literals;

TEST(ExitWords, Table) {
  struct Case {
    std::optional<ExitStatus> status;
    const char* words;
  };
  const Case cases[] = {
      {std::nullopt, "ended"},
      {ExitStatus{ExitStatus::exited, 0}, "exited with code 0"},
      {ExitStatus{ExitStatus::exited, 3}, "exited with code 3"},
      {ExitStatus{ExitStatus::killed_by_host, SIGKILL}, "exited with code 1"},
      {ExitStatus{ExitStatus::signalled, SIGSEGV}, "died with signal 11 (access violation)"},
      {ExitStatus{ExitStatus::signalled, SIGBUS}, "died with signal 7 (bus error)"},
      {ExitStatus{ExitStatus::signalled, SIGILL}, "died with signal 4 (illegal instruction)"},
      {ExitStatus{ExitStatus::signalled, SIGFPE}, "died with signal 8 (arithmetic error)"},
      {ExitStatus{ExitStatus::signalled, SIGABRT}, "died with signal 6 (abort)"},
      {ExitStatus{ExitStatus::signalled, SIGTRAP}, "died with signal 5 (fail-fast)"},
      {ExitStatus{ExitStatus::signalled, SIGKILL}, "died with signal 9 (killed)"},
      {ExitStatus{ExitStatus::signalled, SIGUSR1}, "died with signal 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_exit(c.status), c.words);
}

TEST(LaunchInJob, InheritedDescriptorsArePlacedFromThreeAndTheChildLeadsItsGroup) {
  int first[2], second[2];
  ASSERT_EQ(pipe2(first, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(second, O_CLOEXEC), 0);
  // Given in the order second, first: the child must see them as 3 and 4.
  auto child = launch_in_job("/bin/sh", {"-c", "echo three >&3; echo four >&4; ls /proc/self/fd >&3"},
                             {second[1], first[1]});
  ASSERT_TRUE(child.ok()) << child.error();
  close(first[1]);
  close(second[1]);
  EXPECT_EQ(getpgid(child->pid), child->pid);
  reap(*child);
  auto read_all = [](int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
  };
  const std::string on_three = read_all(second[0]);
  EXPECT_EQ(read_all(first[0]), "four\n");
  EXPECT_EQ(on_three.substr(0, 6), "three\n");
  // Only 0-4 (and the listing's own descriptor) are open in the child.
  EXPECT_EQ(on_three.find("\n6\n"), std::string::npos) << on_three;
}

TEST(LaunchInJob, MissingProgramIsAnError) {
  auto child = launch_in_job("/nonexistent/helper", {});
  ASSERT_FALSE(child.ok());
  EXPECT_NE(child.error().find("(os error 2)"), std::string::npos) << child.error();
}

TEST(RunWatched, EndingsTable) {
  const std::string activation = VNL_TEST_PLUGIN_ROOT "/vnl-activation";
  struct Case {
    const char* what;
    std::string script;
    std::chrono::nanoseconds limit;
    bool killed;
    std::string words;
    bool activation;
    const char* launched;
  };
  const Case cases[] = {
      {"exit code", "exit 7", 20s, false, "exited with code 7", false, ""},
      {"crash", "kill -SEGV $$", 20s, false, "died with signal 11 (access violation)", false, ""},
      {"time limit", "sleep 30; true", 300ms, true, "ended", false, "sleep"},
      {"activation program", "'" + activation + "' & sleep 30; true", 20s, true, "ended", true, nullptr},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto run = run_watched_in_job("/bin/sh", {"-c", c.script}, c.limit);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(run.ok()) << c.what;
    EXPECT_EQ(run->killed, c.killed) << c.what;
    EXPECT_EQ(describe_exit(run->exit), c.words) << c.what;
    EXPECT_EQ(run->activation_seen, c.activation) << c.what;
    if (c.launched != nullptr) {
      EXPECT_EQ(run->launched, c.launched) << c.what;
    }
    if (c.activation) {
      EXPECT_NE(run->launched.find("vnl-activation"), std::string::npos) << run->launched;
      EXPECT_LT(took, 3s) << "an activation program ends the run within 2 s of being seen";
    }
  }
  EXPECT_EQ(testenv::live_processes_named("vnl-activation"), 0);
}

TEST(RunWatched, ProgramsStartedByAChildThatEndedDoNotOutliveTheRun) {
  const std::string activation = VNL_TEST_PLUGIN_ROOT "/vnl-activation";
  auto run = run_watched_in_job("/bin/sh", {"-c", "'" + activation + "' & sleep 0.3; exit 0"}, 20s);
  ASSERT_TRUE(run.ok());
  EXPECT_FALSE(run->killed);
  EXPECT_EQ(describe_exit(run->exit), "exited with code 0");
  EXPECT_EQ(testenv::live_processes_named("vnl-activation"), 0);
}

TEST(RunWatched, ProgramThatCannotStart) {
  auto run = run_watched_in_job("/nonexistent/helper", {}, 1s);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().rfind("could not start /nonexistent/helper: ", 0), 0u) << run.error();
}

}  // namespace
}  // namespace vornell::sys
