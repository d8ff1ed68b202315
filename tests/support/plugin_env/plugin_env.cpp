#include "plugin_env.h"

#include <gtest/gtest.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/main_queue.h"
#include "host/records.h"
#include "host/scan.h"
#include "host/shim/vh.h"
#include "host/sys/process.h"

namespace fs = std::filesystem;

namespace vornell::testenv {

namespace {

const char* const plugin_names[] = {"VnlGain", "VnlProbe", "VnlLatency", "VnlCrash", "VnlHang"};

constexpr const char* nowhere_display = ":59000";
std::string g_root;
std::optional<sys::ChildInJob> g_xvfb;

void make_environment() {
  std::string pattern = (fs::temp_directory_path() / "vornell-plugin-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_root = pattern;
  const fs::path vst3 = fs::path(g_root) / ".vst3";
  fs::create_directories(vst3);
  fs::create_directories(fs::path(g_root) / "settings");
  fs::create_directories(fs::path(g_root) / "tmp");
  for (const char* name : plugin_names) {
    const fs::path built = fs::path(VNL_TEST_PLUGIN_ROOT) / (std::string(name) + "_artefacts") /
                           VNL_TEST_BUILD_TYPE / "VST3" / (std::string(name) + ".vst3");
    std::error_code ec;
    fs::copy(built, vst3 / built.filename(), fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    if (ec) fs::copy(built, vst3 / built.filename(), fs::copy_options::recursive);
  }
  setenv("HOME", g_root.c_str(), 1);
  setenv("TMPDIR", (fs::path(g_root) / "tmp").c_str(), 1);
  setenv("VORNELL_SETTINGS_DIR", (fs::path(g_root) / "settings").c_str(), 1);
  // A display no server runs on: JUCE falls back to :0.0 when DISPLAY is
  // unset, and a display of this machine that comes and goes would take
  // helper processes down with it. Window tests start their own Xvfb.
  setenv("DISPLAY", nowhere_display, 1);
}

// Xvfb outlives this process by a moment: a watcher ends it once we are
// gone. Ending it while we still run would pull the display from under the
// plugins' window code, which may take the process down on its way out.
void end_with_this_process(pid_t xvfb) {
  const int self = sys::open_pidfd(getpid());
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (self < 0 || devnull < 0) return;
  const pid_t watcher = fork();
  if (watcher == 0) {
    // Only async-signal-safe calls here. Nothing of ours is kept open, so
    // whoever reads our output is not held up by the watcher.
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (self > 3) syscall(SYS_close_range, 3u, unsigned(self - 1), 0u);
    syscall(SYS_close_range, unsigned(self + 1), ~0u, 0u);
    pollfd p{self, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    kill(-xvfb, SIGKILL);
    kill(xvfb, SIGKILL);
    _exit(0);
  }
  close(self);
  close(devnull);
}

void remove_environment() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

}  // namespace

const std::string& temp_root() { return g_root; }

std::string bundle_path(const std::string& name) { return (fs::path(g_root) / ".vst3" / (name + ".vst3")).string(); }

std::string scan_helper_path() { return VNL_SCAN_HELPER; }

std::string uid_of(const std::string& name) {
  const std::string file = bundle_path(name);
  const std::string text = run_on_main([&] { return describe_plugin_file("VST3", file); });
  auto plugins = parse_scan_result(text);
  if (!plugins || plugins->empty()) return {};
  return plugins->front().uid;
}

bool ensure_display() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (g_xvfb) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  auto xvfb = sys::launch_in_job("/usr/bin/Xvfb", {"-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                 {fds[1]});
  close(fds[1]);
  if (!xvfb) {
    close(fds[0]);
    return false;
  }
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    sys::kill_in_job(*xvfb);
    sys::reap(*xvfb);
    return false;
  }
  g_xvfb = *xvfb;
  end_with_this_process(xvfb->pid);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  intern_desktop_atoms();
  return true;
}

}  // namespace vornell::testenv

// The shim's message thread is this main thread: it pumps messages while
// the tests run on a second thread.
// A crash of a plugin test prints where it happened before it ends the run.
static void print_crash(int sig) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, 2);
  signal(sig, SIG_DFL);
  raise(sig);
}

int main(int argc, char** argv) {
  signal(SIGSEGV, print_crash);
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  vornell::testenv::make_environment();
  signal(SIGPIPE, SIG_IGN);
  vh_init(0);
  std::atomic<bool> done{false};
  int result = 1;
  std::thread tests([&] {
    result = RUN_ALL_TESTS();
    done.store(true);
  });
  while (!done.load()) {
    vh_pump_messages(10);
    vornell::drain_main_jobs();
  }
  tests.join();
  vornell::testenv::remove_environment();
  std::fflush(nullptr);
  // JUCE's singletons are not torn down in order here; the tests are done.
  _exit(result);
}
