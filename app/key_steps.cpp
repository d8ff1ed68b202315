#include "app/key_steps.h"

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/app_actions.h"
#include "app/frame_input.h"

namespace vornell {

namespace {

int modifier_count(const Shortcut& s) { return int(s.ctrl) + int(s.shift) + int(s.alt); }

}  // namespace

bool text_editing_key(int k) {
  switch (k) {
    case GLFW_KEY_DOWN: case GLFW_KEY_LEFT: case GLFW_KEY_RIGHT: case GLFW_KEY_UP: case GLFW_KEY_BACKSPACE:
    case GLFW_KEY_MINUS: case GLFW_KEY_EQUAL: case GLFW_KEY_0: case GLFW_KEY_A: case GLFW_KEY_C:
    case GLFW_KEY_E: case GLFW_KEY_V: case GLFW_KEY_X: case GLFW_KEY_Z:
      return true;
    default:
      return false;
  }
}

std::vector<std::string_view> menu_accelerator_actions(InputLayer& input) {
  // Linux draws no native menu bar for this window, so Ctrl+Q is read here too.
  static const std::pair<Shortcut, std::string_view> rows[] = {
      {ctrl_shift(GLFW_KEY_O), "projects"}, {ctrl_shift(GLFW_KEY_E), "export"}, {ctrl_shift(GLFW_KEY_S), "save_as"},
      {ctrl_shift(GLFW_KEY_F), "files"},    {ctrl_shift(GLFW_KEY_R), "reveal"}, {ctrl(GLFW_KEY_N), "new"},
      {ctrl(GLFW_KEY_W), "close"},          {ctrl(GLFW_KEY_COMMA), "library"},  {ctrl(GLFW_KEY_S), "save"},
      {ctrl(GLFW_KEY_O), "open"},           {ctrl(GLFW_KEY_Q), "quit"},
  };
  std::vector<std::string_view> out;
  for (const auto& [keys, id] : rows)
    if (input.take(keys)) out.push_back(id);
  return out;
}

std::vector<ActionPair> action_shortcut_pairs() {
  std::vector<ActionPair> out;
  for (const AppAction& a : app_actions()) {
    if (!a.in_window) continue;
    for (const Shortcut& s : a.bindings) out.push_back({a.id, s});
  }
  return out;
}

void sort_by_modifiers(std::vector<ActionPair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const ActionPair& a, const ActionPair& b) {
    return modifier_count(a.shortcut) > modifier_count(b.shortcut);
  });
}

const std::vector<ActionPair>& sorted_action_pairs() {
  static const std::vector<ActionPair> pairs = [] {
    std::vector<ActionPair> p = action_shortcut_pairs();
    sort_by_modifiers(p);
    return p;
  }();
  return pairs;
}

std::vector<std::string_view> pressed_action_ids(InputLayer& input, const std::vector<ActionPair>& pairs,
                                                 bool text_focus, bool pointer_over_sounds) {
  std::vector<std::string_view> out;
  for (const ActionPair& p : pairs) {
    if (text_focus && (!p.shortcut.ctrl || text_editing_key(p.shortcut.key))) continue;
    if (p.id == "shortcuts") continue;
    if (pointer_over_sounds && (p.id == "track_up" || p.id == "track_down")) continue;
    if (input.take(p.shortcut)) out.push_back(p.id);
  }
  return out;
}



bool palette_key_pressed(InputLayer& input) { return input.take(ctrl(GLFW_KEY_K)); }

ListKeys picker_keys(InputLayer& input) {
  ListKeys k;
  k.up = input.take(key(GLFW_KEY_UP));
  k.down = input.take(key(GLFW_KEY_DOWN));
  k.enter = input.take(key(GLFW_KEY_ENTER)) | input.take(key(GLFW_KEY_KP_ENTER));
  k.escape = input.take(key(GLFW_KEY_ESCAPE));
  return k;
}

ListKeys palette_keys(InputLayer& input) {
  ListKeys k = picker_keys(input);
  k.toggle = input.take(ctrl(GLFW_KEY_K));
  return k;
}

OverlayKeys shortcuts_key_state(InputLayer& input, bool text_focus, bool overlay_open) {
  OverlayKeys k;
  if (!text_focus) k.pressed = input.take(shift(GLFW_KEY_SLASH));
  k.held = input.key_down(GLFW_KEY_SLASH);
  if (overlay_open) k.escape = input.take(key(GLFW_KEY_ESCAPE));
  return k;
}

void run_frame_keys(App& app) {
  InputLayer& input = app.gui->input();
  ActionState& s = app.acts;
  if (input.modal_open()) return;
  for (std::string_view id : menu_accelerator_actions(input)) run_app_action(app, id);
  // The Projects page and the project dialogs keep every other key.
  if (app.ui.projects_menu_open || app.project_dialog.kind != ProjectDialog::Kind::none) return;
  if (app.palette_open) {
    ListKeys k = palette_keys(input);
    if (k.up && app.palette_index > 0) --app.palette_index;
    if (k.down) ++app.palette_index;
    if (k.up || k.down) s.palette_moved = true;
    if (k.enter) s.palette_submit = true;
    if (k.escape || k.toggle) app.palette_open = false;
    return;
  }
  if (palette_key_pressed(input)) {
    open_palette(app, "");
    return;
  }
  if (!s.picker) {
    if (input.modal_open()) return;
    const bool text_focus = input.text_field_focused();
    OverlayKeys o = shortcuts_key_state(input, text_focus, app.keys_overlay);
    if (o.pressed) {
      if (app.keys_overlay) {
        app.keys_overlay = false;
      } else {
        app.keys_overlay = true;
        s.keys_overlay_peek = true;
        s.keys_overlay_opened_at = app.frame_time;
      }
    } else if (s.keys_overlay_peek) {
      if (o.held) {
        app.gui->request_repaint();
      } else {
        if (app.frame_time - s.keys_overlay_opened_at > 0.45) app.keys_overlay = false;
        s.keys_overlay_peek = false;
      }
    }
    if (o.escape) app.keys_overlay = false;
    bool over_sounds = false;
    if (app.sounds && s.sounds_rect) {
      if (auto pos = pointer_hover_pos(*app.gui)) over_sounds = s.sounds_rect->contains(pos->x, pos->y);
    }
    for (std::string_view id : pressed_action_ids(input, sorted_action_pairs(), text_focus, over_sounds))
      run_app_action(app, id);
    return;
  }
  ListKeys k = picker_keys(input);
  PickerState& p = *s.picker;
  if (k.up && p.highlight > 0) --p.highlight;
  if (k.down) ++p.highlight;
  if (k.up || k.down) p.scroll_to_highlight = true;
  if (k.enter) p.choose_highlighted = true;
  if (k.escape) s.picker.reset();
}

}  // namespace vornell
