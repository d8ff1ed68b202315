#include "engine/tempo/retime.h"
#include "engine/library/library_commands.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "engine/commands/command.h"
#include "engine/commands/runtime_sync.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/core/paths.h"
#include "engine/io/audio_shared.h"
#include "engine/library/format.h"
#include "engine/library/library_state.h"
#include "engine/library/loaded_values.h"
#include "engine/library/project_folder.h"
#include "engine/library/trash.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/shell.h"

namespace vornell {

namespace fs = std::filesystem;
using json = nlohmann::json;

// ------------------------------------------------------------------ state

std::shared_ptr<LibraryState> library_of(Engine& engine) {
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  if (!engine.library) {
    auto state = std::make_shared<LibraryState>();
    state->settings_folder = settings_dir();
    engine.library = state;
  }
  return engine.library;
}

LibraryState::~LibraryState() {
  {
    std::lock_guard<std::mutex> lock(autosave_mutex);
    autosave_stop = true;
  }
  autosave_wake.notify_all();
  if (autosave_thread.joinable()) {
    // The timer may itself drop the engine's last reference; it cannot join
    // itself, and it ends right after that tick.
    if (autosave_thread.get_id() == std::this_thread::get_id()) {
      autosave_thread.detach();
    } else {
      autosave_thread.join();
    }
  }
}

namespace {

Settings& loaded_settings(LibraryState& lib) {
  if (!lib.settings) lib.settings = load_settings_from(lib.settings_folder);
  return *lib.settings;
}

}  // namespace

Settings library_settings(Engine& engine) {
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  return loaded_settings(*lib);
}

bool is_project_modified(const std::optional<Project>& saved, const Project& project) {
  if (!saved) return true;
  if (saved->path == project.path) return !saved->eq(project);
  Project copy = *saved;
  copy.path = project.path;
  return !copy.eq(project);
}

bool has_unsaved_changes(Engine& engine) {
  auto lib = library_of(engine);
  auto state = lock_project(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  const Project& p = state->project;
  if (lib->saved) return is_project_modified(lib->saved, p);
  return !p.tracks.empty() || !p.master.chain.empty() || p.video.has_value();
}

void record_saved_project(Engine& engine) {
  auto lib = library_of(engine);
  auto state = lock_project(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  lib->saved = state->project.clone();
}

namespace {

// ------------------------------------------------------------------ helpers

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

const json* arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::optional<std::string>> text_arg(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return fail("'" + std::string(key) + "' must be text");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::string> required_text(const json& args, const char* key) {
  auto v = text_arg(args, key);
  if (!v.ok()) return std::move(v).take_error();
  if (!*v || (*v)->empty()) return fail("missing '" + std::string(key) + "'");
  return **v;
}

Result<bool> bool_arg(const json& args, const char* key, bool fallback) {
  const json* v = arg(args, key);
  if (!v) return fallback;
  if (!v->is_boolean()) return fail("'" + std::string(key) + "' must be true or false");
  return v->get<bool>();
}

// What a name may not hold when it becomes a folder name: it must stay inside
// the folder it is made in, be usable on the file systems projects are copied
// to, never read as an option to a program, and show what it really is.
Result<std::string> folder_name(const std::string& raw) {
  std::string name(cmdtext::trim(raw));
  if (name.empty()) return fail("the name is empty");
  if (name.size() > 200) return fail("the name is too long (at most 200 characters)");
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    const auto third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
    if (c < 0x20 || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
      return fail("a folder name cannot hold control characters such as a tab or a line break");
    }
    // U+202A..U+202E and U+2066..U+2069 turn the text's direction around.
    if (c == 0xe2 && ((next == 0x80 && third >= 0xaa && third <= 0xae) ||
                      (next == 0x81 && third >= 0xa6 && third <= 0xa9))) {
      return fail(
          "a folder name cannot hold characters that change the text's direction (U+202A–U+202E, U+2066–U+2069)");
    }
  }
  if (name == "." || name == ".." || name.find_first_of("/\\*?<>|:\"") != std::string::npos) {
    return fail("'" + name + "' cannot be a folder name: leave out / \\ * ? < > | : \" and dots-only names");
  }
  if (name[0] == '.') return fail("'" + name + "' cannot be a folder name: it must not start with a dot");
  if (name[0] == '-') return fail("'" + name + "' cannot be a folder name: it must not start with \"-\"");
  return name;
}

std::string already_exists(const fs::path& folder) {
  return "'" + folder.filename().string() + "' already exists in " + folder.parent_path().string() +
         " — pick another name";
}

bool holds_project(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "project.json", ec);
}

std::string path_key(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec).lexically_normal();
  std::string s = abs.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A folder the caller names for a new project. A relative text would depend
// on the working folder of whoever started the program, and would be stored
// as such in the recent list.
Result<fs::path> location_folder(const std::string& given) {
  fs::path p = expand_home(given);
  if (!p.is_absolute()) {
    return fail("the location '" + given + "' is not a full folder path: give one that starts with / or ~/");
  }
  return fs::path(path_key(p));
}

bool is_library_root(const Settings& settings, const fs::path& folder) {
  for (const auto& root : settings.library_folders) {
    if (path_key(root) == path_key(folder)) return true;
  }
  return false;
}

bool inside(const fs::path& path, const fs::path& folder) {
  std::string p = path_key(path), f = path_key(folder);
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// A project folder given by the caller: it must hold project.json and must not
// be a library folder itself.
Result<fs::path> project_folder_arg(Engine& engine, const json& args, const char* key) {
  auto given = required_text(args, key);
  if (!given.ok()) return std::move(given).take_error();
  fs::path p = expand_home(*given);
  if (p.filename() == "project.json") p = p.parent_path();
  Settings settings = library_settings(engine);
  if (is_library_root(settings, p)) return fail("'" + p.string() + "' is a library folder, not a project");
  if (!holds_project(p)) return fail("'" + p.string() + "' is not a project folder (no project.json)");
  return fs::path(path_key(p));
}

// The open project's name and folder, read under the engine lock without
// copying the whole project.
struct OpenProject {
  std::string name;
  std::optional<std::string> path;
};

OpenProject open_project(Engine& engine) {
  auto state = lock_project(engine);
  return {state->project.name, state->project.path};
}

fs::path first_library_folder(const Settings& s) {
  return s.library_folders.empty() ? default_library_folder() : fs::path(s.library_folders.front());
}

fs::path unsaved_folder(Engine& engine) {
  return first_library_folder(library_settings(engine)) / "_unsaved";
}

}  // namespace

fs::path project_audio_dir(Engine& engine, const Project& project) {
  if (project.path && !project.path->empty()) return fs::path(*project.path) / "audio";
  return unsaved_folder(engine) / "audio";
}

namespace {

void remember(Engine& engine, const std::string& path, const std::string& name) {
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  auto updated = update_settings(lib->settings_folder, [&](Settings& s) -> Status {
    // A name from an old or foreign project file may be of any length; the
    // list keeps what a command would take.
    remember_recent(s, Recent{path, std::string(cmdtext::first_chars(name, kMaxNameChars)),
                              static_cast<uint64_t>(now_seconds())});
    return {};
  });
  if (updated.ok()) lib->settings = std::move(updated).value();
}

// Replaces the engine's project whole: playback stops, the history starts
// afresh and the playhead goes to the start.
void load_into_engine(Engine& engine, Project project, bool saved) {
  auto lib = library_of(engine);
  auto state = lock_project(engine);
  engine.audio->playing.store(false);
  state->project = std::move(project);
  state->undo.clear();
  state->redo.clear();
  state->last_gesture.reset();
  apply_project(*state, *engine.audio);
  engine.audio->seek_request.store(0);
  engine.audio->position.store(0);
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    lib->saved = saved ? std::optional<Project>(state->project.clone()) : std::nullopt;
    lib->autosaved.reset();
  }
  publish_state(engine, *state);
}

// Before the open project is replaced, its unsaved changes go to a backup.
void backup_before_replace(Engine& engine) {
  if (!has_unsaved_changes(engine)) return;
  Project p = snapshot_project(engine);
  fs::path folder = p.path ? fs::path(*p.path) : unsaved_folder(engine);
  auto written = write_autosave(p, folder);
  if (!written.ok()) {
    auto state = lock_project(engine);
    state->warnings.push_back("could not back up the unsaved changes: " + written.error());
  }
}

// Rewrites asset paths that lie inside `from` to the same place inside `to`.
void move_asset_paths(Project& p, const fs::path& from, const fs::path& to) {
  for (auto& [id, asset] : p.assets.edit()) {
    fs::path ap(asset.path);
    if (inside(ap, from)) {
      asset.path = (to / fs::path(path_key(ap)).lexically_relative(path_key(from))).string();
    }
  }
}

Status copy_tree(const fs::path& from, const fs::path& to, bool skip_backups) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail("cannot create " + to.string() + ": " + ec.message());
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (skip_backups && name == "backups") continue;
    if (it->is_symlink(ec)) continue;
    if (it->is_directory(ec)) {
      Status s = copy_tree(it->path(), to / name, false);
      if (!s.ok()) return s;
    } else {
      fs::copy_file(it->path(), to / name, fs::copy_options::none, ec);
      if (ec) return fail("cannot copy " + it->path().string() + ": " + ec.message());
    }
  }
  if (ec) return fail("cannot read " + from.string() + ": " + ec.message());
  return {};
}

// ------------------------------------------------------------------ templates

struct BuiltinTemplate {
  const char* name;
  const char* title;
  const char* about;
  TrackKind kind;
  std::vector<const char*> tracks;
};

const std::vector<BuiltinTemplate>& builtin_templates() {
  static const std::vector<BuiltinTemplate> templates = {
      {"empty", "Empty", "A blank project with only the master bus.", TrackKind::audio, {}},
      {"singer-songwriter", "Singer-songwriter", "Two audio tracks for a voice and a guitar.",
       TrackKind::audio, {"Vocal", "Guitar"}},
      {"band", "Band", "Audio tracks for drums, bass, two guitars and a lead vocal.", TrackKind::audio,
       {"Kick", "Snare", "Overheads", "Bass", "Guitar L", "Guitar R", "Lead Vocal"}},
      {"beat", "Beat", "Instrument tracks for drums, bass and keys.", TrackKind::instrument,
       {"Drums", "Bass", "Keys"}},
  };
  return templates;
}

fs::path templates_dir(Engine& engine) { return library_of(engine)->settings_folder / "templates"; }

// Tracks, routing, effects, tempo and key of a template; never clips or audio.
Project template_body(Project p) {
  for (Track& t : p.tracks.edit()) t.clips.clear();
  p.assets.clear();
  p.references.clear();
  p.markers.clear();
  p.video.reset();
  p.midi_map.clear();
  p.path.reset();
  return p;
}

Result<Project> template_project(Engine& engine, const std::string& name, const std::string& title,
                                 double rate) {
  Project p = Project::create(title, rate);
  for (const auto& t : builtin_templates()) {
    if (name != t.name) continue;
    uint64_t i = 0;
    for (const char* track : t.tracks) p.tracks.push_back(Track::create(t.kind, track, i++));
    return p;
  }
  auto stem = folder_name(name);
  if (!stem.ok()) return fail("no template '" + name + "'");
  fs::path file = templates_dir(engine) / *stem / "project.json";
  auto text = read_file(file);
  if (!text.ok()) {
    std::string names;
    for (const auto& t : builtin_templates()) names += std::string(names.empty() ? "" : ", ") + t.name;
    return fail("no template '" + name + "' (built in: " + names + "; see templates_list)");
  }
  auto parsed = parse_project(*text);
  if (!parsed.ok()) return fail("template '" + name + "' cannot be read: " + parsed.error());
  Project body = template_body(std::move(parsed).value());
  settle_loaded_project(body);
  body.name = title;
  body.sample_rate = rate;
  return body;
}

// ------------------------------------------------------------------ commands

CommandResult cmd_project_new(Engine& engine, json& args) {
  auto name = text_arg(args, "name");
  auto location = text_arg(args, "location");
  auto tmpl = text_arg(args, "template");
  auto key = text_arg(args, "key");
  auto scale = text_arg(args, "scale");
  auto save = bool_arg(args, "save", false);
  for (auto* r : {&name, &location, &tmpl, &key, &scale}) {
    if (!r->ok()) return fail(r->error());
  }
  if (!save.ok()) return fail(save.error());
  std::optional<double> bpm;
  if (const json* b = arg(args, "bpm")) {
    if (!b->is_number() || !std::isfinite(b->get<double>()) || b->get<double>() < 20 || b->get<double>() > 400) {
      return fail("bpm must be a number from 20 to 400");
    }
    bpm = b->get<double>();
  }
  double rate;
  {
    auto state = lock_project(engine);
    rate = state->sample_rate;
  }
  std::optional<uint32_t> new_rate;
  if (const json* r = arg(args, "sample_rate")) {
    if (!r->is_number_integer() || r->get<int64_t>() < 8000 || r->get<int64_t>() > 384000) {
      return fail("sample_rate must be a whole number from 8000 to 384000");
    }
    new_rate = static_cast<uint32_t>(r->get<int64_t>());
  }
  std::string title = "Untitled";
  if (*name) {
    auto n = folder_name(**name);
    if (!n.ok()) return fail(n.error());
    title = *n;
  }
  std::optional<fs::path> folder;
  if (*location || *save) {
    fs::path parent;
    if (*location) {
      auto given = location_folder(**location);
      if (!given.ok()) return fail(given.error());
      parent = *given;
    } else {
      parent = first_library_folder(library_settings(engine));
    }
    folder = parent / title;
    std::error_code ec;
    if (fs::exists(*folder, ec)) return fail(already_exists(*folder));
  }

  json warnings = json::array();
  if (new_rate && static_cast<double>(*new_rate) != rate) {
    AudioConfig config;
    config.sample_rate = *new_rate;
    auto opened = open_audio_device(engine, config);
    if (!opened.ok()) warnings.push_back("the audio device stays at its rate: " + opened.error());
    auto state = lock_project(engine);
    rate = state->sample_rate;
  }

  auto project = template_project(engine, *tmpl ? **tmpl : "empty", title, rate);
  if (!project.ok()) return fail(project.error());
  Project p = std::move(project).value();
  if (bpm) set_project_bpm(p, *bpm);
  if (*key) p.key = **key;
  if (*scale) p.scale = **scale;

  if (folder) {
    p.path = folder->string();
    Status saved = save_project_folder(p, *folder);
    if (!saved.ok()) return fail(saved.error());
  }
  backup_before_replace(engine);
  load_into_engine(engine, p, folder.has_value());
  if (folder) remember(engine, folder->string(), p.name);

  json out = {{"name", p.name}, {"tracks", p.tracks.size()}};
  out["path"] = folder ? json(folder->string()) : json(nullptr);
  if (!warnings.empty()) out["warnings"] = warnings;
  return out;
}

// A project given as a folder, its project.json, or a project name in the library.
Result<fs::path> locate_project(Engine& engine, const std::string& given) {
  fs::path p = expand_home(given);
  std::error_code ec;
  if (fs::exists(p, ec)) return p;
  if (p.is_relative() && !given.empty() && given.find('/') == std::string::npos) {
    for (const auto& root : library_settings(engine).library_folders) {
      fs::path candidate = fs::path(root) / given;
      if (holds_project(candidate)) return candidate;
    }
  }
  return p;  // let the reader say what is wrong with it
}

CommandResult cmd_project_load(Engine& engine, json& args) {
  auto given = required_text(args, "path");
  if (!given.ok()) return fail(given.error());
  auto where = locate_project(engine, *given);
  if (!where.ok()) return fail(where.error());
  auto loaded = load_project_folder(*where);
  if (!loaded.ok()) return fail(loaded.error());
  double rate;
  {
    auto state = lock_project(engine);
    rate = state->sample_rate;
  }
  Project p = std::move(loaded->project);
  json warnings = json::array();
  // A rate the engine cannot run at is the engine's own rate from now on.
  p.sample_rate = loaded_sample_rate(p, rate);
  if (p.sample_rate != rate) {
    AudioConfig config;
    config.sample_rate = static_cast<uint32_t>(p.sample_rate);
    auto opened = open_audio_device(engine, config);
    if (!opened.ok()) warnings.push_back("the audio device stays at its rate: " + opened.error());
  }
  backup_before_replace(engine);
  std::string folder = *p.path, name = p.name;
  load_into_engine(engine, std::move(p), true);
  remember(engine, folder, name);
  json out = {{"name", name}, {"path", folder}, {"missing_audio", loaded->missing_audio}};
  if (!warnings.empty()) out["warnings"] = warnings;
  return out;
}

// Saves the engine's project into `folder` and makes it the saved copy.
Result<fs::path> save_to(Project p, const fs::path& folder) {
  p.path = folder.string();
  Status saved = save_project_folder(p, folder);
  if (!saved.ok()) return std::move(saved).take_error();
  return folder;
}

CommandResult cmd_project_save(Engine& engine, json&) {
  Project p = snapshot_project(engine);
  fs::path folder;
  bool fresh = !p.path || p.path->empty();
  if (!fresh) {
    folder = *p.path;
  } else {
    auto stem = folder_name(p.name);
    std::string base = stem.ok() ? *stem : "Untitled";
    fs::path parent = first_library_folder(library_settings(engine));
    folder = parent / base;
    std::error_code ec;
    // A save never lands on an existing project: the next free name is taken.
    for (int n = 2; fs::exists(folder, ec); ++n) folder = parent / (base + " " + std::to_string(n));
    if (folder.filename().string() != base) p.name = folder.filename().string();
  }
  auto saved = save_to(p, folder);
  if (!saved.ok()) return fail(saved.error());
  {
    auto lib = library_of(engine);
    auto state = lock_project(engine);
    // Only the path and name change: no undo step for a save.
    state->project.path = folder.string();
    state->project.name = p.name;
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    Project copy = p;
    copy.path = folder.string();
    lib->saved = std::move(copy);
    publish_state(engine, *state);
  }
  remember(engine, folder.string(), p.name);
  return json{{"path", folder.string()}, {"name", p.name}};
}

CommandResult cmd_project_save_as(Engine& engine, json& args) {
  auto raw = required_text(args, "name");
  if (!raw.ok()) return fail(raw.error());
  auto name = folder_name(*raw);
  if (!name.ok()) return fail(name.error());
  auto location = text_arg(args, "location");
  if (!location.ok()) return fail(location.error());
  auto copy_audio = bool_arg(args, "copy_audio", true);
  auto as_copy = bool_arg(args, "as_copy", false);
  if (!copy_audio.ok()) return fail(copy_audio.error());
  if (!as_copy.ok()) return fail(as_copy.error());

  std::optional<fs::path> given_parent;
  if (*location) {
    auto given = location_folder(**location);
    if (!given.ok()) return fail(given.error());
    given_parent = *given;
  }
  Project p = snapshot_project(engine);
  fs::path parent = given_parent ? *given_parent
                    : p.path   ? fs::path(*p.path).parent_path()
                               : first_library_folder(library_settings(engine));
  fs::path folder = parent / *name;
  std::error_code ec;
  if (fs::exists(folder, ec)) return fail(already_exists(folder));
  fs::create_directories(folder / "audio", ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());

  if (*copy_audio && p.path) {
    fs::path old_folder = *p.path;
    for (auto& [id, asset] : p.assets.edit()) {
      fs::path src(asset.path);
      if (!inside(src, old_folder) || !fs::is_regular_file(src, ec)) continue;
      fs::path dst = folder / fs::path(path_key(src)).lexically_relative(path_key(old_folder));
      fs::create_directories(dst.parent_path(), ec);
      fs::copy_file(src, dst, fs::copy_options::skip_existing, ec);
      if (ec) {
        fs::remove_all(folder, ec);
        return fail("cannot copy " + src.string() + ": " + ec.message());
      }
      asset.path = dst.string();
    }
  }
  p.name = *name;
  auto saved = save_to(p, folder);
  if (!saved.ok()) return fail(saved.error());
  if (!*as_copy) {
    auto lib = library_of(engine);
    auto state = lock_project(engine);
    Project now = p;
    now.path = folder.string();
    // The live project continues in the new folder; its undo history stays.
    state->project.path = now.path;
    state->project.name = now.name;
    state->project.assets = now.assets;
    apply_project(*state, *engine.audio);
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    lib->saved = now;
    publish_state(engine, *state);
  }
  remember(engine, folder.string(), p.name);
  return json{{"path", folder.string()}, {"name", p.name}};
}

// Points asset paths of other library projects at the renamed folder.
void relink_library_projects(Engine& engine, const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (const auto& root : library_settings(engine).library_folders) {
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!holds_project(it->path()) || path_key(it->path()) == path_key(to)) continue;
      auto loaded = load_project_folder(it->path());
      if (!loaded.ok()) continue;
      Project p = loaded->project;
      Project before = p;
      move_asset_paths(p, from, to);
      if (!p.eq(before)) (void)save_project_folder(p, it->path());
    }
  }
}

