#pragma once
// A JACK server of a test's own: `jackd -d dummy` (no sound card) under a
// unique name, ended by its process id. JACK keeps a machine-wide table of
// eight running servers; a server that was killed stays in it, so after a
// kill the helper starts and cleanly stops one more server of the same name,
// which frees the place.
//
// Only one test server lives at a time on the machine: with several servers
// coming up and going down at once, clients of one now and then fail to
// connect to it ("JACK server not running?") although it answers a probe.
// The helper holds a machine-wide file lock for its whole life.
#include <fcntl.h>
#include <jack/jack.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace vornell::testing_jack {

class JackTestServer {
 public:
  static bool installed() { return ::access("/usr/bin/jackd", X_OK) == 0; }

  // A name no other test or machine user picks.
  static std::string unique_name(const std::string& tag) {
    static std::atomic<int> counter{0};
    return "vornell-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  }

  explicit JackTestServer(std::string name)
      : name_(std::move(name)), log_("/tmp/" + name_ + ".log") {
    lock_fd_ = ::open("/tmp/vornell-jack-test-server.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ >= 0) {
      while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  ~JackTestServer() {
    if (pid_ > 0) {
      stop(SIGTERM);
    } else if (killed_ && spawn()) {
      // Give the killed server's place in JACK's table back.
      wait_ready();
      stop(SIGTERM);
    }
    std::remove(log_.c_str());
    // Clients of a killed server leave their semaphores behind; the name is
    // ours alone.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
      const std::string file = entry.path().filename().string();
      if (file.find("_" + name_ + "_") != std::string::npos) std::filesystem::remove(entry.path(), ec);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
  }

  const std::string& name() const { return name_; }

  // Starts the server and waits until a client can connect (at most 5 s).
  // Nothing on success, else what went wrong with the server's own output.
  std::optional<std::string> start() {
    if (!spawn()) return "jackd could not be started";
    if (wait_ready()) return std::nullopt;
    stop(SIGTERM);
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return "the JACK server did not come up: " + text.str();
  }

  // Ends the server the hard way, as a crash would.
  void kill_hard() {
    stop(SIGKILL);
    killed_ = true;
  }

 private:
  static void quiet(const char*) {}

  bool spawn() {
    pid_ = testing_support::spawn_program("/usr/bin/jackd",
                                          {"-n", name_, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
                                          {}, log_, log_);
    return pid_ > 0;
  }

  bool wait_ready() {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      jack_status_t jack_status{};
      const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
      if (jack_client_t* probe = jack_client_open("vornell-probe", options, &jack_status, name_.c_str())) {
        jack_client_close(probe);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string name_;
  std::string log_;
  pid_t pid_ = -1;
  bool killed_ = false;
  int lock_fd_ = -1;
};

}  // namespace vornell::testing_jack
