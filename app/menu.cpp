#include "app/menu.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/actions.h"
#include "app/gui_context.h"
#include "app/key_steps.h"

namespace vornell {

namespace {

MenuEntry item(std::string id, std::string text, std::optional<Shortcut> accel = std::nullopt) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::item;
  e.id = std::move(id);
  e.text = std::move(text);
  e.accelerator = accel;
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::separator;
  return e;
}

MenuEntry submenu(std::string id, std::string text, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::submenu;
  e.id = std::move(id);
  e.text = std::move(text);
  e.children = std::move(children);
  return e;
}

void append_action_items(std::vector<MenuEntry>& out, std::string_view group) {
  for (const AppAction& a : app_actions()) {
    bool with_separator = a.menu.size() == group.size() + 1 && a.menu[0] == '-' && a.menu.substr(1) == group;
    if (a.menu != group && !with_separator) continue;
    if (with_separator) out.push_back(separator());
    std::optional<Shortcut> accel = accelerator_for_action(a.id);
    std::string label(a.label);
    if (!a.bindings.empty() && !accel) label += "    " + shortcut_text(a.bindings.front());
    out.push_back(item(std::string(a.id), label, accel));
  }
}

const std::vector<std::pair<std::string_view, MenuCommand::Kind>>& command_ids() {
  using K = MenuCommand::Kind;
  static const std::vector<std::pair<std::string_view, K>> ids = {
      {"new", K::New},         {"open", K::Open},          {"clear_recent", K::ClearRecent},
      {"save", K::Save},       {"save_as", K::SaveAs},     {"save_copy", K::SaveCopy},
      {"save_template", K::SaveTemplate}, {"projects", K::Projects}, {"files", K::Files},
      {"export", K::Export},   {"reveal", K::Reveal},      {"collect", K::Collect},
      {"cleanup", K::Cleanup}, {"close", K::Close},        {"undo", K::Undo},
      {"redo", K::Redo},       {"cut", K::Cut},            {"copy", K::Copy},
      {"paste", K::Paste},     {"select_all", K::SelectAll}, {"assistant", K::Assistant},
      {"audio", K::Audio},     {"library", K::Library},    {"privacy", K::Privacy},
      {"shortcuts", K::Shortcuts}, {"website", K::Website}, {"quit", K::Quit},
  };
  return ids;
}

MenuEntry* find_in(std::vector<MenuEntry>& entries, const std::string& id) {
  for (MenuEntry& e : entries) {
    if (e.kind != MenuEntry::Kind::separator && e.id == id) return &e;
    if (MenuEntry* inner = find_in(e.children, id)) return inner;
  }
  return nullptr;
}

void dump_entries(const std::vector<MenuEntry>& entries, int depth, std::string& out) {
  for (const MenuEntry& e : entries) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    switch (e.kind) {
      case MenuEntry::Kind::item:
        out += e.text;
        if (!e.enabled) out += " (disabled)";
        out += '\n';
        break;
      case MenuEntry::Kind::submenu:
        out += e.text + " ▸\n";
        dump_entries(e.children, depth + 1, out);
        break;
      case MenuEntry::Kind::separator:
      case MenuEntry::Kind::about:
        out += e.text.empty() ? std::string("—") : e.text;
        out += '\n';
        break;
    }
  }
}

void collect_accelerators(const std::vector<MenuEntry>& entries, std::vector<const MenuEntry*>& out) {
  for (const MenuEntry& e : entries) {
    if (e.kind == MenuEntry::Kind::item && e.accelerator && e.enabled) out.push_back(&e);
    collect_accelerators(e.children, out);
  }
}

void draw_entries(NativeMenu& menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::separator:
        ImGui::Separator();
        break;
      case MenuEntry::Kind::submenu:
        if (ImGui::BeginMenu(e.text.c_str(), e.enabled)) {
          draw_entries(menu, e.children);
          ImGui::EndMenu();
        }
        break;
      case MenuEntry::Kind::about:
        if (ImGui::MenuItem(e.text.c_str())) menu.about_open = true;
        break;
      case MenuEntry::Kind::item: {
        std::string accel = e.accelerator ? shortcut_text(*e.accelerator) : std::string();
        ImGui::PushID(&e);
        if (ImGui::MenuItem(e.text.c_str(), accel.empty() ? nullptr : accel.c_str(), false, e.enabled))
          menu.activate(e.id);
        ImGui::PopID();
        break;
      }
    }
  }
}

}  // namespace

