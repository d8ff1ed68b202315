#pragma once
// The menu bar (File, Edit, View, Track, Transport, Help). Linux has no
// global menu for this window, so the bar is drawn inside the window; its
// entries, ids and accelerators are one model that the drawing, the
// accelerators and the text dump all read. A chosen entry does not act by
// itself: its id goes into a channel that the frame empties into
// `MenuCommand`s.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/input.h"

namespace vornell {

class GuiContext;

struct MenuEntry {
  enum class Kind { item, submenu, separator, about };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  std::optional<Shortcut> accelerator;
  bool enabled = true;
  std::vector<MenuEntry> children;  // submenus only
};

struct MenuCommand {
  enum class Kind {
    New, Open, Recent, ClearRecent, Save, SaveAs, SaveCopy, SaveTemplate, Projects, Files, Export, Reveal,
    Collect, Cleanup, Close, Undo, Redo, Cut, Copy, Paste, SelectAll, Assistant, Audio, Library, Privacy,
    Shortcuts, Website, Quit, Action
  };
  Kind kind = Kind::Action;
  uint64_t index = 0;  // Recent
  std::string action;  // Action
  bool operator==(const MenuCommand&) const = default;
};

class NativeMenu {
 public:
  std::vector<MenuEntry> bar;
  // The ids of the items that need a saved project.
  std::vector<std::string> items_needing_path = {"reveal", "collect", "cleanup"};
  // The recent names last shown, joined with U+0001; starts as one NUL so the
  // first update always builds the submenu.
  std::string recent_signature = std::string(1, '\0');
  bool about_open = false;
  // Asks for a frame when an entry is chosen (set by build_menu_bar).
  std::function<void()> wake;

  // Any thread: an activated entry.
  void activate(const std::string& id);
  std::vector<std::string> take_ids();

  MenuEntry* find(const std::string& id);

 private:
  std::mutex mutex_;
  std::deque<std::string> ids_;
};

// The accelerator of an action's first shortcut, when it holds Ctrl and its
// key is one the menu accepts.
std::optional<Shortcut> accelerator_for_action(std::string_view id);

// Builds the bar; prints the dump when VORNELL_MENU_DUMP is set.
std::unique_ptr<NativeMenu> build_menu_bar(std::shared_ptr<GuiContext> gui);

// Rebuilds "Open Recent" when the names changed: at most 12, then a separator
// and "Clear Menu"; none gives a disabled "No Recent Projects".
void update_recent_menu(NativeMenu& menu, const std::vector<std::string>& names);

// The commands chosen since the last call, oldest first; unknown ids dropped.
std::vector<MenuCommand> take_menu_actions(NativeMenu& menu);

// One id as a command, or none.
std::optional<MenuCommand> parse_menu_command(std::string_view id);

// "menu bar:" and the entries, two blanks of indent per level.
std::string dump_menu_bar(const NativeMenu& menu);

// Enables the items that need a saved project exactly when it has a path.
void set_path_items_enabled(NativeMenu& menu, bool has_path);

// Takes the frame's accelerator presses (modifiers matched exactly) and
// activates their entries. While a text field has the focus, the keys text
// editing uses stay with the field.
void take_menu_accelerators(NativeMenu& menu, InputLayer& input);

// Draws the bar at the top of the window; returns its height in pixels.
float draw_menu_bar(NativeMenu& menu, const std::string& version);

}  // namespace vornell