CommandResult cmd_project_rename(Engine& engine, json& args) {
  auto folder = project_folder_arg(engine, args, "path");
  if (!folder.ok()) return fail(folder.error());
  auto raw = required_text(args, "name");
  if (!raw.ok()) return fail(raw.error());
  auto name = folder_name(*raw);
  if (!name.ok()) return fail(name.error());
  fs::path target = folder->parent_path() / *name;
  std::error_code ec;
  if (path_key(target) == path_key(*folder)) return json{{"path", folder->string()}, {"name", *name}};
  if (fs::exists(target, ec)) return fail(already_exists(target));
  auto loaded = load_project_folder(*folder);
  if (!loaded.ok()) return fail(loaded.error());

  OpenProject open = open_project(engine);
  bool is_open = open.path && path_key(*open.path) == path_key(*folder);
  fs::rename(*folder, target, ec);
  if (ec) return fail("cannot rename " + folder->string() + ": " + ec.message());
  Project p = loaded->project;
  p.name = *name;
  move_asset_paths(p, *folder, target);
  Status saved = save_project_folder(p, target);
  if (!saved.ok()) return fail(saved.error());
  relink_library_projects(engine, *folder, target);

  if (is_open) {
    auto lib = library_of(engine);
    auto state = lock_project(engine);
    state->project.path = target.string();
    state->project.name = *name;
    move_asset_paths(state->project, *folder, target);
    apply_project(*state, *engine.audio);
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    if (lib->saved) {
      lib->saved->path = target.string();
      lib->saved->name = *name;
      move_asset_paths(*lib->saved, *folder, target);
    }
    publish_state(engine, *state);
  }
  auto lib = library_of(engine);
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    auto updated = update_settings(lib->settings_folder, [&](Settings& s) -> Status {
      for (Recent& r : s.recent) {
        if (path_key(r.path) == path_key(*folder)) {
          r.path = target.string();
          r.name = *name;
        }
      }
      return {};
    });
    if (updated.ok()) lib->settings = std::move(updated).value();
  }
  return json{{"path", target.string()}, {"name", *name}};
}

