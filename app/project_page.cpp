// The App's side of the project flow: requests, replies, the start-up
// project, the title and close check, the Projects page and the project
// dialogs.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/app.h"
#include "engine/core/log.h"
#include "engine/library/library_state.h"
#include "engine/library/project_folder.h"
#include "panels/fonts.h"
#include "panels/theme.h"

namespace vornell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool folder_holds_project(const std::string& folder) {
  std::error_code ec;
  return fs::exists(fs::path(folder) / "project.json", ec);
}

std::string text_of(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ImVec4 im(Color c) { return ImGui::ColorConvertU32ToFloat4(to_im_color(c)); }

bool enter_pressed(InputLayer& input) {
  bool a = input.take(key(GLFW_KEY_ENTER));
  bool b = input.take(key(GLFW_KEY_KP_ENTER));
  return a || b;
}

}  // namespace

void App::start_project() {
  const bool capture = options.screenshot.has_value() || options.bench.has_value();
  if (capture) closing = true;
  if (options.demo) record_saved_project(*engine);
  const bool folder_given = options.folder && !options.folder->empty() && !options.demo;
  std::optional<json> offer;
  {
    auto lib = library_of(*engine);
    std::lock_guard<std::mutex> lock(engine->library_mutex);
    offer = lib->recovery;
  }
  StartupProjectPlan plan =
      plan_startup_project(options.demo, capture, folder_given, offer, library_settings(*engine), folder_holds_project);
  if (plan.recovery_dialog) {
    project_dialog = ProjectDialog{};
    project_dialog.kind = ProjectDialog::Kind::recovery;
    project_dialog.offer = *offer;
    project_dialog.autosave_readable = recovery_autosave_readable(*offer);
    project_dialog.title = "Recover your work?";
    project_dialog.text = recovery_text(*offer, project_dialog.autosave_readable);
  }
  ui.projects_menu_open = plan.projects_page;
  if (plan.reopen) run_project_command("project_load", json{{"path", plan.reopen->path}}, "Opened " + plan.reopen->name);
  refresh_library();
}

void App::create_new_project(ProjectFlowRequest request) {
  switch (request.kind) {
    case ProjectFlowRequest::Kind::quit: {
      closing = true;
      // A clean end: the next start offers no recovery, neither of this run
      // nor of an earlier one whose offer was left unanswered.
      end_library_session(*engine);
      clear_session_file(library_of(*engine)->settings_folder);
      gui->request_close();
      break;
    }
    case ProjectFlowRequest::Kind::run:
      run_project_command(request.command, std::move(request.args), std::move(request.notice));
      break;
    case ProjectFlowRequest::Kind::open_other: {
      std::optional<std::string> start;
      std::string folder = text_of(library_info, "new_projects_go_to");
      if (!folder.empty()) start = folder;
      std::optional<std::string> chosen = chooser().choose_folder("Open an Vornell project folder", start);
      if (!chosen) break;
      run_project_command("project_load", json{{"path", *chosen}}, "Opened " + folder_last_name(*chosen));
      break;
    }
    case ProjectFlowRequest::Kind::close_project:
      run_project_command("project_new", json::object(), "Project closed");
      ui.projects_menu_open = true;
      break;
  }
}

void App::save_check(ProjectFlowRequest request) {
  edited = compute_edited();
  if (edited) {
    project_dialog = ProjectDialog{};
    project_dialog.kind = ProjectDialog::Kind::unsaved;
    project_dialog.title = "Save changes?";
    project_dialog.text = "“" + snapshot()->name + "” has changes that are not saved.";
    project_dialog.follow_up = std::move(request);
    return;
  }
  create_new_project(std::move(request));
}

void App::refresh_library() {
  CommandResult info = execute_command(*engine, "library_get", json::object());
  library_info = info.ok() && info->is_object() ? *info : json::object();
  CommandResult list = execute_command(*engine, "templates_list", json::object());
  templates = list.ok() ? read_templates(*list) : std::vector<TemplateEntry>{};
  if (!menu) return;
  std::vector<std::string> names;
  if (library_info.contains("recent") && library_info["recent"].is_array()) {
    for (const json& r : library_info["recent"]) names.push_back(text_of(r, "name"));
  }
  update_recent_menu(*menu, names);
}

void App::list_refresh() {
  projects_list_stale = true;
  // The files panel and its project status read the new project too.
  ui.project_files_stale = true;
  ui.project_status_requested_at = -1e9;
  title_generation = 0;
  refresh_library();
}

