#pragma once
// The catalogue of named application actions: what keys, menus, the palette
// and hints all name. One table, in a fixed order.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/input.h"

namespace vornell {

struct AppAction {
  std::string_view id;
  std::string_view label;
  std::string_view group;  // palette subtitle and overlay group
  std::vector<Shortcut> bindings;
  std::string_view description;
  int icon = 0;
  // The keyboard step of the window runs this action's bindings; false for
  // the project commands, whose keys are menu accelerators.
  bool in_window = true;
  // The menu the action appears in ("Edit", "View", "Track", "Transport");
  // a leading "-" puts a separator before it; empty: in no action menu.
  std::string_view menu;
};

// The 91 actions in catalogue order.
std::span<const AppAction> app_actions();

// The first action with this id, or null.
const AppAction* find_action(std::string_view id);

// "Ctrl", "Alt", "Shift" as held, then the key's name; Shift with Slash is
// the single cap "?".
std::vector<std::string> shortcut_keycaps(const Shortcut& s);

// The key caps joined with "+".
std::string shortcut_text(const Shortcut& s);

}  // namespace vornell
