#include "engine/core/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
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
  sync_folder(parent);
  return {};
}

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when the name is one of write_file_atomic's
// temporary names, else nothing.
std::optional<long long> temp_file_writer(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const size_t tag = name.rfind(".tmp-");
  if (tag == std::string_view::npos || tag < 2) return std::nullopt;  // ".<name>" before the tag
  std::string_view rest = name.substr(tag + 5);
  const size_t a = rest.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = rest.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  std::string_view pid = rest.substr(0, a), stamp = rest.substr(a + 1, b - a - 1), n = rest.substr(b + 1);
  if (!all_digits(pid) || pid.size() > 9 || !all_digits(stamp) || !all_digits(n)) return std::nullopt;
  return std::stoll(std::string(pid));
}

}  // namespace

void sweep_stale_temp_files(const fs::path& folder) {
  constexpr auto kOld = std::chrono::hours(1);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::optional<long long> pid = temp_file_writer(it->path().filename().string());
    if (!pid) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    // A process that still runs may be writing it; a pid may also have been
    // given to another process since, so age settles it too.
    const bool writer_gone = *pid > 0 && ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    const bool old = !entry_ec && fs::file_time_type::clock::now() - written > kOld;
    if (writer_gone || old) fs::remove(it->path(), entry_ec);
  }
}

void sync_folder(const fs::path& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  const std::string shown = path.string();
  // Non-blocking, so that a FIFO without a writer cannot hold us before we
  // find out what the path is; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail("cannot read " + shown + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot read " + shown + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("cannot read " + shown + ": it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) {
    return fail("cannot read " + shown + ": it is not a regular file (a device, pipe or socket)");
  }
  auto too_large = [&] {
    return fail("cannot read " + shown + ": the file is larger than " + std::to_string(max_bytes >> 20) +
                " MB, the most a document may be");
  };
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return too_large();
  // One buffer of the file's size. Past it, a small probe finds the end; a
  // file that grows while it is read is read on up to the limit only.
  std::string out;
  try {
    out.resize(static_cast<size_t>(size));
    size_t have = 0;
    for (;;) {
      ssize_t n;
      if (have < out.size()) {
        n = ::read(fd, out.data() + have, out.size() - have);
        if (n > 0) have += static_cast<size_t>(n);
      } else {
        char probe[16384];
        n = ::read(fd, probe, sizeof probe);
        if (n > 0) {
          if (have + static_cast<size_t>(n) > max_bytes) return too_large();
          out.append(probe, static_cast<size_t>(n));
          have = out.size();
        }
      }
      if (n == 0) break;
      if (n < 0 && errno != EINTR) return fail("cannot read " + shown + ": " + std::strerror(errno));
    }
    out.resize(have);
  } catch (const std::bad_alloc&) {
    return fail("cannot read " + shown + ": not enough memory");
  }
  return out;
}

}  // namespace vornell
