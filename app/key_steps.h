#pragma once
// The frame's keyboard steps: the project accelerators, the palette's keys,
// the shortcuts overlay, the named actions' shortcuts and the picker's keys,
// each reading and taking presses from the input layer, in a fixed order.
#include <string_view>
#include <vector>

#include "app/input.h"

namespace vornell {

class App;

// An action and one of its shortcuts.
struct ActionPair {
  std::string_view id;
  Shortcut shortcut;
};

// Keys a focused text field keeps for its own editing.
bool text_editing_key(int key);

// The project actions whose accelerator was pressed, in table order: the
// five Ctrl+Shift rows before the five Ctrl rows, then Ctrl+Q.
std::vector<std::string_view> menu_accelerator_actions(InputLayer& input);

// Every shortcut of every in-window action, in catalogue order.
std::vector<ActionPair> action_shortcut_pairs();
// Stable sort: shortcuts naming more modifiers first.
void sort_by_modifiers(std::vector<ActionPair>& pairs);
// The sorted list, built once.
const std::vector<ActionPair>& sorted_action_pairs();

// Takes the pressed shortcuts in pair order and returns their actions. With
// a text field focused, shortcuts without Ctrl and the text-editing keys are
// left to the field; "shortcuts" is the overlay's; the arrows that move the
// track selection stay with the sounds browser while the pointer is over it.
std::vector<std::string_view> pressed_action_ids(InputLayer& input, const std::vector<ActionPair>& pairs,
                                                 bool text_focus, bool pointer_over_sounds);

struct ListKeys {
  bool up = false, down = false, enter = false, escape = false, toggle = false;
};
// Up, Down, Enter, Escape and Ctrl+K, each taken.
ListKeys palette_keys(InputLayer& input);
bool palette_key_pressed(InputLayer& input);
// Up, Down, Enter and Escape, each taken.
ListKeys picker_keys(InputLayer& input);

struct OverlayKeys {
  bool pressed = false, held = false, escape = false;
};
OverlayKeys shortcuts_key_state(InputLayer& input, bool text_focus, bool overlay_open);

// The frame's keyboard steps on the App.
void run_frame_keys(App& app);

}  // namespace vornell
