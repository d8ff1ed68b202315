#pragma once
// Changing the open project from the window: the requests of the flow, the
// project dialogs, the start-up project and the texts they show. The App
// members that carry them out live in project_flow.cpp; what can be decided
// without a window is here as plain functions.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/library/settings.h"

namespace vornell {

// One change of the open project that the window starts.
struct ProjectFlowRequest {
  enum class Kind { quit, run, open_other, close_project };
  Kind kind = Kind::run;
  std::string command;  // run
  nlohmann::json args = nlohmann::json::object();
  std::string notice;

  static ProjectFlowRequest quit() { return {Kind::quit, {}, nlohmann::json::object(), {}}; }
  static ProjectFlowRequest run(std::string command, nlohmann::json args, std::string notice) {
    return {Kind::run, std::move(command), std::move(args), std::move(notice)};
  }
  static ProjectFlowRequest open_other() { return {Kind::open_other, {}, nlohmann::json::object(), {}}; }
  static ProjectFlowRequest close_project() { return {Kind::close_project, {}, nlohmann::json::object(), {}}; }
};

// The one dialog shown over the window for the project.
struct ProjectDialog {
  enum class Kind { none, message, unsaved, recovery, new_project };
  Kind kind = Kind::none;
  std::string title;
  std::string text;
  std::optional<ProjectFlowRequest> follow_up;  // unsaved
  nlohmann::json offer;                         // recovery
  bool autosave_readable = true;                // recovery
  std::string name;                             // new_project: the name field
  std::string template_name;                    // new_project
  bool focus_pending = true;
};

// What a click on the Projects page asks for; at most one runs per frame.
struct ProjectsPageAction {
  enum class Kind { none, open, new_project, open_other, back, library, locate, forget };
  Kind kind = Kind::none;
  std::string path;           // open, locate, forget
  std::string template_name;  // new_project
};

struct TemplateEntry {
  std::string name, title, about;
  std::vector<std::string> tracks;
};

// The templates of a templates_list result, in order; none when it has no
// `templates` array.
std::vector<TemplateEntry> read_templates(const nlohmann::json& result);

// "<name> — Vornell", or "<name> — Edited — Vornell".
std::string window_title_text(const std::string& name, bool edited);

// The notice of a successful project command: the plain notice, or, when the
// result lists missing audio files, "<notice> — <n> audio file(s) could not
// be found" as an error.
std::pair<std::string, bool> project_reply_notice(const std::string& notice, const nlohmann::json& result);

// The last name component of a folder ("" when it has none).
std::string folder_last_name(const std::string& folder);

// "Back to <name>", a name of 31 characters or more cut to 29 and "…".
std::string back_label(const std::string& name);

// How the window starts: which project, and whether the Projects page or
// the recovery offer shows.
struct StartupProjectPlan {
  bool recovery_dialog = false;
  bool projects_page = false;
  std::optional<Recent> reopen;  // load this recent project
};

// `folder_given`: a project folder was named on the command line (already
// loading). `project_file_exists` answers for the reopen candidate.
StartupProjectPlan plan_startup_project(bool demo, bool capture, bool folder_given,
                                        const std::optional<nlohmann::json>& offer, const Settings& settings,
                                        bool (*project_file_exists)(const std::string& folder));

// Whether the offer's autosave file can be read as a project.
bool recovery_autosave_readable(const nlohmann::json& offer);

// The text of the recovery dialog for an offer.
std::string recovery_text(const nlohmann::json& offer, bool readable);

}  // namespace vornell
