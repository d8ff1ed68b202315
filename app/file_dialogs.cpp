#include "app/file_dialogs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vornell {

std::vector<std::string> file_dialog_arguments(const std::string& title, const std::string& filter_name,
                                               const std::vector<std::string>& extensions,
                                               const std::optional<std::string>& proposed) {
  std::string filter = filter_name + " |";
  for (const std::string& e : extensions) filter += " *." + e;
  std::vector<std::string> argv = {"zenity", "--file-selection", "--title=" + title, "--file-filter=" + filter};
  if (proposed) {
    argv.push_back("--save");
    argv.push_back("--confirm-overwrite");
    argv.push_back("--filename=" + *proposed);
  }
  return argv;
}

Result<std::optional<std::string>> run_file_dialog(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return fail(std::string("cannot open a file dialog: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return fail("No file dialog could be shown: install zenity.");
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return fail("The file dialog ended unexpectedly.");
  // 1: cancelled; 127: the dialog program could not be run.
  if (WEXITSTATUS(status) == 127) return fail("No file dialog could be shown: install zenity.");
  if (WEXITSTATUS(status) != 0) return std::optional<std::string>();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(text);
}

}  // namespace vornell