void App::run_project_command(const std::string& command, json args, std::string notice) {
  job_status_text = "Working…";
  const bool opens = command == "project_new" || command == "project_load" || command == "project_restore";
  send_command_threaded(command, std::move(args), [notice, opens](App& app, CommandResult result) {
    app.job_status_text.reset();
    if (!result.ok()) {
      app.show_notice(result.error(), true);
      app.show_message_dialog("That didn't work", result.error());
      app.list_refresh();
      return;
    }
    if (opens) {
      app.ui.projects_menu_open = false;
      app.fit_pending = true;
      app.selection = Selection{};
      app.selected_track_ids.clear();
    }
    auto [text, is_error] = project_reply_notice(notice, *result);
    app.show_notice(text, is_error);
    app.list_refresh();
  });
}

void App::save_project(std::optional<ProjectFlowRequest> follow_up) {
  send_command_threaded("project_save", json::object(), [follow_up](App& app, CommandResult result) {
    if (!result.ok()) {
      app.show_notice(result.error(), true);
      app.show_message_dialog("The project could not be saved", result.error());
      return;
    }
    app.show_notice("Saved " + text_of(*result, "path"), false);
    app.list_refresh();
    if (follow_up) app.create_new_project(*follow_up);
  });
}

void App::show_message_dialog(std::string title, std::string text) {
  project_dialog = ProjectDialog{};
  project_dialog.kind = ProjectDialog::Kind::message;
  project_dialog.title = std::move(title);
  project_dialog.text = std::move(text);
}

void App::open_new_project_dialog(std::string template_name) {
  project_dialog = ProjectDialog{};
  project_dialog.kind = ProjectDialog::Kind::new_project;
  project_dialog.title = "New Project";
  project_dialog.name = "Untitled";
  project_dialog.template_name = std::move(template_name);
}

bool App::compute_edited() { return has_unsaved_changes(*engine); }

void App::request_window_close() {
  if (closing) {
    gui->request_close();
    return;
  }
  edited = compute_edited();
  if (edited) {
    save_check(ProjectFlowRequest::quit());
    return;
  }
  create_new_project(ProjectFlowRequest::quit());
}

void App::project_step() {
  const bool capture = options.screenshot.has_value() || options.bench.has_value();
  if (!capture && snapshot_generation() != title_generation) {
    title_generation = snapshot_generation();
    edited = compute_edited();
    if (menu) set_path_items_enabled(*menu, snapshot()->path.has_value());
    std::string title = window_title_text(snapshot()->name, edited);
    if (title != window_title) {
      window_title = title;
      gui->set_title(title);
    }
  }
  if (gui->take_close_pressed()) request_window_close();
  // However the page was opened (menu, transport bar, action), it lists afresh.
  if (ui.projects_menu_open && !projects_page_was_open) projects_list_stale = true;
  projects_page_was_open = ui.projects_menu_open;
  if (ui.projects_menu_open && (projects_list_stale || !projects_list) && !thumbnails_requested) {
    thumbnails_requested = true;
    projects_list_stale = false;
    send_command_threaded("projects_list", json{{"thumbnails", true}}, [](App& app, CommandResult result) {
      app.thumbnails_requested = false;
      if (result.ok() && result->is_object() && (*result)["projects"].is_array()) app.projects_list = (*result)["projects"];
    });
  }
}