CommandResult cmd_project_duplicate(Engine& engine, json& args) {
  auto folder = project_folder_arg(engine, args, "path");
  if (!folder.ok()) return fail(folder.error());
  auto raw = required_text(args, "name");
  if (!raw.ok()) return fail(raw.error());
  auto name = folder_name(*raw);
  if (!name.ok()) return fail(name.error());
  auto with_audio = bool_arg(args, "with_audio", true);
  if (!with_audio.ok()) return fail(with_audio.error());
  fs::path target = folder->parent_path() / *name;
  std::error_code ec;
  if (fs::exists(target, ec)) return fail(already_exists(target));
  auto loaded = load_project_folder(*folder);
  if (!loaded.ok()) return fail(loaded.error());
  Project p = loaded->project;
  if (*with_audio) {
    Status copied = copy_tree(*folder, target, true);
    if (!copied.ok()) {
      fs::remove_all(target, ec);
      return fail(copied.error());
    }
    move_asset_paths(p, *folder, target);
  }
  p.name = *name;
  Status saved = save_project_folder(p, target);
  if (!saved.ok()) {
    fs::remove_all(target, ec);
    return fail(saved.error());
  }
  return json{{"path", target.string()}, {"name", *name}};
}

CommandResult cmd_project_trash(Engine& engine, json& args) {
  auto folder = project_folder_arg(engine, args, "path");
  if (!folder.ok()) return fail(folder.error());
  auto confirm = bool_arg(args, "confirm", false);
  if (!confirm.ok()) return fail(confirm.error());
  OpenProject open = open_project(engine);
  if (open.path && path_key(*open.path) == path_key(*folder)) {
    return fail("that project is open; open or create another project before moving it to the Trash");
  }
  if (!*confirm) {
    return json{{"would_trash", folder->string()},
                {"size_bytes", folder_size(*folder)},
                {"note", "nothing was moved; run again with confirm true to move it to the Trash"}};
  }
  auto lib = library_of(engine);
  std::optional<fs::path> dest;
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    dest = lib->trash_override;
  }
  auto moved = move_to_trash(*folder, dest);
  if (!moved.ok()) return fail(moved.error());
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    auto updated = update_settings(lib->settings_folder, [&](Settings& s) -> Status {
      std::erase_if(s.recent, [&](const Recent& r) { return path_key(r.path) == path_key(*folder); });
      return {};
    });
    if (updated.ok()) lib->settings = std::move(updated).value();
  }
  return json{{"trashed", folder->string()}, {"to", *moved}};
}

