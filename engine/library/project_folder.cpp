#include "engine/library/project_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "engine/core/paths.h"
#include "engine/library/format.h"
#include "engine/library/loaded_values.h"
#include "engine/model/document.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

namespace fs = std::filesystem;

namespace {

double round_to(double v, double scale) { return std::round(v * scale) / scale; }

const char* const kProjectSubfolders[] = {"audio", "bounces", "references", "backups", ".vornell"};

// Nanosecond modification time, so an autosave written in the same second as
// a save still compares correctly.
std::optional<int64_t> mtime_ns(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

nlohmann::json project_thumbnail_json(const Project& project) {
  TempoMap map = TempoMap::of(project);
  bool single = map.tempo_segments().size() <= 1;
  double bpm = map.tempo_segments().empty() ? project.bpm : map.tempo_segments().front().bpm_start;
  nlohmann::json lanes = nlohmann::json::array();
  for (const Track& track : project.tracks) {
    nlohmann::json clips = nlohmann::json::array();
    for (const Clip& clip : track.clips) {
      if (clip.muted) continue;
      nlohmann::json c = {{"s", round_to(clip.start, 1000)}, {"l", round_to(clip.length, 1000)}};
      if (clip.kind == ClipKind::midi) {
        nlohmann::json notes = nlohmann::json::array();
        size_t count = 0;
        for (const Note& note : clip.notes) {
          if (count++ >= 160) break;
          double s, e;
          if (single && bpm > 0) {
            s = clip.start + note.start * (60.0 / bpm);
            e = note.length * (60.0 / bpm) + s;
          } else {
            s = map.beat_to_seconds(map.seconds_to_beat(clip.start) + note.start);
            e = map.beat_to_seconds(map.seconds_to_beat(s) + note.length);
          }
          notes.push_back({round_to(s - clip.start, 100), round_to(e - s, 100), note.pitch});
        }
        c["n"] = std::move(notes);
      }
      clips.push_back(std::move(c));
    }
    lanes.push_back({{"color", track.color}, {"clips", std::move(clips)}});
  }
  return {{"length", round_to(project_end(project), 1000)}, {"lanes", std::move(lanes)}};
}

namespace {

// Temporary files a killed save left in the folders a save writes to.
void sweep_killed_saves(const fs::path& folder) {
  for (const fs::path& where : {folder, folder / ".vornell", folder / "backups"}) sweep_stale_temp_files(where);
}

}  // namespace

Status save_project_folder(const Project& project, const fs::path& folder) {
  auto text = serialize_project_pretty(project);
  if (!text.ok()) return fail("cannot save the project: " + text.error());
  // The document must read back as the same project before it may replace
  // the one on disk.
  auto back = parse_project(*text);
  if (!back.ok() || !back->eq(project)) {
    return fail("cannot save the project: its text does not read back" +
                (back.ok() ? std::string() : " (" + back.error() + ")"));
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  for (const char* sub : kProjectSubfolders) {
    fs::create_directories(folder / sub, ec);
    if (ec) return fail("cannot create " + (folder / sub).string() + ": " + ec.message());
  }
  sweep_killed_saves(folder);
  Status written = write_file_atomic(folder / "project.json", *text);
  if (!written.ok()) return written;
  // The thumbnail only decorates the project list: a failure here does not
  // fail the save.
  (void)write_file_atomic(folder / ".vornell" / "thumbnail.json", project_thumbnail_json(project).dump());
  return {};
}

Result<LoadedProject> load_project_folder(const fs::path& given) {
  std::error_code ec;
  fs::path file = fs::is_directory(given, ec) ? given / "project.json" : given;
  auto text = read_file(file);
  if (!text.ok()) return std::move(text).take_error();
  auto parsed = parse_project(*text);
  if (!parsed.ok()) return fail("not an Vornell project: " + parsed.error());
  LoadedProject out{std::move(parsed).value(), {}};
  settle_loaded_project(out.project);
  fs::path folder = fs::absolute(file, ec).parent_path();
  sweep_killed_saves(folder);
  std::optional<std::string> old_folder = out.project.path;
  out.project.path = folder.string();

  for (auto& [id, asset] : out.project.assets.edit()) {
    fs::path p(asset.path);
    if (fs::exists(p, ec)) continue;
    std::optional<fs::path> found;
    if (old_folder && !old_folder->empty()) {
      fs::path rel = p.lexically_relative(fs::path(*old_folder));
      if (!rel.empty() && *rel.begin() != "..") {
        fs::path candidate = folder / rel;
        if (fs::exists(candidate, ec)) found = candidate;
      }
    }
    if (!found && p.has_filename()) {
      fs::path candidate = folder / "audio" / p.filename();
      if (fs::exists(candidate, ec)) found = candidate;
    }
    if (found) {
      asset.path = found->string();
    } else {
      out.missing_audio.push_back(asset.path);
    }
  }
  return out;
}

Result<fs::path> write_autosave(const Project& project, const fs::path& project_folder) {
  auto text = serialize_project_pretty(project);
  if (!text.ok()) return fail("cannot autosave: " + text.error());
  fs::path backups = project_folder / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return fail("cannot create " + backups.string() + ": " + ec.message());
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // Within one second the suffix counts up past every autosave of that
  // second still there, so a newer autosave never takes an older one's name.
  const std::string base = "autosave-" + std::string(stamp);
  int highest = 0;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == base + ".json") {
      highest = std::max(highest, 1);
    } else if (name.rfind(base + "-", 0) == 0 && name.size() > base.size() + 6 &&
               name.compare(name.size() - 5, 5, ".json") == 0) {
      std::string digits = name.substr(base.size() + 1, name.size() - base.size() - 6);
      if (!digits.empty() && digits.size() < 9 &&
          digits.find_first_not_of("0123456789") == std::string::npos) {
        highest = std::max(highest, std::stoi(digits));
      }
    }
  }
  fs::path target = highest == 0 ? backups / (base + ".json")
                                 : backups / (base + "-" + std::to_string(highest + 1) + ".json");
  Status written = write_file_atomic(target, *text);
  if (!written.ok()) return std::move(written).take_error();
  return target;
}

std::vector<fs::path> list_autosaves(const fs::path& project_folder) {
  std::vector<std::pair<int64_t, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(project_folder / "backups", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("autosave-", 0) != 0 || it->path().extension() != ".json") continue;
    if (!it->is_regular_file(ec)) continue;
    found.emplace_back(mtime_ns(it->path()).value_or(0), it->path());
  }
  // Newest first: by time, then by name; a longer name carries a later
  // suffix of the same second ("-10" after "-9").
  auto key = [](const std::pair<int64_t, fs::path>& f) {
    std::string name = f.second.filename().string();
    return std::tuple(f.first, name.size(), name);
  };
  std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

void prune_autosaves(const fs::path& project_folder, size_t keep) {
  auto files = list_autosaves(project_folder);
  std::error_code ec;
  for (size_t i = keep; i < files.size(); ++i) fs::remove(files[i], ec);
}

Status write_session_file(const fs::path& settings_folder, const SessionFile& session) {
  nlohmann::json j = {{"pid", session.pid}, {"name", session.name}};
  if (session.project) j["project"] = *session.project;
  if (session.autosave) j["autosave"] = *session.autosave;
  std::error_code ec;
  fs::create_directories(settings_folder, ec);
  return write_file_atomic(settings_folder / "session.json", j.dump(2), 0600);
}

void clear_session_file(const fs::path& settings_folder) {
  std::error_code ec;
  fs::remove(settings_folder / "session.json", ec);
}

std::optional<nlohmann::json> check_recovery(const fs::path& settings_folder) {
  auto text = read_file(settings_folder / "session.json");
  if (!text.ok()) return std::nullopt;
  nlohmann::json s = nlohmann::json::parse(*text, nullptr, false);
  if (!s.is_object() || !s.contains("pid") || !s["pid"].is_number_unsigned()) return std::nullopt;
  uint64_t pid = s["pid"].get<uint64_t>();
  if (pid == static_cast<uint64_t>(getpid())) return std::nullopt;
  // A process that still runs (or that we may not signal) did not crash.
  if (pid > 0 && pid <= static_cast<uint64_t>(INT32_MAX) &&
      (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
    return std::nullopt;
  }
  if (!s.contains("autosave") || !s["autosave"].is_string()) return std::nullopt;
  fs::path autosave = s["autosave"].get<std::string>();
  auto autosave_time = mtime_ns(autosave);
  if (!autosave_time) return std::nullopt;
  std::string project;
  if (s.contains("project") && s["project"].is_string()) {
    project = s["project"].get<std::string>();
    auto project_time = mtime_ns(fs::path(project) / "project.json");
    if (project_time && *project_time >= *autosave_time) return std::nullopt;
  }
  int64_t when = *autosave_time / 1000000000;
  LocalDateTime t = local_date_time(when);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", t.hour, t.minute);
  std::string name = s.contains("name") && s["name"].is_string() ? s["name"].get<std::string>() : "";
  return nlohmann::json{{"autosave", autosave.string()}, {"time", when},       {"clock", clock},
                        {"when", format_when(when)},    {"project", project}, {"name", name}};
}

uint64_t folder_size(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(st)) return 0;
  if (fs::is_regular_file(st)) {
    auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
  }
  uint64_t total = 0;
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    auto s = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_regular_file(s)) {
      auto n = it->file_size(ec);
      if (!ec) total += n;
      ec.clear();
    }
  }
  return total;
}

}  // namespace vornell
