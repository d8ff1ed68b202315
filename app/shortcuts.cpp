#include "app/shortcuts.h"

#include <algorithm>

#include "app/actions.h"

namespace vornell {

namespace {

int modifier_count(const Shortcut& s) { return int(s.ctrl) + int(s.shift) + int(s.alt); }

bool is_text_key(const Shortcut& s) { return !s.ctrl; }

bool is_arrow(const Shortcut& s) {
  return modifier_count(s) == 0 && (s.key == GLFW_KEY_UP || s.key == GLFW_KEY_DOWN);
}

// Up and Down move a highlighted row; the list bounds it when it draws.
void move_highlight(InputLayer& input, size_t& index, bool& moved) {
  bool up = input.take(key(GLFW_KEY_UP));
  bool down = input.take(key(GLFW_KEY_DOWN));
  if (up) {
    if (index > 0) --index;
    moved = true;
  }
  if (down) {
    ++index;
    moved = true;
  }
}

// The overlay is opened with the question-mark key, here Shift with Slash.
constexpr Shortcut kQuestionMark = shift(GLFW_KEY_SLASH);

}  // namespace

const std::vector<std::pair<Shortcut, MenuCommand>>& project_menu_shortcut_list() {
  using K = MenuCommand::Kind;
  static const std::vector<std::pair<Shortcut, MenuCommand>> list = {
      {ctrl_shift(GLFW_KEY_S), {K::SaveAs, 0, {}}},   {ctrl_shift(GLFW_KEY_E), {K::Export, 0, {}}},
      {ctrl_shift(GLFW_KEY_O), {K::Projects, 0, {}}}, {ctrl_shift(GLFW_KEY_F), {K::Files, 0, {}}},
      {ctrl_shift(GLFW_KEY_R), {K::Reveal, 0, {}}},   {ctrl(GLFW_KEY_N), {K::New, 0, {}}},
      {ctrl(GLFW_KEY_O), {K::Open, 0, {}}},           {ctrl(GLFW_KEY_S), {K::Save, 0, {}}},
      {ctrl(GLFW_KEY_W), {K::Close, 0, {}}},          {ctrl(GLFW_KEY_COMMA), {K::Library, 0, {}}},
  };
  return list;
}

const std::vector<std::pair<Shortcut, std::string>>& app_shortcut_list() {
  static const std::vector<std::pair<Shortcut, std::string>> list = [] {
    std::vector<std::pair<Shortcut, std::string>> out;
    for (const AppAction& a : app_actions()) {
      // The palette and the overlay keys have steps of their own.
      if (!a.in_window || a.id == "palette" || a.id == "shortcuts") continue;
      for (const Shortcut& s : a.bindings) out.emplace_back(s, std::string(a.id));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return modifier_count(a.first) > modifier_count(b.first); });
    return out;
  }();
  return list;
}

KeyboardResult keyboard_step(InputLayer& input, KeyboardState& st) {
  KeyboardResult result;
  if (input.modal_open()) return result;
  for (const auto& [shortcut, command] : project_menu_shortcut_list()) {
    if (input.take(shortcut)) result.menu_commands.push_back(command);
  }
  if (st.projects_page_open || st.dialog_open) return result;

  if (st.palette_open) {
    move_highlight(input, st.palette_index, st.palette_moved);
    bool enter = input.take(key(GLFW_KEY_ENTER));
    bool escape = input.take(key(GLFW_KEY_ESCAPE));
    bool ctrl_k = input.take(ctrl(GLFW_KEY_K));
    if (enter) st.palette_submit = true;
    if (escape || ctrl_k) st.palette_open = false;
    return result;
  }
  if (input.take(ctrl(GLFW_KEY_K))) {
    st.palette_open = true;
    st.palette_query.clear();
    st.palette_index = 0;
    st.palette_focus = true;
    st.keys_overlay = false;
    result.palette_opened = true;
    return result;
  }

  const bool text_focus = input.text_field_focused();
  if (!st.picker) {
    const bool toggle = !text_focus && input.take(kQuestionMark);
    const bool held = input.key_down(GLFW_KEY_SLASH);
    if (toggle) {
      if (st.keys_overlay) {
        st.keys_overlay = false;
      } else {
        st.keys_overlay = true;
        st.keys_overlay_peek = true;
        st.keys_overlay_opened_at = st.frame_time;
      }
    } else if (st.keys_overlay_peek) {
      if (held) {
        result.wants_frame = true;
      } else {
        if (st.frame_time - st.keys_overlay_opened_at > 0.45) st.keys_overlay = false;
        st.keys_overlay_peek = false;
      }
    }
    if (st.keys_overlay && input.take(key(GLFW_KEY_ESCAPE))) st.keys_overlay = false;

    for (const auto& [shortcut, id] : app_shortcut_list()) {
      // Keys that type or move the cursor belong to a focused text field; the
      // arrows belong to the sounds browser under the pointer.
      if (text_focus && is_text_key(shortcut)) continue;
      if (st.pointer_over_sounds && is_arrow(shortcut)) continue;
      if (input.take(shortcut)) result.actions.push_back(id);
    }
    return result;
  }
  PickerState& picker = *st.picker;
  move_highlight(input, picker.index, picker.moved);
  bool enter = input.take(key(GLFW_KEY_ENTER));
  bool escape = input.take(key(GLFW_KEY_ESCAPE));
  if (enter) picker.submit = true;
  if (escape) st.picker.reset();
  return result;
}

}  // namespace vornell