void App::draw_projects_page() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float top = menu_bar_height;
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + top));
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, im(rgb(18, 19, 21)));
  ImGui::Begin("projects_page", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetWindowPos();
  const float width = ImGui::GetWindowWidth();
  const float header_h = 50;
  dl->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + header_h), to_im_color(rgb(32, 35, 39)));
  dl->AddLine(ImVec2(origin.x, origin.y + header_h - 0.5f), ImVec2(origin.x + width, origin.y + header_h - 0.5f),
              to_im_color(rgb(10, 11, 12)));

  using Action = ProjectsPageAction::Kind;
  Action action = Action::none;
  std::string action_path, action_template;

  // Brand and title.
  ImGui::SetCursorPos(ImVec2(16, 16));
  ImGui::PushStyleColor(ImGuiCol_Text, im(rgb(217, 220, 225)));
  ImGui::TextUnformatted("VORNELL");
  ImGui::PopStyleColor();
  ImGui::SameLine(0, 8);
  ImGui::PushFont(proportional_font(11));
  ImGui::PushStyleColor(ImGuiCol_Text, im(rgb(154, 160, 169)));
  ImGui::TextUnformatted("Projects");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  float after_title = ImGui::GetItemRectMax().x - origin.x;

  const Project& open = *snapshot();
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 13);
  if (open.path || !open.tracks.empty()) {
    ImGui::SetCursorPos(ImVec2(after_title + 16, 12));
    if (ImGui::Button((back_label(open.name) + "###back").c_str(), ImVec2(0, 26))) action = Action::back;
  }
  // Right-aligned buttons, from the right edge leftwards.
  struct Btn {
    const char* id;
    const char* label;
    const char* tip;
  } buttons[] = {{"new", "New Project", "Ctrl+N"},
                 {"other", "Open Other…", "Open a project folder from anywhere (Ctrl+O)"},
                 {"library", "Library…", "Where projects live, autosave"}};
  float right = width - 14;
  float leftmost = right;
  for (const Btn& b : buttons) {
    std::string label = std::string(b.label) + "###" + b.id;
    float w = ImGui::CalcTextSize(b.label).x + ImGui::GetStyle().FramePadding.x * 2;
    float x = right - w;
    ImGui::SetCursorPos(ImVec2(x, 11));
    if (ImGui::Button(label.c_str(), ImVec2(w, 28))) {
      if (std::string_view(b.id) == "new") action = Action::new_project;
      else if (std::string_view(b.id) == "other") action = Action::open_other;
      else action = Action::library;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", b.tip);
    leftmost = x;
    right = x - 8;
  }
  ImGui::PopStyleVar();
  // Search field.
  const float centre = width / 2;
  const float search_x = std::max(330.0f, centre - 165);
  const float search_w = std::clamp(leftmost - centre + 145, 180.0f, 330.0f);
  ImGui::SetCursorPos(ImVec2(search_x, 11));
  ImGui::SetNextItemWidth(search_w);
  ImGui::InputTextWithHint("##search", "Search projects", &projects_search);

  // Body: the projects, then the templates.
  ImGui::SetCursorPos(ImVec2(0, header_h + 1));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("projects_body", ImVec2(0, 0), false);
  ImGui::SetCursorPos(ImVec2(24, 18));
  ImGui::BeginGroup();
  ImGui::PushStyleColor(ImGuiCol_Text, im(theme::caption));
  ImGui::TextUnformatted("PROJECTS");
  ImGui::PopStyleColor();
  const std::string needle = lower(projects_search);
  size_t shown = 0;
  if (projects_list && projects_list->is_array()) {
    for (const json& p : *projects_list) {
      std::string name = text_of(p, "name"), path = text_of(p, "path");
      if (!needle.empty() && lower(name).find(needle) == std::string::npos) continue;
      ++shown;
      ImGui::PushID(path.c_str());
      bool missing = p.value("missing", false);
      std::string when = text_of(p, "opened_label");
      if (when.empty()) when = text_of(p, "modified_label");
      std::string row = name + (missing ? "   (missing)" : "") + (when.empty() ? "" : "   " + when);
      if (ImGui::Selectable(row.c_str(), p.value("open", false), 0, ImVec2(560, 0)) && !missing) {
        action = Action::open;
        action_path = path;
      }
      if (missing) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Locate…")) {
          action = Action::locate;
          action_path = path;
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Forget")) {
          action = Action::forget;
          action_path = path;
        }
      }
      ImGui::PopID();
    }
  }
  if (shown == 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, im(theme::text_dim));
    ImGui::TextUnformatted(projects_list ? (needle.empty() ? "No projects yet" : "No project matches") : "Reading…");
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, im(theme::caption));
  ImGui::TextUnformatted("START FROM A TEMPLATE");
  ImGui::PopStyleColor();
  for (const TemplateEntry& t : templates) {
    ImGui::PushID(t.name.c_str());
    std::string label = t.title.empty() ? t.name : t.title;
    if (ImGui::Button(label.c_str())) {
      action = Action::new_project;
      action_template = t.name;
    }
    if (!t.about.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", t.about.c_str());
    ImGui::SameLine();
    ImGui::PopID();
  }
  ImGui::NewLine();
  ImGui::EndGroup();
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);

  run_projects_page_action(ProjectsPageAction{action, action_path, action_template});
}

void App::run_projects_page_action(const ProjectsPageAction& a) {
  using Action = ProjectsPageAction::Kind;
  const Project& open = *snapshot();
  const std::string& action_path = a.path;
  const std::string& action_template = a.template_name;
  switch (a.kind) {
    case Action::none:
      break;
    case Action::open:
      if (open.path && *open.path == action_path) {
        ui.projects_menu_open = false;
      } else {
        save_check(ProjectFlowRequest::run("project_load", json{{"path", action_path}},
                                           "Opened " + folder_last_name(action_path)));
      }
      break;
    case Action::new_project:
      open_new_project_dialog(action_template);
      break;
    case Action::open_other:
      save_check(ProjectFlowRequest::open_other());
      break;
    case Action::back:
      ui.projects_menu_open = false;
      break;
    case Action::library:
      // The library dialog comes with the library window; until then the
      // page says where projects go.
      show_notice("New projects go to " + text_of(library_info, "new_projects_go_to"), false);
      break;
    case Action::locate: {
      std::optional<std::string> chosen = chooser().choose_folder("Where is this project now?", std::nullopt);
      if (!chosen) break;
      CommandResult r = execute_command(*engine, "project_locate", json{{"missing", action_path}, {"path", *chosen}});
      if (r.ok()) {
        show_notice("Project located", false);
      } else {
        show_message_dialog("That folder is not the project", r.error());
      }
      list_refresh();
      break;
    }
    case Action::forget:
      (void)execute_command(*engine, "project_forget", json{{"path", action_path}});
      list_refresh();
      break;
  }
}