CommandResult cmd_project_reveal(Engine& engine, json& args) {
  auto given = text_arg(args, "path");
  if (!given.ok()) return fail(given.error());
  fs::path target;
  if (*given) {
    target = expand_home(**given);
  } else {
    OpenProject p = open_project(engine);
    if (!p.path) return fail("the project has no folder yet; save it first (project_save)");
    target = *p.path;
  }
  std::error_code ec;
  if (!fs::exists(target, ec)) return fail("'" + target.string() + "' does not exist");
  // Only ever a folder is opened, so revealing never runs the file itself.
  fs::path folder = fs::is_directory(target, ec) ? target : target.parent_path();
  Status opened = open_folder_in_file_manager(folder.string());
  if (!opened.ok()) return fail(opened.error());
  return json{{"revealed", folder.string()}};
}

CommandResult cmd_project_forget(Engine& engine, json& args) {
  auto path = required_text(args, "path");
  if (!path.ok()) return fail(path.error());
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  bool found = false;
  auto updated = update_settings(lib->settings_folder, [&](Settings& s) -> Status {
    found = std::any_of(s.recent.begin(), s.recent.end(),
                        [&](const Recent& r) { return path_key(r.path) == path_key(*path); });
    if (!found) return fail("'" + *path + "' is not in the recent projects");
    std::erase_if(s.recent, [&](const Recent& r) { return path_key(r.path) == path_key(*path); });
    return {};
  });
  if (!updated.ok()) return fail(updated.error());
  lib->settings = std::move(updated).value();
  return json{{"forgotten", *path}};
}

CommandResult cmd_project_locate(Engine& engine, json& args) {
  auto missing = required_text(args, "missing");
  if (!missing.ok()) return fail(missing.error());
  auto folder = project_folder_arg(engine, args, "path");
  if (!folder.ok()) return fail(folder.error());
  auto loaded = load_project_folder(*folder);
  if (!loaded.ok()) return fail("'" + folder->string() + "' is not that project: " + loaded.error());
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  auto updated = update_settings(lib->settings_folder, [&](Settings& s) -> Status {
    for (Recent& r : s.recent) {
      if (path_key(r.path) != path_key(*missing)) continue;
      if (r.name != loaded->project.name) {
        return fail("'" + folder->string() + "' is not that project: it holds '" + loaded->project.name +
                    "', not '" + r.name + "'");
      }
      r.path = folder->string();
      return {};
    }
    return fail("'" + *missing + "' is not in the recent projects");
  });
  if (!updated.ok()) return fail(updated.error());
  lib->settings = std::move(updated).value();
  return json{{"path", folder->string()}, {"name", loaded->project.name}};
}

// Every asset path any version of the open project, or another library
// project, still points at: audio that clean-up must keep.
std::set<std::string> audio_in_use(Engine& engine) {
  std::set<std::string> used;
  std::string open_key;
  {
    auto state = lock_project(engine);
    auto add = [&](const Project& p) {
      for (const auto& [id, a] : p.assets) used.insert(path_key(a.path));
    };
    add(state->project);
    for (const Project& p : state->undo) add(p);
    for (const Project& p : state->redo) add(p);
    if (state->project.path) open_key = path_key(*state->project.path);
  }
  std::error_code ec;
  for (const auto& root : library_settings(engine).library_folders) {
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (!holds_project(it->path()) || path_key(it->path()) == open_key) continue;
      auto text = read_file(it->path() / "project.json");
      if (!text.ok()) continue;
      auto p = parse_project(*text);
      if (!p.ok()) continue;
      for (const auto& [id, a] : p->assets) used.insert(path_key(a.path));
    }
  }
  return used;
}

bool is_audio_file(const fs::path& p) {
  std::string ext = cmdtext::ascii_lower(p.extension().string());
  static const std::set<std::string> exts = {".wav", ".aif", ".aiff", ".aifc", ".flac", ".mp3", ".m4a",
                                             ".mp4", ".ogg", ".oga", ".caf", ".mkv", ".webm", ".w64"};
  return exts.count(ext) > 0;
}

CommandResult cmd_project_cleanup(Engine& engine, json& args) {
  auto confirm = bool_arg(args, "confirm", false);
  if (!confirm.ok()) return fail(confirm.error());
  OpenProject p = open_project(engine);
  if (!p.path) return fail("the project has no folder yet; save it first (project_save)");
  std::set<std::string> used = audio_in_use(engine);
  json would = json::array();
  uint64_t size = 0;
  std::vector<fs::path> unused;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(*p.path) / "audio", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !is_audio_file(it->path())) continue;
    if (used.count(path_key(it->path()))) continue;
    unused.push_back(it->path());
    would.push_back(it->path().string());
    size += folder_size(it->path());
  }
  bool unsaved = has_unsaved_changes(engine);
  if (!*confirm) {
    return json{{"count", unused.size()}, {"unsaved_changes", unsaved}, {"would_trash", would}, {"size", size},
                {"size_label", format_bytes(size)}};
  }
  auto lib = library_of(engine);
  std::optional<fs::path> dest;
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    dest = lib->trash_override;
  }
  json trashed = json::array();
  for (const fs::path& f : unused) {
    auto moved = move_to_trash(f, dest);
    if (!moved.ok()) return fail(moved.error());
    trashed.push_back(f.string());
  }
  return json{{"count", trashed.size()}, {"trashed", trashed}, {"size", size}};
}

