#include "host/sys/process.h"

#include "plugins/plugin_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace vornell::sys {

namespace {

std::string os_error(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

struct ProcStat {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgrp = 0;
  char state = '?';
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The name may hold spaces and parentheses: the fields start after the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcStat s;
  s.pid = pid;
  rest >> s.state >> s.ppid >> s.pgrp;
  if (!rest) return std::nullopt;
  return s;
}

std::vector<ProcStat> all_processes() {
  std::vector<ProcStat> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    if (auto s = read_stat(pid_t(pid))) out.push_back(*s);
  }
  closedir(dir);
  return out;
}

// Live processes (zombies left out) in group `group` or descended from `root`.
std::vector<pid_t> members(pid_t root, pid_t group) {
  const auto procs = all_processes();
  std::set<pid_t> found{root};
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& p : procs) {
      if (found.count(p.pid)) continue;
      if (p.pgrp == group || found.count(p.ppid)) {
        found.insert(p.pid);
        grew = true;
      }
    }
  }
  std::vector<pid_t> out;
  for (const auto& p : procs)
    if (p.pid != root && found.count(p.pid) && p.state != 'Z') out.push_back(p.pid);
  return out;
}

std::string exe_name(pid_t pid) {
  char buf[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Peeks whether the child ended without reaping it.
std::optional<ExitStatus> peek_exit(pid_t pid, bool& ended, bool& failed) {
  siginfo_t info{};
  ended = false;
  failed = false;
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    failed = true;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;
  ended = true;
  if (info.si_code == CLD_EXITED) return ExitStatus{ExitStatus::exited, info.si_status};
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return ExitStatus{ExitStatus::signalled, info.si_status};
  failed = true;
  return std::nullopt;
}


Result<ChildInJob> launch_in_job(const std::string& exe, const std::vector<std::string>& args,
                                 const std::vector<int>& inherit) {
  // Copies of the inherited descriptors well above the targets 3, 4, ... so
  // that placing one never overwrites another.
  std::vector<int> staged;
  auto close_staged = [&] {
    for (int fd : staged) close(fd);
  };
  for (int fd : inherit) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 64 + int(inherit.size()));
    if (copy < 0) {
      const int err = errno;
      close_staged();
      return fail(os_error(err));
    }
    staged.push_back(copy);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (size_t i = 0; i < staged.size(); ++i) posix_spawn_file_actions_adddup2(&actions, staged[i], 3 + int(i));
  posix_spawn_file_actions_addclosefrom_np(&actions, 3 + int(staged.size()));

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_staged();
  if (rc != 0) return fail(os_error(rc));
  return ChildInJob{pid};
}

void kill_in_job(const ChildInJob& child) {
  if (child.pid <= 0) return;
  for (pid_t p : members(child.pid, child.pid)) kill(p, SIGKILL);
  killpg(child.pid, SIGKILL);
  kill(child.pid, SIGKILL);
  // SIGKILL lands asynchronously: wait (briefly) until nothing of the group
  // still runs, so the caller can rely on it being gone.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (auto left = members(child.pid, child.pid); !left.empty() && std::chrono::steady_clock::now() < give_up;
       left = members(child.pid, child.pid)) {
    for (pid_t p : left) kill(p, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void reap(const ChildInJob& child) {
  if (child.pid <= 0) return;
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> running_executable() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self.string();
}

std::optional<std::string> helper_beside(const std::string& self) {
  namespace fs = std::filesystem;
  const fs::path self_path(self);
  if (!self_path.has_parent_path()) return std::nullopt;
  for (const fs::path& candidate :
       {self_path.parent_path() / "vornell-plugin-scan", self_path.parent_path() / ".." / "vornell-plugin-scan"}) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    if (fs::equivalent(candidate, self_path, ec)) continue;
    if (candidate.lexically_normal() == self_path.lexically_normal()) continue;
    return candidate.string();
  }
  return std::nullopt;
}

void exit_now(int code) { _exit(code); }

void exit_with_group(int code) {
  const pid_t self = getpid();
  for (pid_t other : members(self, getpgrp())) kill(other, SIGKILL);
  _exit(code);
}

int open_pidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

bool exit_when_parent_ends(int parent_pidfd) {
  if (parent_pidfd < 0) return false;
  try {
    std::thread([parent_pidfd] {
      pollfd p{parent_pidfd, POLLIN, 0};
      for (;;) {
        const int n = poll(&p, 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        break;
      }
      exit_with_group(0);
    }).detach();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string describe_exit(const std::optional<ExitStatus>& status) {
  if (!status) return "ended";
  if (status->kind == ExitStatus::killed_by_host) return "exited with code 1";
  if (status->kind == ExitStatus::exited) return "exited with code " + std::to_string(status->value);
  std::string text = "died with signal " + std::to_string(status->value);
  switch (status->value) {
    case SIGSEGV: return text + " (access violation)";
    case SIGBUS: return text + " (bus error)";
    case SIGILL: return text + " (illegal instruction)";
    case SIGFPE: return text + " (arithmetic error)";
    case SIGABRT: return text + " (abort)";
    case SIGTRAP: return text + " (fail-fast)";
    case SIGKILL: return text + " (killed)";
    default: return text;
  }
}

void list_job_processes(pid_t child, std::vector<JobProcess>& seen) {
  for (pid_t p : members(child, child)) {
    if (std::any_of(seen.begin(), seen.end(), [p](const JobProcess& s) { return s.pid == p; })) continue;
    seen.push_back(JobProcess{p, exe_name(p)});
  }
}

Result<WatchedRun> run_watched_in_job(const std::string& exe, const std::vector<std::string>& args,
                                      std::chrono::nanoseconds time_limit) {
  auto started = launch_in_job(exe, args);
  if (!started) return fail("could not start " + exe + ": " + started.error());
  const ChildInJob child = *started;
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + time_limit;
  std::vector<JobProcess> seen;
  WatchedRun run;
  bool must_end = false;
  for (;;) {
    if (clock::now() >= deadline) {
      must_end = true;
      break;
    }
    list_job_processes(child.pid, seen);
    if (!run.activation_seen) {
      for (const auto& s : seen) {
        if (unicode_lower(s.name).find("activation") != std::string::npos) {
          run.activation_seen = true;
          deadline = std::min(deadline, clock::now() + std::chrono::seconds(2));
          break;
        }
      }
    }
    bool ended = false, failed = false;
    auto status = peek_exit(child.pid, ended, failed);
    if (failed) {
      must_end = true;
      break;
    }
    if (ended) {
      run.exit = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  list_job_processes(child.pid, seen);
  // Whatever is left of the group goes, also after a child that ended by
  // itself: programs it started do not outlive the run.
  kill_in_job(child);
  reap(child);
  run.killed = must_end;
  if (must_end) run.exit = std::nullopt;
  std::string previous;
  for (const auto& s : seen) {
    if (s.name.empty() || s.name == previous) continue;
    if (!run.launched.empty()) run.launched += ", ";
    run.launched += s.name;
    previous = s.name;
  }
  return run;
}

}  // namespace vornell::sys
