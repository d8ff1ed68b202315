#pragma once
// Counts live (not zombie) processes whose executable has a given file name
// and that run with this test process's temporary HOME (so parallel tests
// and other programs are not counted).
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin_env.h"

namespace vornell::testenv {

inline int live_processes_named(const std::string& name) {
  int count = 0;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return 0;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    char buf[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    std::string exe(buf, size_t(n));
    if (exe.substr(exe.rfind('/') + 1) != name) continue;
    std::ifstream env_file("/proc/" + std::to_string(pid) + "/environ");
    std::stringstream env;
    env << env_file.rdbuf();
    const std::string marker = std::string("HOME=") + temp_root() + '\0';
    if (('\0' + env.str()).find('\0' + marker) == std::string::npos) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') continue;
    ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace vornell::testenv