CommandResult cmd_project_collect(Engine& engine, json& args) {
  auto dry = bool_arg(args, "dry_run", false);
  if (!dry.ok()) return fail(dry.error());
  Project p = snapshot_project(engine);
  if (!p.path) return fail("the project has no folder yet; save it first (project_save)");
  fs::path folder = *p.path;
  json would = json::array(), missing = json::array();
  uint64_t size = 0;
  std::vector<std::string> outside;
  std::error_code ec;
  for (const auto& [id, a] : p.assets) {
    if (inside(a.path, folder)) continue;
    if (!fs::is_regular_file(a.path, ec)) {
      missing.push_back(a.path);
      continue;
    }
    if (std::find(outside.begin(), outside.end(), a.path) != outside.end()) continue;
    outside.push_back(a.path);
    would.push_back(a.path);
    size += folder_size(a.path);
  }
  if (*dry) return json{{"count", outside.size()}, {"would_copy", would}, {"missing", missing}, {"size", size}};

  std::map<std::string, std::string> remap;
  fs::create_directories(folder / "audio", ec);
  for (const std::string& src : outside) {
    fs::path name = fs::path(src).filename();
    fs::path dst = folder / "audio" / name;
    for (int n = 2; fs::exists(dst, ec); ++n) {
      dst = folder / "audio" / (name.stem().string() + " " + std::to_string(n) + name.extension().string());
    }
    fs::copy_file(src, dst, fs::copy_options::none, ec);
    if (ec) return fail("cannot copy " + src + ": " + ec.message());
    remap[src] = dst.string();
  }
  json edit_args = json::object();
  auto edited = edit_project(engine, edit_args, [&](Project& live, const json&) -> CommandResult {
    for (auto& [id, a] : live.assets.edit()) {
      auto it = remap.find(a.path);
      if (it != remap.end()) a.path = it->second;
    }
    return json::object();
  });
  if (!edited.ok()) return edited;
  json save_args = json::object();
  auto saved = cmd_project_save(engine, save_args);
  if (!saved.ok()) return saved;
  json copied = json::array();
  for (auto& [from, to] : remap) copied.push_back({{"from", from}, {"to", to}});
  return json{{"count", remap.size()}, {"copied", copied}, {"missing", missing}, {"size", size}};
}

CommandResult cmd_project_restore(Engine& engine, json& args) {
  auto backup = text_arg(args, "backup");
  if (!backup.ok()) return fail(backup.error());
  auto lib = library_of(engine);
  OpenProject open = open_project(engine);
  fs::path file;
  if (*backup) {
    file = expand_home(**backup);
  } else {
    std::optional<json> offer;
    {
      std::lock_guard<std::mutex> lock(engine.library_mutex);
      offer = lib->recovery;
    }
    if (offer && (*offer)["autosave"].is_string()) {
      file = (*offer)["autosave"].get<std::string>();
    } else {
      fs::path folder = open.path ? fs::path(*open.path) : unsaved_folder(engine);
      auto saves = list_autosaves(folder);
      if (saves.empty()) return fail("there is no autosave of this project to restore");
      file = saves.front();
    }
  }
  auto text = read_file(file);
  if (!text.ok()) return fail(text.error());
  auto parsed = parse_project(*text);
  if (!parsed.ok()) return fail("not an Vornell project: " + parsed.error());
  Project restored = std::move(parsed).value();
  settle_loaded_project(restored);
  // An offered recovery may belong to another project folder than the open one.
  std::optional<std::string> folder = restored.path;
  if (!*backup && lib->recovery && (*lib->recovery)["project"].is_string() &&
      !(*lib->recovery)["project"].get<std::string>().empty()) {
    folder = (*lib->recovery)["project"].get<std::string>();
  } else if (open.path) {
    folder = open.path;
  }
  std::vector<std::string> missing;
  std::error_code ec;
  for (const auto& [id, a] : restored.assets) {
    if (!fs::exists(a.path, ec)) missing.push_back(a.path);
  }
  json edit_args = json::object();
  auto edited = edit_project(engine, edit_args, [&](Project& live, const json&) -> CommandResult {
    double rate = live.sample_rate;
    live = restored;
    // Restoring never changes the rate the graph runs at.
    live.sample_rate = rate;
    live.path = folder;
    return json::object();
  });
  if (!edited.ok()) return edited;
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    lib->recovery.reset();
  }
  return json{{"restored", file.string()}, {"missing_audio", missing}};
}

CommandResult cmd_recovery_dismiss(Engine& engine, json&) {
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  bool had = lib->recovery.has_value();
  lib->recovery.reset();
  return json{{"dismissed", had}};
}

Result<json> write_autosave_now(Engine& engine, bool force) {
  auto lib = library_of(engine);
  Project p;
  {
    auto state = lock_project(engine);
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    if (!force && lib->autosaved && lib->autosaved->eq(state->project)) {
      return json{{"written", false}, {"file", nullptr}, {"note", "nothing changed since the last autosave"}};
    }
    p = state->project.clone();
  }
  // The file is written outside the engine lock.
  fs::path folder = p.path ? fs::path(*p.path) : unsaved_folder(engine);
  auto file = write_autosave(p, folder);
  if (!file.ok()) return std::move(file).take_error();
  Settings settings = library_settings(engine);
  prune_autosaves(folder, settings.autosave_keep);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  lib->autosaved = p;
  lib->last_autosave_file = file->string();
  lib->last_autosave_time = std::chrono::system_clock::now();
  if (lib->touch_session) {
    SessionFile s{static_cast<uint64_t>(getpid()), p.path, p.name, file->string()};
    if (write_session_file(lib->settings_folder, s).ok()) lib->session_open = true;
  }
  return json{{"written", true}, {"file", file->string()}};
}

CommandResult cmd_project_autosave(Engine& engine, json& args) {
  auto force = bool_arg(args, "force", false);
  if (!force.ok()) return fail(force.error());
  return write_autosave_now(engine, *force);
}

CommandResult cmd_project_status(Engine& engine, json&) {
  OpenProject p = open_project(engine);
  bool unsaved = has_unsaved_changes(engine);
  Settings s = library_settings(engine);
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  std::string last = "not yet";
  if (lib->last_autosave_file) {
    last = format_when(std::chrono::system_clock::to_time_t(lib->last_autosave_time));
  }
  return json{{"name", p.name},
              {"path", p.path ? json(*p.path) : json(nullptr)},
              {"unsaved", unsaved},
              {"autosave", {{"on", s.autosave}, {"minutes", s.autosave_minutes}, {"last_label", last}}},
              {"recovery", lib->recovery ? *lib->recovery : json(nullptr)}};
}

CommandResult cmd_template_save(Engine& engine, json& args) {
  auto raw = required_text(args, "name");
  if (!raw.ok()) return fail(raw.error());
  auto name = folder_name(*raw);
  if (!name.ok()) return fail(name.error());
  for (const auto& t : builtin_templates()) {
    if (*name == t.name) return fail("'" + *name + "' is a built-in template — pick another name");
  }
  fs::path folder = templates_dir(engine) / *name;
  std::error_code ec;
  if (fs::exists(folder, ec)) return fail("template '" + *name + "' already exists — pick another name");
  Project body = template_body(snapshot_project(engine));
  body.name = *name;
  auto text = serialize_project_pretty(body);
  if (!text.ok()) return fail(text.error());
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  Status written = write_file_atomic(folder / "project.json", *text);
  if (!written.ok()) return fail(written.error());
  return json{{"name", *name}, {"path", folder.string()}, {"tracks", body.tracks.size()}};
}

