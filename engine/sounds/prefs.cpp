#include "engine/sounds/prefs.h"

#include <algorithm>
#include <mutex>

#include "engine/core/paths.h"
#include "engine/sounds/sounds.h"

namespace vornell {

using nlohmann::json;

namespace {

struct SoundPrefs {
  std::mutex mutex;
  std::vector<std::string> favorites;
  std::vector<std::string> folders;
  std::optional<std::filesystem::path> path;
};

SoundPrefs& prefs() {
  static SoundPrefs store;
  return store;
}

std::vector<std::string> strings_of(const json& doc, const char* key) {
  std::vector<std::string> out;
  if (!doc.is_object()) return out;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return out;
  for (const json& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Caller holds the store's mutex. A failed write keeps the lists in memory.
void save_locked(SoundPrefs& p) {
  if (!p.path) return;
  std::error_code ec;
  if (p.path->has_parent_path()) std::filesystem::create_directories(p.path->parent_path(), ec);
  (void)write_file_atomic(*p.path, render_sound_prefs(p.favorites, p.folders));
}

}  // namespace

std::string render_sound_prefs(const std::vector<std::string>& favorites, const std::vector<std::string>& folders) {
  json doc = json::object();
  doc["favorites"] = favorites;
  doc["folders"] = folders;
  return doc.dump(2);
}

void load_sound_prefs(const std::filesystem::path& path) {
  SoundPrefs& p = prefs();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.path = path;
  Result<std::string> bytes = read_file(path);
  if (!bytes) return;
  json doc = json::parse(*bytes, nullptr, false);
  if (doc.is_discarded()) return;
  p.favorites.clear();
  for (const std::string& f : strings_of(doc, "favorites")) p.favorites.push_back(parse_sound_ref(f));
  p.folders = strings_of(doc, "folders");
}

void reset_sound_prefs() {
  SoundPrefs& p = prefs();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.favorites.clear();
  p.folders.clear();
  p.path.reset();
}

json set_favourite(const std::string& id_text, bool on) {
  std::string id = parse_sound_ref(id_text);
  SoundPrefs& p = prefs();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::erase(p.favorites, id);
  if (on) p.favorites.push_back(id);
  save_locked(p);
  return json{{"id", id}, {"favorite", on}};
}

Result<json> replace_sound_folders(const json& folders) {
  SoundPrefs& p = prefs();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::vector<std::string> next;
  for (const json& v : folders) {
    if (!v.is_string()) continue;
    const std::string& given = v.get_ref<const std::string&>();
    std::string expanded = expand_home(given);
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::status(expanded, ec)) || ec)
      return fail("'" + given + "' is not a folder");
    if (std::find(next.begin(), next.end(), expanded) == next.end()) next.push_back(expanded);
  }
  p.folders = std::move(next);
  save_locked(p);
  return json{{"folders", p.folders}};
}

std::vector<std::string> favourites_copy() {
  SoundPrefs& p = prefs();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.favorites;
}

std::vector<std::string> folders_copy() {
  SoundPrefs& p = prefs();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.folders;
}

}  // namespace vornell