void NativeMenu::activate(const std::string& id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(id);
  }
  if (wake) wake();
}

std::vector<std::string> NativeMenu::take_ids() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out(ids_.begin(), ids_.end());
  ids_.clear();
  return out;
}

MenuEntry* NativeMenu::find(const std::string& id) { return find_in(bar, id); }

std::optional<Shortcut> accelerator_for_action(std::string_view id) {
  const AppAction* a = find_action(id);
  if (!a || a->bindings.empty()) return std::nullopt;
  const Shortcut& s = a->bindings.front();
  if (!s.ctrl) return std::nullopt;
  static const std::vector<int> keys = {
      GLFW_KEY_A, GLFW_KEY_B, GLFW_KEY_D, GLFW_KEY_E, GLFW_KEY_F, GLFW_KEY_K, GLFW_KEY_L, GLFW_KEY_N,
      GLFW_KEY_O, GLFW_KEY_Q, GLFW_KEY_R, GLFW_KEY_S, GLFW_KEY_T, GLFW_KEY_W, GLFW_KEY_Z, GLFW_KEY_1,
      GLFW_KEY_2, GLFW_KEY_3, GLFW_KEY_4, GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_BACKSPACE, GLFW_KEY_COMMA,
      GLFW_KEY_MINUS, GLFW_KEY_EQUAL};
  if (std::find(keys.begin(), keys.end(), s.key) == keys.end()) return std::nullopt;
  return s;
}