CommandResult cmd_templates_list(Engine& engine, json&) {
  json list = json::array();
  for (const auto& t : builtin_templates()) {
    json tracks = json::array();
    for (const char* n : t.tracks) tracks.push_back(n);
    list.push_back({{"name", t.name}, {"title", t.title}, {"about", t.about}, {"tracks", tracks}});
  }
  std::vector<fs::path> user;
  std::error_code ec;
  for (fs::directory_iterator it(templates_dir(engine), ec), end; !ec && it != end; it.increment(ec)) {
    if (holds_project(it->path())) user.push_back(it->path());
  }
  std::sort(user.begin(), user.end());
  for (const fs::path& f : user) {
    auto text = read_file(f / "project.json");
    if (!text.ok()) continue;
    auto p = parse_project(*text);
    if (!p.ok()) continue;
    json tracks = json::array();
    for (const Track& t : p->tracks) tracks.push_back(t.name);
    list.push_back({{"name", f.filename().string()}, {"title", p->name}, {"about", "Saved template"},
                    {"tracks", tracks}});
  }
  return json{{"templates", list}};
}

json library_view(const Settings& s, const fs::path& settings_folder) {
  json folders = json::array();
  std::error_code ec;
  for (const auto& f : s.library_folders) folders.push_back({{"path", f}, {"exists", fs::is_directory(f, ec)}});
  json recent = json::array();
  for (const auto& r : s.recent) recent.push_back({{"name", r.name}, {"path", r.path}});
  return json{{"folders", folders},
              {"new_projects_go_to", s.library_folders.empty() ? json(nullptr) : json(s.library_folders[0])},
              {"reopen_last", s.reopen_last},
              {"autosave", s.autosave},
              {"autosave_minutes", s.autosave_minutes},
              {"autosave_keep", s.autosave_keep},
              {"recent", recent},
              {"settings_file", settings_file(settings_folder).string()}};
}

CommandResult cmd_library_get(Engine& engine, json&) {
  Settings s = library_settings(engine);
  return library_view(s, library_of(engine)->settings_folder);
}

CommandResult cmd_library_set(Engine& engine, json& args) {
  // Every argument is checked before anything is written, so a refused call
  // changes nothing.
  auto add = text_arg(args, "add");
  auto remove = text_arg(args, "remove");
  if (!add.ok()) return fail(add.error());
  if (!remove.ok()) return fail(remove.error());
  std::optional<std::vector<std::string>> folders;
  if (const json* f = arg(args, "folders")) {
    if (!f->is_array()) return fail("'folders' must be a list of folder paths");
    folders.emplace();
    for (const auto& e : *f) {
      if (!e.is_string() || e.get<std::string>().empty()) return fail("'folders' must be a list of folder paths");
      folders->push_back(expand_home(e.get<std::string>()));
    }
    if (folders->empty()) return fail("at least one library folder is needed");
  }
  auto reopen = bool_arg(args, "reopen_last", false);
  auto autosave = bool_arg(args, "autosave", false);
  if (!reopen.ok()) return fail(reopen.error());
  if (!autosave.ok()) return fail(autosave.error());
  std::optional<double> minutes;
  if (const json* m = arg(args, "autosave_minutes")) {
    if (!m->is_number() || !(m->get<double>() >= kAutosaveMinutesMin && m->get<double>() <= kAutosaveMinutesMax)) {
      return fail("autosave_minutes must be 0.5–60");
    }
    minutes = m->get<double>();
  }
  std::optional<uint32_t> keep;
  if (const json* k = arg(args, "autosave_keep")) {
    if (!k->is_number() || !(k->get<double>() >= kAutosaveKeepMin && k->get<double>() <= kAutosaveKeepMax) ||
        k->get<double>() != std::floor(k->get<double>())) {
      return fail("autosave_keep must be 1–200");
    }
    keep = static_cast<uint32_t>(k->get<double>());
  }
  auto usable = [](const std::string& raw) -> Status {
    fs::path p = expand_home(raw);
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return fail("cannot use " + p.string() + ": " + ec.message());
    if (!fs::is_directory(p, ec)) return fail("cannot use " + p.string() + ": it is not a folder");
    if (::access(p.c_str(), W_OK) != 0) return fail("cannot use " + p.string() + ": it cannot be written to");
    return {};
  };
  if (*add) {
    Status s = usable(**add);
    if (!s.ok()) return fail(s.error());
  }
  if (folders) {
    for (const auto& f : *folders) {
      Status s = usable(f);
      if (!s.ok()) return fail(s.error());
    }
  }
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  auto updated = update_settings(lib->settings_folder, [&](Settings& s) -> Status {
    std::vector<std::string> list = folders ? *folders : s.library_folders;
    if (*add) {
      std::string a = expand_home(**add);
      bool present = std::any_of(list.begin(), list.end(), [&](const std::string& f) { return path_key(f) == path_key(a); });
      if (!present) list.push_back(a);
    }
    if (*remove) {
      std::string r = expand_home(**remove);
      std::erase_if(list, [&](const std::string& f) { return path_key(f) == path_key(r); });
    }
    if (list.empty()) return fail("at least one library folder is needed");
    s.library_folders = list;
    if (arg(args, "reopen_last")) s.reopen_last = *reopen;
    if (arg(args, "autosave")) s.autosave = *autosave;
    if (minutes) s.autosave_minutes = *minutes;
    if (keep) s.autosave_keep = *keep;
    return {};
  });
  if (!updated.ok()) return fail(updated.error());
  lib->settings = std::move(updated).value();
  return library_view(*lib->settings, lib->settings_folder);
}

struct ListEntry {
  json value;
  std::string path, name, lower_name;
  uint64_t opened = 0, modified = 0, created = 0, size = 0;
};

uint64_t file_time(const fs::path& p, bool birth) {
  struct statx sx {};
  if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  if (birth && (sx.stx_mask & STATX_BTIME)) return static_cast<uint64_t>(sx.stx_btime.tv_sec);
  return static_cast<uint64_t>(sx.stx_mtime.tv_sec);
}

