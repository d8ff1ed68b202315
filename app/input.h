#pragma once
// The one input layer between the window shell and the toolkit. The toolkit
// in use has no event queue: a key pressed and released between two frames
// would never be seen by a widget, and there is no way for one step of a
// frame to keep a press from the widgets drawn after it. This layer keeps the
// frame's key presses (with the modifiers held at the time of each press),
// lets a step take a press, holds back a release until the frame after its
// press, and answers whether a text field has focus or a modal is open.
//
// Key codes are those of the window shell (GLFW); the shortcut helpers name
// keys with them too.
#include <cstdint>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

struct ImGuiContext;

namespace vornell {

enum Mod : uint8_t { kModNone = 0, kModCtrl = 1, kModShift = 2, kModAlt = 4, kModSuper = 8 };

// A key with the modifiers a shortcut names.
struct Shortcut {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  int key = GLFW_KEY_UNKNOWN;
  bool operator==(const Shortcut&) const = default;
};

constexpr Shortcut key(int k) { return Shortcut{false, false, false, k}; }
constexpr Shortcut ctrl(int k) { return Shortcut{true, false, false, k}; }
constexpr Shortcut ctrl_shift(int k) { return Shortcut{true, true, false, k}; }
constexpr Shortcut ctrl_alt(int k) { return Shortcut{true, false, true, k}; }
constexpr Shortcut shift(int k) { return Shortcut{false, true, false, k}; }
constexpr Shortcut alt(int k) { return Shortcut{false, false, true, k}; }

// How a shortcut's modifiers must match a press.
enum class ModMatch {
  // Ctrl held exactly when named; Shift and Alt held when named, either way
  // when not named.
  ctrl_exact,
  // Every modifier exactly as named (menu accelerators).
  all_exact,
};

struct KeyPress {
  int key = GLFW_KEY_UNKNOWN;
  uint8_t mods = kModNone;
  bool repeat = false;
  bool taken = false;
  std::u32string text;  // characters this press typed
};

bool shortcut_matches(const Shortcut& s, const KeyPress& press, ModMatch match);

// The name of a key as key caps show it ("A", "Space", "Comma", "F5").
std::string key_name(int key);

class InputLayer {
 public:
  // Events from the window shell (UI thread), between frames.
  void key_event(int key, int action, int glfw_mods);
  void char_event(unsigned int codepoint);
  // Files dropped onto the window, in the order the shell reports them.
  void drop_event(std::vector<std::string> paths);

  // Start of a frame, before the toolkit's new frame: the presses that
  // arrived since the previous frame become this frame's presses. Releases
  // held back by the previous frame reach the toolkit now.
  void begin_frame(ImGuiContext* ctx);
  // The toolkit context the layer hands keys to (before the first frame).
  void set_context(ImGuiContext* ctx) { ctx_ = ctx; }

  const std::vector<KeyPress>& presses() const { return presses_; }
  // The files dropped onto the window since the previous frame began.
  const std::vector<std::string>& dropped_files() const { return dropped_; }

  // Takes every untaken press matching the shortcut; true when there was one.
  // A taken press is hidden from the toolkit's widgets for this frame.
  bool take(const Shortcut& s, ModMatch match = ModMatch::ctrl_exact, bool include_repeats = true);
  // Whether an untaken press matches, without taking it.
  bool pressed(const Shortcut& s, ModMatch match = ModMatch::ctrl_exact) const;
  // Whether the key is held now.
  bool key_down(int key) const;

  // A text field had the keyboard focus at the end of the previous frame.
  bool text_field_focused() const;
  // A modal window is open.
  bool modal_open() const;

 private:
  void forward_key(int key, bool down);
  void hide_from_widgets(const KeyPress& press);

  ImGuiContext* ctx_ = nullptr;
  std::vector<KeyPress> pending_;
  std::vector<KeyPress> presses_;
  std::vector<std::string> pending_drops_;
  std::vector<std::string> dropped_;
  std::vector<int> pressed_since_frame_;  // keys whose press the toolkit has not seen in a frame yet
  std::vector<int> held_releases_;  // releases of keys pressed since the last frame began
  std::vector<int> release_next_;   // releases due when the next frame begins
  std::vector<int> down_;
  bool last_event_was_press_ = false;
};

}  // namespace vornell
