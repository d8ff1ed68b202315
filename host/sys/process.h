#pragma once
// Helper processes on Linux: a child started in a process group of its own
// (its "job"), so it and everything it starts can be listed and ended
// together; exit words; the watch that ends a helper with its parent.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace vornell::sys {

struct ChildInJob {
  pid_t pid = -1;  // also the group id: the child leads its group
};

// exe with args (after the program path); the descriptors of inherit become
// 3, 4, ... in the child, every other one above 2 is closed; stdin and stdout
// read and write /dev/null, stderr is shared.
Result<ChildInJob> launch_in_job(const std::string& exe, const std::vector<std::string>& args,
                                 const std::vector<int>& inherit = {});
// SIGKILL to the group and to every process descended from the child; call
// before the child is reaped so its group id cannot be reused.
void kill_in_job(const ChildInJob& child);
// Reaps the child (after it ended or was killed).
void reap(const ChildInJob& child);

// The path of this process's executable, if it can be read.
std::optional<std::string> running_executable();
// "vornell-plugin-scan" beside the running executable or one folder up,
// when it exists as a file and is not the running executable itself.
std::optional<std::string> helper_beside(const std::string& self);

[[noreturn]] void exit_now(int code);
// Ends every other process of this process's group (what a helper started),
// then this process.
[[noreturn]] void exit_with_group(int code);
// A thread that waits on the pidfd of the process that started this one;
// when that ends, it ends the rest of this process group and exits 0.
// Returns false when the watch could not be set up.
bool exit_when_parent_ends(int parent_pidfd);
// pidfd of a process, or -1.
int open_pidfd(pid_t pid);

struct ExitStatus {
  enum Kind { exited, signalled, killed_by_host } kind = exited;
  int value = 0;  // exit code or signal number
};
std::string describe_exit(const std::optional<ExitStatus>& status);
// Whether the child ended, without reaping it; failed when that cannot be
// told (not our child, or an ending of another kind).
std::optional<ExitStatus> peek_exit(pid_t pid, bool& ended, bool& failed);

struct JobProcess {
  pid_t pid = 0;
  std::string name;  // file name of its executable; empty when unreadable
};
// Adds processes in the child's group or descended from it, other than the
// child, that are not in seen yet. Entries are never removed.
void list_job_processes(pid_t child, std::vector<JobProcess>& seen);

struct WatchedRun {
  std::string launched;  // names of the other programs seen, joined with ", "
  bool killed = false;   // the child had to be ended
  std::optional<ExitStatus> exit;
  bool activation_seen = false;
};
// Runs exe until it ends or time_limit passes (2 s more at most once a
// program named like "activation" shows up), then ends whatever is left of
// its group. Errors only when it cannot start.
Result<WatchedRun> run_watched_in_job(const std::string& exe, const std::vector<std::string>& args,
                                      std::chrono::nanoseconds time_limit);

}  // namespace vornell::sys
