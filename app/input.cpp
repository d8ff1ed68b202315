#include "app/input.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace vornell {

namespace {

uint8_t mods_from_glfw(int m) {
  uint8_t out = kModNone;
  if (m & GLFW_MOD_CONTROL) out |= kModCtrl;
  if (m & GLFW_MOD_SHIFT) out |= kModShift;
  if (m & GLFW_MOD_ALT) out |= kModAlt;
  if (m & GLFW_MOD_SUPER) out |= kModSuper;
  return out;
}

// Makes a toolkit context current for a scope (the layer may be called
// while another context is current, as in tests with several).
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

bool contains(const std::vector<int>& v, int k) { return std::find(v.begin(), v.end(), k) != v.end(); }

// The toolkit's own keyboard map for its widgets (text editing, popups).
void map_widget_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

}  // namespace

bool shortcut_matches(const Shortcut& s, const KeyPress& press, ModMatch match) {
  if (press.key != s.key) return false;
  const bool c = press.mods & kModCtrl, sh = press.mods & kModShift, a = press.mods & kModAlt;
  if (c != s.ctrl) return false;
  if (match == ModMatch::all_exact) return sh == s.shift && a == s.alt;
  return (!s.shift || sh) && (!s.alt || a);
}

std::string key_name(int k) {
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return std::string(1, static_cast<char>('A' + (k - GLFW_KEY_A)));
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return std::string(1, static_cast<char>('0' + (k - GLFW_KEY_0)));
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F25) return "F" + std::to_string(k - GLFW_KEY_F1 + 1);
  switch (k) {
    case GLFW_KEY_SPACE: return "Space";
    case GLFW_KEY_ENTER: return "Enter";
    case GLFW_KEY_KP_ENTER: return "Enter";
    case GLFW_KEY_ESCAPE: return "Escape";
    case GLFW_KEY_TAB: return "Tab";
    case GLFW_KEY_HOME: return "Home";
    case GLFW_KEY_END: return "End";
    case GLFW_KEY_UP: return "Up";
    case GLFW_KEY_DOWN: return "Down";
    case GLFW_KEY_LEFT: return "Left";
    case GLFW_KEY_RIGHT: return "Right";
    case GLFW_KEY_PAGE_UP: return "PageUp";
    case GLFW_KEY_PAGE_DOWN: return "PageDown";
    case GLFW_KEY_BACKSPACE: return "Backspace";
    case GLFW_KEY_DELETE: return "Delete";
    case GLFW_KEY_INSERT: return "Insert";
    case GLFW_KEY_COMMA: return "Comma";
    case GLFW_KEY_PERIOD: return "Period";
    case GLFW_KEY_SLASH: return "Slash";
    case GLFW_KEY_MINUS: return "Minus";
    case GLFW_KEY_EQUAL: return "Equals";
    case GLFW_KEY_SEMICOLON: return "Semicolon";
    case GLFW_KEY_APOSTROPHE: return "Quote";
    case GLFW_KEY_LEFT_BRACKET: return "OpenBracket";
    case GLFW_KEY_RIGHT_BRACKET: return "CloseBracket";
    case GLFW_KEY_BACKSLASH: return "Backslash";
    case GLFW_KEY_GRAVE_ACCENT: return "Backtick";
    default: return "?";
  }
}

void InputLayer::key_event(int k, int action, int glfw_mods) {
  if (k == GLFW_KEY_UNKNOWN) return;
  last_event_was_press_ = false;
  if (action == GLFW_PRESS || action == GLFW_REPEAT) {
    KeyPress press;
    press.key = k;
    press.mods = mods_from_glfw(glfw_mods);
    press.repeat = action == GLFW_REPEAT;
    pending_.push_back(press);
    last_event_was_press_ = true;
    if (action == GLFW_PRESS) {
      if (!contains(down_, k)) down_.push_back(k);
      if (!contains(pressed_since_frame_, k)) pressed_since_frame_.push_back(k);
      forward_key(k, true);
    }
  } else if (action == GLFW_RELEASE) {
    std::erase(down_, k);
    // A widget must see the key down for one frame at least.
    if (contains(pressed_since_frame_, k)) {
      if (!contains(held_releases_, k)) held_releases_.push_back(k);
    } else {
      forward_key(k, false);
    }
  }
}

void InputLayer::char_event(unsigned int codepoint) {
  // Characters belong to the press that typed them (it came just before).
  if (last_event_was_press_ && !pending_.empty()) pending_.back().text.push_back(static_cast<char32_t>(codepoint));
  if (ctx_) {
    ContextScope scope(ctx_);
    ImGui::GetIO().AddInputCharacter(codepoint);
  }
}

void InputLayer::drop_event(std::vector<std::string> paths) {
  for (std::string& p : paths) pending_drops_.push_back(std::move(p));
}

void InputLayer::begin_frame(ImGuiContext* ctx) {
  ctx_ = ctx;
  if (ctx_) {
    ContextScope scope(ctx_);
    map_widget_keys(ImGui::GetIO());
  }
  // Releases of keys the previous frame saw pressed reach the toolkit now.
  std::vector<int> releases = std::move(release_next_);
  release_next_ = std::move(held_releases_);
  held_releases_.clear();
  for (int k : releases) {
    if (!contains(down_, k)) forward_key(k, false);
  }
  presses_ = std::move(pending_);
  pending_.clear();
  dropped_ = std::move(pending_drops_);
  pending_drops_.clear();
  pressed_since_frame_.clear();
  last_event_was_press_ = false;
}

void InputLayer::forward_key(int k, bool down) {
  if (!ctx_ || k < 0) return;
  ContextScope scope(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  if (k < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[k] = down;
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

void InputLayer::hide_from_widgets(const KeyPress& press) {
  if (!ctx_) return;
  ContextScope scope(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // Held but not newly pressed: widgets see no press this frame.
  if (press.key >= 0 && press.key < IM_ARRAYSIZE(io.KeysDownDuration) && io.KeysDownDuration[press.key] == 0.0f)
    io.KeysDownDuration[press.key] = 1e-6f;
  for (char32_t c : press.text) {
    for (int i = 0; i < io.InputQueueCharacters.Size; ++i) {
      if (io.InputQueueCharacters[i] == static_cast<ImWchar>(c)) {
        io.InputQueueCharacters.erase(io.InputQueueCharacters.Data + i);
        break;
      }
    }
  }
}

bool InputLayer::take(const Shortcut& s, ModMatch match, bool include_repeats) {
  bool any = false;
  for (KeyPress& p : presses_) {
    if (p.taken || (p.repeat && !include_repeats) || !shortcut_matches(s, p, match)) continue;
    p.taken = true;
    any = true;
    hide_from_widgets(p);
  }
  return any;
}

bool InputLayer::pressed(const Shortcut& s, ModMatch match) const {
  return std::any_of(presses_.begin(), presses_.end(),
                     [&](const KeyPress& p) { return !p.taken && shortcut_matches(s, p, match); });
}

bool InputLayer::key_down(int k) const { return contains(down_, k); }

bool InputLayer::text_field_focused() const {
  if (!ctx_) return false;
  ContextScope scope(ctx_);
  return ImGui::GetIO().WantTextInput;
}

bool InputLayer::modal_open() const {
  if (!ctx_) return false;
  ContextScope scope(ctx_);
  return ImGui::GetTopMostPopupModal() != nullptr;
}

}  // namespace vornell
