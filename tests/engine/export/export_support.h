#pragma once
// Shared helpers of the export tests: child processes with their output,
// test projects and signals (temporary folders come from the asset tests).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "engine/model/project.h"
#include "tests/engine/assets/test_support.h"

extern char** environ;

namespace vornell::exporttest {

using test::TempDir;

struct Ran {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Runs a program with an argument vector (no shell) and extra environment
// entries ("NAME=value"); collects what it prints.
inline Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env_extra = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const auto& e : env_extra) env_text.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fd[1]);
  Ran ran;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fd[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  }
  ::close(pipe_fd[0]);
  return ran;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
inline uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

inline std::vector<float> sine(double freq, double rate, size_t frames, double amplitude) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate));
  }
  return out;
}

// A project with one clip per (start, length) on an audio track "Bass".
inline Project song_with_clips(std::vector<std::pair<double, double>> clips, std::string name = "Song") {
  Project p = Project::create(std::move(name), 48000);
  Track t = Track::create(TrackKind::audio, "Bass", 0);
  for (auto [start, length] : clips) {
    Clip c;
    c.id = "clip_" + std::to_string(t.clips.size());
    c.start = start;
    c.length = length;
    t.clips.push_back(c);
  }
  p.tracks.push_back(std::move(t));
  return p;
}

}  // namespace vornell::exporttest
