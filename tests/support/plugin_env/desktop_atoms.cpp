#include <X11/Xlib.h>

#include <iterator>

namespace vornell::testenv {

// A desktop's window manager has made the atoms of the window protocols
// before any program opens a window; a bare Xvfb has none, and toolkits that
// look them up only if they exist then set properties named by atom 0
// (BadAtom ends the program). Make them, as the window manager would; the
// server is started with -noreset, so they outlive this connection.
void intern_desktop_atoms() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_TAKE_FOCUS",
                         "WM_DELETE_WINDOW",
                         "WM_CHANGE_STATE",
                         "WM_STATE",
                         "_NET_WM_PING",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_FRAME_EXTENTS",
                         "_NET_WM_ALLOWED_ACTIONS",
                         "_MOTIF_WM_HINTS"};
  Atom atoms[std::size(names)];
  XInternAtoms(d, const_cast<char**>(names), int(std::size(names)), False, atoms);
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace vornell::testenv