CommandResult cmd_projects_list(Engine& engine, json& args) {
  auto thumbnails = bool_arg(args, "thumbnails", false);
  auto query = text_arg(args, "query");
  auto sort = text_arg(args, "sort");
  if (!thumbnails.ok()) return fail(thumbnails.error());
  if (!query.ok()) return fail(query.error());
  if (!sort.ok()) return fail(sort.error());
  std::string order = *sort ? **sort : "recent";
  if (order != "recent" && order != "created" && order != "name" && order != "size") {
    return fail("unknown sort '" + order + "': use recent, created, name or size");
  }
  Settings s = library_settings(engine);
  OpenProject open = open_project(engine);
  std::string open_key = open.path ? path_key(*open.path) : "";
  std::vector<std::string> folders;
  std::set<std::string> seen;
  std::error_code ec;
  for (const auto& root : s.library_folders) {
    std::vector<fs::path> found;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (holds_project(it->path())) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    for (auto& f : found) {
      if (seen.insert(path_key(f)).second) folders.push_back(path_key(f));
    }
  }
  for (const auto& r : s.recent) {
    if (seen.insert(path_key(r.path)).second) folders.push_back(path_key(r.path));
  }
  std::vector<ListEntry> entries;
  for (const std::string& folder : folders) {
    ListEntry e;
    e.path = folder;
    for (const auto& r : s.recent) {
      if (path_key(r.path) == folder) {
        e.opened = r.opened;
        e.name = r.name;
      }
    }
    bool missing = !holds_project(folder);
    json v = {{"path", folder}, {"missing", missing}, {"open", folder == open_key}};
    if (!missing) {
      fs::path file = fs::path(folder) / "project.json";
      e.modified = file_time(file, false);
      e.created = file_time(folder, true);
      e.size = folder_size(folder);
      auto text = read_file(file);
      auto p = text.ok() ? parse_project(*text) : Result<Project>(fail("unreadable"));
      if (p.ok()) {
        e.name = p->name;
        v["length_s"] = project_end(*p);
        v["bpm"] = p->bpm;
        v["key"] = p->key;
        v["scale"] = p->scale;
        v["tracks"] = p->tracks.size();
        v["sample_rate"] = p->sample_rate;
      }
      if (*thumbnails) {
        auto thumb = read_file(fs::path(folder) / ".vornell" / "thumbnail.json");
        json t = thumb.ok() ? json::parse(*thumb, nullptr, false) : json(nullptr);
        v["thumbnail"] = t.is_discarded() ? json(nullptr) : t;
      }
    }
    if (e.name.empty()) e.name = fs::path(folder).filename().string();
    e.lower_name = cmdtext::ascii_lower(e.name);
    if (*query) {
      if (e.lower_name.find(cmdtext::ascii_lower(**query)) == std::string::npos) continue;
    }
    v["name"] = e.name;
    v["opened"] = e.opened;
    v["modified"] = e.modified;
    v["created"] = e.created;
    v["size_bytes"] = e.size;
    v["opened_label"] = e.opened ? format_when(static_cast<int64_t>(e.opened)) : "";
    v["modified_label"] = e.modified ? format_when(static_cast<int64_t>(e.modified)) : "";
    e.value = std::move(v);
    entries.push_back(std::move(e));
  }
  auto recent_index = [&](const std::string& path) {
    for (size_t i = 0; i < s.recent.size(); ++i) {
      if (path_key(s.recent[i].path) == path) return i;
    }
    return s.recent.size();
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const ListEntry& a, const ListEntry& b) {
    if (order == "created") return a.created > b.created;
    if (order == "size") return a.size > b.size;
    if (order == "name") return a.lower_name < b.lower_name;
    uint64_t ta = std::max(a.opened, a.modified), tb = std::max(b.opened, b.modified);
    if (ta != tb) return ta > tb;
    return recent_index(a.path) < recent_index(b.path);
  });
  json list = json::array();
  for (auto& e : entries) list.push_back(std::move(e.value));
  return json{{"projects", list}};
}

CommandResult cmd_project_files(Engine& engine, json&) {
  Project p = snapshot_project(engine);
  if (!p.path) return fail("the project has no folder yet; save it first (project_save)");
  fs::path folder = *p.path;
  std::set<std::string> used_now, in_history;
  std::map<std::string, std::vector<std::string>> used_by;
  for (const Track& t : p.tracks) {
    for (const Clip& c : t.clips) {
      for (const auto& [id, a] : p.assets) {
        if (c.asset && *c.asset == id) used_by[path_key(a.path)].push_back("clip '" + c.name + "' on " + t.name);
      }
    }
  }
  for (const auto& [id, a] : p.assets) used_now.insert(path_key(a.path));
  {
    auto state = lock_project(engine);
    for (const Project& old : state->undo) {
      for (const auto& [id, a] : old.assets) in_history.insert(path_key(a.path));
    }
  }
  std::map<std::string, const Asset*> by_path;
  for (const auto& [id, a] : p.assets) by_path[path_key(a.path)] = &a;

  struct Group {
    const char* id;
    const char* label;
    json files = json::array();
    uint64_t bytes = 0;
  };
  std::vector<Group> groups = {{"project", "Project"},       {"audio", "Audio"},     {"bounces", "Bounces"},
                               {"references", "References"}, {"backups", "Backups"}, {"other", "Other files"}};
  uint64_t unused_count = 0, unused_bytes = 0, total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    fs::path rel = it->path().lexically_relative(folder);
    std::string top = rel.begin()->string();
    Group* g = &groups.back();
    if (rel == "project.json" || top == ".vornell") g = &groups[0];
    for (auto& cand : groups) {
      if (top == cand.id && std::string(cand.id) != "project") g = &cand;
    }
    uint64_t bytes = it->file_size(ec);
    total += bytes;
    g->bytes += bytes;
    json f = {{"name", rel.filename().string()}, {"path", it->path().string()}, {"bytes", bytes},
              {"modified_label", format_when(static_cast<int64_t>(file_time(it->path(), false)))}};
    if (is_audio_file(it->path())) {
      std::string k = path_key(it->path());
      bool used = used_now.count(k) > 0;
      auto a = by_path.find(k);
      if (a != by_path.end()) {
        f["duration"] = a->second->duration;
        f["sample_rate"] = a->second->sample_rate;
        f["channels"] = a->second->channels;
      }
      f["used"] = used;
      f["used_by"] = used_by.count(k) ? json(used_by[k]) : json::array();
      f["in_undo_history"] = in_history.count(k) > 0;
      if (!used && !in_history.count(k) && std::string(g->id) == "audio") {
        ++unused_count;
        unused_bytes += bytes;
      }
    }
    g->files.push_back(std::move(f));
  }
  json groups_json = json::array();
  for (auto& g : groups) {
    groups_json.push_back({{"id", g.id}, {"label", g.label}, {"count", g.files.size()}, {"bytes", g.bytes},
                           {"files", std::move(g.files)}});
  }
  json external = json::array(), missing = json::array();
  for (const auto& [id, a] : p.assets) {
    if (!fs::exists(a.path, ec)) {
      missing.push_back({{"name", a.name}, {"path", a.path}});
    } else if (!inside(a.path, folder)) {
      external.push_back({{"name", a.name}, {"path", a.path}, {"used", used_by.count(path_key(a.path)) > 0}});
    }
  }
  return json{{"groups", groups_json},
              {"external", external},
              {"missing", missing},
              {"unused_audio", {{"count", unused_count}, {"bytes", unused_bytes}}},
              {"total_bytes", total},
              {"total_label", format_bytes(total)}};
}

using Handler = CommandResult (*)(Engine&, json&);

const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"project_new", cmd_project_new},           {"project_load", cmd_project_load},
      {"project_save", cmd_project_save},         {"project_save_as", cmd_project_save_as},
      {"project_rename", cmd_project_rename},     {"project_duplicate", cmd_project_duplicate},
      {"project_trash", cmd_project_trash},       {"project_reveal", cmd_project_reveal},
      {"project_forget", cmd_project_forget},     {"project_locate", cmd_project_locate},
      {"project_cleanup", cmd_project_cleanup},   {"project_collect", cmd_project_collect},
      {"project_restore", cmd_project_restore},   {"recovery_dismiss", cmd_recovery_dismiss},
      {"project_autosave", cmd_project_autosave}, {"project_status", cmd_project_status},
      {"template_save", cmd_template_save},       {"templates_list", cmd_templates_list},
      {"library_get", cmd_library_get},           {"library_set", cmd_library_set},
      {"projects_list", cmd_projects_list},       {"project_files", cmd_project_files},
  };
  return table;
}

}  // namespace

std::optional<CommandResult> run_library_command(Engine& engine, const std::string& name, json& args) {
  auto it = handlers().find(name);
  if (it == handlers().end()) return std::nullopt;
  return it->second(engine, args);
}