std::unique_ptr<NativeMenu> build_menu_bar(std::shared_ptr<GuiContext> gui) {
  auto menu = std::make_unique<NativeMenu>();
  std::weak_ptr<GuiContext> weak_gui = gui;
  menu->wake = [weak_gui] {
    if (auto g = weak_gui.lock()) g->request_repaint();
  };
  auto acc = [](std::string_view id) { return accelerator_for_action(id); };

  std::vector<MenuEntry> file = {
      item("new", "New Project…", acc("new")),
      item("open", "Open…", acc("open")),
      submenu("recent", "Open Recent", {}),
      separator(),
      item("save", "Save", acc("save")),
      item("save_as", "Save As…", acc("save_as")),
      item("save_copy", "Save a Copy…"),
      item("save_template", "Save as Template…"),
      separator(),
      item("projects", "Projects…", acc("projects")),
      item("reveal", "Show Project in File Manager", acc("reveal")),
      item("collect", "Collect Files…"),
      item("cleanup", "Clean Up Unused Audio…"),
      separator(),
      item("export", "Export…", acc("export")),
      item("video_import", "Import Video…", acc("video_import")),
      item("video_export", "Export with Video…"),
      separator(),
      item("cloud_backup", "Back Up to Cloud"),
      item("cloud_share", "Share a Mix…"),
      item("cloud", "Vornell Cloud…"),
      separator(),
      item("close", "Close Project", acc("close")),
      separator(),
      item("library", "Library and Autosave…", acc("library")),
      item("privacy", "Privacy…"),
      separator(),
      item("quit", "Exit", acc("quit")),
  };
  std::vector<MenuEntry> edit = {
      item("undo", "Undo", acc("undo")),
      item("redo", "Redo", acc("redo")),
      separator(),
      item("cut", "Cut", ctrl(GLFW_KEY_X)),
      item("copy", "Copy", ctrl(GLFW_KEY_C)),
      item("paste", "Paste", ctrl(GLFW_KEY_V)),
      item("select_all", "Select All", ctrl(GLFW_KEY_A)),
  };
  append_action_items(edit, "Edit");
  std::vector<MenuEntry> view = {
      item("files", "Project Files", acc("files")),
      item("assistant", "Assistant", acc("assistant_toggle")),
      item("plugin_studio", "Plugin Studio"),
      separator(),
  };
  append_action_items(view, "View");
  view.push_back(item("audio", "Audio and MIDI Settings"));
  std::vector<MenuEntry> track;
  append_action_items(track, "Track");
  std::vector<MenuEntry> transport;
  append_action_items(transport, "Transport");
  MenuEntry about;
  about.kind = MenuEntry::Kind::about;
  about.text = "About Vornell";
  std::vector<MenuEntry> help = {
      item("shortcuts", "Keyboard Shortcuts    ?"),
      item("whats_new", "What's New"),
      item("website", "Vornell Website"),
      separator(),
      item("feedback", "Send Feedback…"),
      separator(),
      item("check_updates", "Check for Updates…"),
      about,
  };
  menu->bar = {submenu("file", "File", std::move(file)),
               submenu("edit", "Edit", std::move(edit)),
               submenu("view", "View", std::move(view)),
               submenu("track", "Track", std::move(track)),
               submenu("transport", "Transport", std::move(transport)),
               submenu("help", "Help", std::move(help))};
  if (std::getenv("VORNELL_MENU_DUMP")) {
    std::fputs((dump_menu_bar(*menu) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  return menu;
}

void update_recent_menu(NativeMenu& menu, const std::vector<std::string>& names) {
  std::string signature;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) signature += '\x01';
    signature += names[i];
  }
  if (signature == menu.recent_signature) return;
  menu.recent_signature = signature;
  MenuEntry* recent = menu.find("recent");
  if (!recent) return;
  recent->children.clear();
  for (size_t i = 0; i < names.size() && i < 12; ++i) recent->children.push_back(item("recent:" + std::to_string(i), names[i]));
  if (!names.empty()) {
    recent->children.push_back(separator());
    recent->children.push_back(item("clear_recent", "Clear Menu"));
  } else {
    MenuEntry none = item("no_recent", "No Recent Projects");
    none.enabled = false;
    recent->children.push_back(none);
  }
}

std::optional<MenuCommand> parse_menu_command(std::string_view id) {
  constexpr std::string_view kRecent = "recent:";
  if (id.substr(0, kRecent.size()) == kRecent) {
    std::string_view rest = id.substr(kRecent.size());
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty() || rest.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (char c : rest) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return MenuCommand{MenuCommand::Kind::Recent, n, {}};
  }
  for (const auto& [name, kind] : command_ids()) {
    if (name == id) return MenuCommand{kind, 0, {}};
  }
  if (find_action(id)) return MenuCommand{MenuCommand::Kind::Action, 0, std::string(id)};
  return std::nullopt;
}

std::vector<MenuCommand> take_menu_actions(NativeMenu& menu) {
  std::vector<MenuCommand> out;
  for (const std::string& id : menu.take_ids()) {
    if (auto c = parse_menu_command(id)) out.push_back(std::move(*c));
  }
  return out;
}

std::string dump_menu_bar(const NativeMenu& menu) {
  std::string out = "menu bar:\n";
  dump_entries(menu.bar, 1, out);
  return out;
}

void set_path_items_enabled(NativeMenu& menu, bool has_path) {
  for (const std::string& id : menu.items_needing_path) {
    if (MenuEntry* e = menu.find(id)) e->enabled = has_path;
  }
}

void take_menu_accelerators(NativeMenu& menu, InputLayer& input) {
  std::vector<const MenuEntry*> entries;
  collect_accelerators(menu.bar, entries);
  const bool text_focus = input.text_field_focused();
  for (const MenuEntry* e : entries) {
    if (text_focus && text_editing_key(e->accelerator->key)) continue;
    // An accelerator reached by two entries (Select All) acts once.
    if (input.take(*e->accelerator, ModMatch::all_exact)) menu.activate(e->id);
  }
}

float draw_menu_bar(NativeMenu& menu, const std::string& version) {
  float height = 0;
  if (ImGui::BeginMainMenuBar()) {
    for (const MenuEntry& top : menu.bar) {
      if (ImGui::BeginMenu(top.text.c_str(), top.enabled)) {
        draw_entries(menu, top.children);
        ImGui::EndMenu();
      }
    }
    height = ImGui::GetWindowSize().y;
    ImGui::EndMainMenuBar();
  }
  if (menu.about_open) {
    ImGui::OpenPopup("About Vornell");
    menu.about_open = false;
  }
  if (ImGui::BeginPopupModal("About Vornell", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted("Vornell");
    ImGui::TextDisabled("Version %s", version.c_str());
    if (ImGui::Button("OK")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  return height;
}

}  // namespace vornell
