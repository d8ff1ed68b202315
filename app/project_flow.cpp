#include "app/project_flow.h"

#include <filesystem>

#include "engine/core/paths.h"
#include "engine/model/document.h"

namespace vornell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string text_of(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Counts UTF-8 characters, not bytes.
size_t char_count(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string first_chars(const std::string& s, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == count) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

}  // namespace

std::vector<TemplateEntry> read_templates(const json& result) {
  std::vector<TemplateEntry> out;
  if (!result.is_object() || !result.contains("templates") || !result["templates"].is_array()) return out;
  for (const json& t : result["templates"]) {
    TemplateEntry e{text_of(t, "name"), text_of(t, "title"), text_of(t, "about"), {}};
    if (t.is_object() && t.contains("tracks") && t["tracks"].is_array()) {
      for (const json& tr : t["tracks"])
        if (tr.is_string()) e.tracks.push_back(tr.get<std::string>());
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string window_title_text(const std::string& name, bool edited) {
  return name + (edited ? " — Edited" : "") + " — Vornell";
}

std::pair<std::string, bool> project_reply_notice(const std::string& notice, const json& result) {
  if (result.is_object() && result.contains("missing_audio") && result["missing_audio"].is_array() &&
      !result["missing_audio"].empty()) {
    size_t n = result["missing_audio"].size();
    return {notice + " — " + std::to_string(n) + " audio file" + (n == 1 ? "" : "s") + " could not be found", true};
  }
  return {notice, false};
}

std::string folder_last_name(const std::string& folder) {
  fs::path p(folder);
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p.filename().string();
}

std::string back_label(const std::string& name) {
  if (char_count(name) >= 31) return "Back to " + first_chars(name, 29) + "…";
  return "Back to " + name;
}

StartupProjectPlan plan_startup_project(bool demo, bool capture, bool folder_given, const std::optional<json>& offer,
                                        const Settings& settings,
                                        bool (*project_file_exists)(const std::string& folder)) {
  StartupProjectPlan plan;
  // A capture or demo run works on its own project and offers nothing.
  if (capture || demo) return plan;
  if (offer) {
    plan.recovery_dialog = true;
    // A folder named on the command line is already loading: the offer
    // shows over it.
    plan.projects_page = !folder_given;
    return plan;
  }
  if (folder_given) return plan;
  if (settings.reopen_last && !settings.recent.empty() && project_file_exists(settings.recent.front().path)) {
    plan.reopen = settings.recent.front();
  } else {
    plan.projects_page = true;
  }
  return plan;
}

bool recovery_autosave_readable(const json& offer) {
  std::string file = text_of(offer, "autosave");
  if (file.empty()) return false;
  auto text = read_file(file);
  return text.ok() && parse_project(*text).ok();
}

std::string recovery_text(const json& offer, bool readable) {
  std::string name = text_of(offer, "name");
  std::string when = text_of(offer, "when");
  if (name.empty()) name = "your project";
  if (readable) {
    return "Vornell did not close properly last time. An autosave of “" + name + "”" +
           (when.empty() ? "" : " from " + when) + " can be restored.";
  }
  std::string text = "Vornell did not close properly last time, but the autosave of “" + name +
                     "” cannot be read (" + text_of(offer, "autosave") + ").";
  if (!text_of(offer, "project").empty()) text += " You can open the project as it was last saved instead.";
  return text;
}

}  // namespace vornell