void spawn_autosave(const std::shared_ptr<Engine>& engine) {
  auto lib = library_of(*engine);
  std::lock_guard<std::mutex> lock(engine->library_mutex);
  if (lib->autosave_thread.joinable()) return;
  std::weak_ptr<Engine> weak = engine;
  LibraryState* state = lib.get();
  lib->autosave_thread = std::thread([weak, state] {
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), std::string("vornell-autosave").substr(0, 15).c_str());
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(state->autosave_mutex);
        state->autosave_wake.wait_for(lock, std::chrono::seconds(2), [&] { return state->autosave_stop; });
        if (state->autosave_stop) return;
      }
      std::shared_ptr<Engine> engine = weak.lock();
      if (!engine) return;
      autosave_tick(*engine);
      engine.reset();
      // When that was the last reference the engine, and this state with
      // it, is gone: touch nothing more.
      if (weak.expired()) return;
    }
  });
}

void end_library_session(Engine& engine) {
  auto lib = library_of(engine);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  if (!lib->session_open) return;
  clear_session_file(lib->settings_folder);
  lib->session_open = false;
}

std::optional<json> load_recovery_offer(Engine& engine) {
  auto lib = library_of(engine);
  auto offer = check_recovery(lib->settings_folder);
  std::lock_guard<std::mutex> lock(engine.library_mutex);
  lib->recovery = offer;
  return offer;
}

void autosave_tick(Engine& engine) {
  Settings s = library_settings(engine);
  if (!s.autosave) return;
  auto lib = library_of(engine);
  {
    std::lock_guard<std::mutex> lock(engine.library_mutex);
    auto due = lib->last_autosave_time + std::chrono::milliseconds(static_cast<int64_t>(s.autosave_minutes * 60000));
    if (lib->last_autosave_file && std::chrono::system_clock::now() < due) return;
  }
  // Only a project with changes since its last save is autosaved.
  if (!has_unsaved_changes(engine)) return;
  (void)write_autosave_now(engine, false);
}

std::vector<CommandSpec> library_command_specs() {
  auto str = [](const char* d) { return schema_prop("string", d); };
  auto boolean = [](const char* d) { return schema_prop("boolean", d); };
  auto num = [](const char* d) { return schema_prop("number", d); };
  std::vector<CommandSpec> specs;
  specs.push_back(object_schema(
      "project_new",
      "Start a new project in place of the open one (its unsaved changes are backed up first). With a location "
      "or save=true the project folder is created at once.",
      {{"name", str("Project name; it becomes the folder name")},
       {"location", str("Folder to create the project folder in (default: the first library folder)")},
       {"bpm", num("Tempo, 20–400")},
       {"key", str("Tonic such as \"E\" or \"F#\"")},
       {"scale", str("Scale such as \"major\" or \"minor\"")},
       {"template", str("\"empty\", \"singer-songwriter\", \"band\", \"beat\" or a saved template's name")},
       {"sample_rate", schema_prop("integer", "Sample rate in Hz, 8000–384000 (switches the audio device)")},
       {"save", boolean("Create and save the project folder in the library now")}},
      {}, false));
  specs.push_back(object_schema("project_load",
                                "Open a project: a project folder, its project.json or a project name in the library. "
                                "Lists audio that could not be found in missing_audio.",
                                {{"path", str("Project folder, project.json or project name")}}, {"path"}, false));
  specs.push_back(object_schema("project_save", "Save the open project to its folder (a new project goes to the library).",
                                json::object(), {}, false));
  specs.push_back(object_schema(
      "project_save_as", "Save the open project under a new name and place, and continue there unless as_copy.",
      {{"name", str("New project folder name")},
       {"location", str("Folder to put it in (default: beside the current project)")},
       {"copy_audio", boolean("Copy the audio inside the old project folder along (default true)")},
       {"as_copy", boolean("Write the copy but stay in the current project (default false)")}},
      {"name"}, false));
  specs.push_back(object_schema("project_rename", "Rename a project and its folder, keeping its audio links working.",
                                {{"path", str("Project folder")}, {"name", str("New name")}}, {"path", "name"}, false));
  specs.push_back(object_schema("project_duplicate", "Copy a project folder under a new name without opening it.",
                                {{"path", str("Project folder")},
                                 {"name", str("Name of the copy")},
                                 {"with_audio", boolean("Copy its audio too (default true)")}},
                                {"path", "name"}, false));
  specs.push_back(object_schema("project_trash",
                                "Move a project folder to the Trash. Without confirm=true it only reports what it would move.",
                                {{"path", str("Project folder")}, {"confirm", boolean("Really move it")}}, {"path"}, false));
  specs.push_back(object_schema("project_reveal", "Show the project folder (or the folder holding a file) in the file manager.",
                                {{"path", str("File or folder (default: the open project)")}}, {}, true));
  specs.push_back(object_schema("project_forget", "Drop a project from the recent list; nothing on disk is touched.",
                                {{"path", str("Project path as the library lists it")}}, {"path"}, false));
  specs.push_back(object_schema("project_locate", "Record the new place of a project that the library lists as missing.",
                                {{"missing", str("Old path as projects_list shows it")},
                                 {"path", str("Folder where the project is now")}},
                                {"missing", "path"}, false));
  specs.push_back(object_schema("project_cleanup",
                                "List unused audio files in the project's audio folder; with confirm=true move them to the Trash.",
                                {{"confirm", boolean("Really move them")}}, {}, false));
  specs.push_back(object_schema("project_collect",
                                "Copy audio used from outside the project folder into it and point the clips at the copies.",
                                {{"dry_run", boolean("Only report what would be copied")}}, {}, false));
  specs.push_back(object_schema("project_restore",
                                "Bring back an autosave of the open project as one undo step (the latest, or the one offered "
                                "after a crash, or a named file).",
                                {{"backup", str("Path of one autosave file")}}, {}, false));
  specs.push_back(object_schema("recovery_dismiss", "Decline the autosave offered after a crash; the file stays in backups.",
                                json::object(), {}, false));
  specs.push_back(object_schema("project_autosave", "Write an autosave of the open project into its backups folder now.",
                                {{"force", boolean("Write even if nothing changed since the last one")}}, {}, false));
  specs.push_back(object_schema("project_status", "Name, folder, unsaved state and autosave state of the open project.",
                                json::object(), {}, true));
  specs.push_back(object_schema("template_save",
                                "Save the open project's tracks, routing, effects, tempo and key as a template (no clips or audio).",
                                {{"name", str("Template name")}}, {"name"}, false));
  specs.push_back(object_schema("templates_list", "List the built-in templates and those the user saved.", json::object(),
                                {}, true));
  specs.push_back(object_schema("library_get", "Library folders, autosave settings and recent projects.", json::object(), {},
                                true));
  specs.push_back(object_schema(
      "library_set", "Change the library settings; answers with the new library view.",
      {{"add", str("Folder to add to the library folders")},
       {"remove", str("Folder to stop listing (nothing on disk is touched)")},
       {"folders", json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Replace the whole list, in order"}}},
       {"reopen_last", boolean("Reopen the last project at start")},
       {"autosave", boolean("Autosave on or off")},
       {"autosave_minutes", num("Minutes between autosaves, 0.5–60")},
       {"autosave_keep", num("Autosaves kept per project, 1–200")}},
      {}, false));
  specs.push_back(object_schema("projects_list", "List the projects of the library folders and recently opened ones.",
                                {{"thumbnails", boolean("Include each project's arrangement overview")},
                                 {"query", str("Only names containing this text")},
                                 {"sort", str("recent (default), created, name or size")}},
                                {}, true));
  specs.push_back(object_schema("project_files",
                                "The open project's files by folder, with unused, outside and missing audio.", json::object(),
                                {}, true));
  return specs;
}

}  // namespace vornell
