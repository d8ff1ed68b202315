#include "engine/library/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>

#include "engine/core/paths.h"
#include "engine/model/document.h"

namespace vornell {

namespace fs = std::filesystem;

namespace {

const char* const kFields[] = {"library_folders", "recent",           "reopen_last",
                               "autosave",        "autosave_minutes", "autosave_keep"};

bool is_field(const std::string& key) {
  for (const char* f : kFields) {
    if (key == f) return true;
  }
  return false;
}

// Nested values are printed by the JSON library at level 0; shift every line
// after the first to the level where the value stands.
std::string indent_value(const nlohmann::json& value, int level) {
  std::string text = value.dump(2);
  std::string pad(static_cast<size_t>(level) * 2, ' ');
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += pad;
  }
  return out;
}

}  // namespace

Settings Settings::defaults() {
  Settings s;
  s.library_folders.push_back(default_library_folder().string());
  return s;
}

Result<Settings> parse_settings(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return fail("settings.json is not a JSON object");
  }
  Settings s = Settings::defaults();
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& v = it.value();
    if (!is_field(key)) {
      s.kept[key] = v;
      continue;
    }
    if (key == "library_folders") {
      if (!v.is_array()) continue;
      std::vector<std::string> folders;
      for (const auto& f : v) {
        if (f.is_string()) folders.push_back(f.get<std::string>());
      }
      if (!folders.empty()) s.library_folders = std::move(folders);
    } else if (key == "recent") {
      if (!v.is_array()) continue;
      s.recent.clear();
      for (const auto& entry : v) {
        auto r = recent_from_value(entry);
        if (!r.ok()) continue;
        bool seen = std::any_of(s.recent.begin(), s.recent.end(),
                                [&](const Recent& e) { return e.path == r->path; });
        if (!seen && s.recent.size() < kMaxRecentProjects) s.recent.push_back(std::move(r).value());
      }
    } else if (key == "reopen_last") {
      if (v.is_boolean()) s.reopen_last = v.get<bool>();
    } else if (key == "autosave") {
      if (v.is_boolean()) s.autosave = v.get<bool>();
    } else if (key == "autosave_minutes") {
      // A hand-edited file gets the same limits as library_set.
      if (v.is_number() && !std::isnan(v.get<double>()))
        s.autosave_minutes = std::clamp(v.get<double>(), kAutosaveMinutesMin, kAutosaveMinutesMax);
    } else if (key == "autosave_keep") {
      if (v.is_number() && !std::isnan(v.get<double>())) {
        const double keep = std::clamp(std::floor(v.get<double>()), double(kAutosaveKeepMin), double(kAutosaveKeepMax));
        s.autosave_keep = static_cast<uint32_t>(keep);
      }
    }
  }
  return s;
}

std::string serialize_settings(const Settings& s) {
  std::string out = "{\n";
  auto entry = [&](const std::string& key, const std::string& value_text, bool last) {
    out += "  " + nlohmann::json(key).dump() + ": " + value_text + (last ? "\n" : ",\n");
  };
  entry("library_folders", indent_value(nlohmann::json(s.library_folders), 1), false);
  // Recent entries are written by the record's own writer (path, name, opened).
  std::string recent_text;
  if (s.recent.empty()) {
    recent_text = "[]";
  } else {
    recent_text = "[\n";
    for (size_t i = 0; i < s.recent.size(); ++i) {
      recent_text += "    ";
      (void)serialize_recent_pretty(recent_text, s.recent[i], 2);  // integers and text only: cannot fail
      recent_text += i + 1 < s.recent.size() ? ",\n" : "\n";
    }
    recent_text += "  ]";
  }
  entry("recent", recent_text, false);
  entry("reopen_last", s.reopen_last ? "true" : "false", false);
  entry("autosave", s.autosave ? "true" : "false", false);
  entry("autosave_minutes", nlohmann::json(s.autosave_minutes).dump(), false);
  entry("autosave_keep", std::to_string(s.autosave_keep), s.kept.empty());
  size_t i = 0;
  for (const auto& [key, value] : s.kept) {
    entry(key, indent_value(value, 1), ++i == s.kept.size());
  }
  out += "}";
  return out;
}

void remember_recent(Settings& settings, Recent entry) {
  forget_recent(settings, entry.path);
  settings.recent.insert(settings.recent.begin(), std::move(entry));
  if (settings.recent.size() > kMaxRecentProjects) settings.recent.resize(kMaxRecentProjects);
}

bool forget_recent(Settings& settings, std::string_view path) {
  auto before = settings.recent.size();
  std::erase_if(settings.recent, [&](const Recent& r) { return r.path == path; });
  return settings.recent.size() != before;
}

fs::path settings_file(const fs::path& settings_folder) { return settings_folder / "settings.json"; }

Settings load_settings_from(const fs::path& settings_folder) {
  auto text = read_file(settings_file(settings_folder));
  if (!text.ok()) return Settings::defaults();
  auto parsed = parse_settings(*text);
  return parsed.ok() ? std::move(parsed).value() : Settings::defaults();
}

Result<Settings> update_settings(const fs::path& settings_folder,
                                 const std::function<Status(Settings&)>& change) {
  // Threads of this process serialise on the mutex; other processes on the
  // advisory lock of a file beside settings.json.
  static std::mutex process_lock;
  std::lock_guard<std::mutex> guard(process_lock);
  std::error_code ec;
  fs::create_directories(settings_folder, ec);
  fs::path lock_path = settings_folder / ".settings.lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd >= 0) {
    while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock_fd};

  fs::path file = settings_file(settings_folder);
  Settings settings = Settings::defaults();
  if (fs::exists(file, ec)) {
    auto text = read_file(file);
    auto parsed = text.ok() ? parse_settings(*text) : Result<Settings>(fail("unreadable"));
    if (parsed.ok()) {
      settings = std::move(parsed).value();
    } else {
      // Keep what the user had before anything replaces it.
      auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
      fs::path aside = settings_folder / ("settings.json.unreadable-" + std::to_string(stamp));
      fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail("cannot keep a copy of the unreadable " + file.string() + ": " + ec.message());
    }
  }
  Status changed = change(settings);
  if (!changed.ok()) return std::move(changed).take_error();
  Status written = write_file_atomic(file, serialize_settings(settings), 0600);
  if (!written.ok()) return std::move(written).take_error();
  return settings;
}

Status save_settings_section(const fs::path& settings_folder, const std::string& section,
                             const nlohmann::json& value) {
  auto r = update_settings(settings_folder, [&](Settings& s) -> Status {
    if (is_field(section)) return fail("'" + section + "' is not a section of its own");
    s.kept[section] = value;
    return {};
  });
  if (!r.ok()) return std::move(r).take_error();
  return {};
}

}  // namespace vornell