void App::draw_project_dialogs() {
  if (project_dialog.kind == ProjectDialog::Kind::none) return;
  const char* id = "project_dialog";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 16));
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PopStyleVar();
    return;
  }
  InputLayer& input = gui->input();
  ImGui::PushFont(current_fonts().heading);
  ImGui::TextUnformatted(project_dialog.title.c_str());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  if (!project_dialog.text.empty()) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(project_dialog.text.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Dummy(ImVec2(0, 8));
  const bool enter = enter_pressed(input);
  const bool escape = input.take(key(GLFW_KEY_ESCAPE));
  ProjectDialog dialog = project_dialog;  // the buttons below may replace it
  bool close = false;
  switch (dialog.kind) {
    case ProjectDialog::Kind::none:
      break;
    case ProjectDialog::Kind::message:
      if (ImGui::Button("OK", ImVec2(90, 0)) || enter || escape) close = true;
      break;
    case ProjectDialog::Kind::unsaved: {
      bool save = ImGui::Button("Save", ImVec2(110, 0)) || enter;
      ImGui::SameLine();
      bool discard = ImGui::Button("Don't Save", ImVec2(110, 0));
      ImGui::SameLine();
      bool cancel = ImGui::Button("Cancel", ImVec2(90, 0)) || escape;
      if (save) {
        close = true;
        save_project(dialog.follow_up);
      } else if (discard) {
        close = true;
        if (dialog.follow_up) create_new_project(*dialog.follow_up);
      } else if (cancel) {
        close = true;
      }
      break;
    }
    case ProjectDialog::Kind::recovery: {
      const std::string saved = text_of(dialog.offer, "project");
      if (dialog.autosave_readable) {
        if (ImGui::Button("Restore", ImVec2(110, 0)) || enter) {
          close = true;
          run_project_command("project_restore", json::object(), "Restored the autosave");
        }
      } else if (!saved.empty()) {
        if (ImGui::Button("Open saved project", ImVec2(160, 0)) || enter) {
          close = true;
          (void)execute_command(*engine, "recovery_dismiss", json::object());
          run_project_command("project_load", json{{"path", saved}}, "Opened " + folder_last_name(saved));
        }
      }
      ImGui::SameLine();
      if (ImGui::Button("Discard", ImVec2(110, 0))) {
        close = true;
        (void)execute_command(*engine, "recovery_dismiss", json::object());
      }
      break;
    }
    case ProjectDialog::Kind::new_project: {
      ImGui::TextUnformatted("Name");
      ImGui::SetNextItemWidth(-1);
      if (project_dialog.focus_pending) {
        ImGui::SetKeyboardFocusHere();
        project_dialog.focus_pending = false;
      }
      ImGui::InputText("##name", &project_dialog.name, ImGuiInputTextFlags_AutoSelectAll);
      if (!templates.empty()) {
        std::string current = project_dialog.template_name.empty() ? "empty" : project_dialog.template_name;
        ImGui::TextUnformatted("Template");
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##template", current.c_str())) {
          for (const TemplateEntry& t : templates) {
            if (ImGui::Selectable(t.name.c_str(), t.name == current)) project_dialog.template_name = t.name;
          }
          ImGui::EndCombo();
        }
      }
      ImGui::Dummy(ImVec2(0, 6));
      bool create = ImGui::Button("Create", ImVec2(110, 0)) || enter;
      ImGui::SameLine();
      bool cancel = ImGui::Button("Cancel", ImVec2(90, 0)) || escape;
      if (create) {
        std::string name = project_dialog.name;
        json args{{"name", name}, {"save", true}};
        if (!project_dialog.template_name.empty()) args["template"] = project_dialog.template_name;
        close = true;
        save_check(ProjectFlowRequest::run("project_new", std::move(args), "Created " + name));
      } else if (cancel) {
        close = true;
      }
      break;
    }
  }
  // A button that opened another dialog (the save check) keeps it.
  if (close && project_dialog.kind == dialog.kind && project_dialog.title == dialog.title) {
    project_dialog = ProjectDialog{};
    ImGui::CloseCurrentPopup();
  } else if (close) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  ImGui::PopStyleVar();
}

}  // namespace vornell
