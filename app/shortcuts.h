#pragma once
// The keyboard step of the frame: which key press reaches which command,
// in the order that lets a press with more modifiers win over one with
// fewer. Presses a step takes are hidden from everything drawn later.
#include <optional>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/menu.h"

namespace vornell {

// The highlighted row and one-shot flags of the instrument and effect picker.
struct PickerState {
  size_t index = 0;
  bool moved = false;
  bool submit = false;
};

// What the keyboard step reads and changes besides the input.
struct KeyboardState {
  bool projects_page_open = false;
  bool dialog_open = false;
  bool pointer_over_sounds = false;
  double frame_time = 0;

  bool palette_open = false;
  std::string palette_query;
  size_t palette_index = 0;
  bool palette_focus = false;
  bool palette_moved = false;
  bool palette_submit = false;

  bool keys_overlay = false;
  bool keys_overlay_peek = false;
  double keys_overlay_opened_at = 0;

  std::optional<PickerState> picker;
};

struct KeyboardResult {
  std::vector<MenuCommand> menu_commands;  // Projects-menu commands, in order
  std::vector<std::string> actions;        // application actions, in order
  bool palette_opened = false;             // the palette was opened empty
  bool wants_frame = false;                // the overlay key is held
};

// The Projects-menu shortcuts: those naming Ctrl and Shift first, then
// those naming Ctrl alone.
const std::vector<std::pair<Shortcut, MenuCommand>>& project_menu_shortcut_list();

// The shortcuts of the actions the window runs itself, each with its action,
// sorted (stably) by the number of modifiers named, most first.
const std::vector<std::pair<Shortcut, std::string>>& app_shortcut_list();

// One frame's keyboard step.
KeyboardResult keyboard_step(InputLayer& input, KeyboardState& state);

}  // namespace vornell
