#include "engine/core/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vornell {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

fs::path home_dir() {
  std::string home = env("HOME");
  if (!home.empty()) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir) return fs::path(pw->pw_dir);
  }
  return fs::path(".");
}

fs::path settings_dir() {
  std::string dir = env("VORNELL_SETTINGS_DIR");
  if (!dir.empty()) return fs::path(dir);
  std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Vornell";
  return home_dir() / ".config" / "Vornell";
}

fs::path music_dir() {
  // user-dirs.dirs lines look like XDG_MUSIC_DIR="$HOME/Music".
  std::string config = env("XDG_CONFIG_HOME");
  fs::path dirs = (!config.empty() ? fs::path(config) : home_dir() / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_MUSIC_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      fs::path p = home_dir() / rest;
      // "$HOME/" alone means the user turned the music folder off.
      if (!rest.empty()) return p;
    } else if (!value.empty() && value.front() == '/') {
      return fs::path(value);
    }
  }
  return home_dir() / "Music";
}

fs::path default_library_folder() { return music_dir() / "Vornell"; }

std::string expand_home(std::string_view path) {
  if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
    return (home_dir() / std::string(path.substr(2))).string();
  }
  return std::string(path);
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, unsigned mode) {
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    return fail("no parent folder");
  }
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  name << "." << target.filename().string() << ".tmp-" << getpid() << "-" << stamp << "-"
       << counter.fetch_add(1);
  fs::path tmp = parent / name.str();

  auto describe = [&](const char* what) {
    return fail("cannot write " + target.string() + ": " + what + " (" + std::strerror(errno) + ")");
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return describe("cannot create a temporary file");
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Status s = describe("write failed");
      ::close(fd);
      ::unlink(tmp.c_str());
      return s;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    Status s = describe("flush failed");
    ::close(fd);
    ::unlink(tmp.c_str());
    return s;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    Status s = describe("rename failed");
    ::unlink(tmp.c_str());
    return s;
  }
  int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fail("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path.string() + ": read error");
  return ss.str();
}

}  // namespace vornell
