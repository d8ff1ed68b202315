#pragma once
// The X11 side of editor windows: captures through XComposite, synthetic
// input sent to the deepest child window, and the lists of a process's
// top-level windows. Kept apart from JUCE's headers, whose names clash with
// Xlib's macros. All calls run on the shim's message thread; with no display
// every query answers empty.
#include <cstdint>
#include <string>
#include <vector>

namespace vornell::x11 {

using WindowId = unsigned long;

bool has_display();
void flush();

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // alpha always 255
};

bool is_viewable(WindowId window);
// Client size in pixels, at least 1 x 1.
void client_size(WindowId window, int& width, int& height);
// Keeps the window's contents in an off-screen pixmap, so it can be read
// wherever the window lies.
void redirect_offscreen(WindowId window);
bool capture(WindowId window, Pixels& out);
void lower(WindowId window);
void set_owner(WindowId window, WindowId owner);

// The deepest child window under (x, y) of window; x and y become that
// child's coordinates.
WindowId deepest_child(WindowId window, int& x, int& y);
WindowId first_child_or_self(WindowId window);
void to_root(WindowId window, int x, int y, int& root_x, int& root_y);

enum Mods : unsigned { mod_shift = 1u << 0, mod_ctrl = 1u << 2, mod_button1 = 1u << 8, mod_button3 = 1u << 10 };
void send_motion(WindowId window, int x, int y, unsigned state);
void send_button(WindowId window, int x, int y, unsigned button, bool press, unsigned state);
void send_key(WindowId window, unsigned long keysym, bool press, unsigned state);

// Keysyms of the gesture key names.
unsigned long keysym_for_name(const std::string& lower_name);  // 0 when unknown
unsigned long keysym_for_char(uint32_t code_point);

struct TopWindow {
  WindowId id = 0;
  std::string title;
  bool popup = false;
};
// Viewable top-level windows whose _NET_WM_PID is pid, other than skip; a
// popup is override-redirect or transient for skip.
std::vector<TopWindow> process_windows(int pid, WindowId skip);

}  // namespace vornell::x11
