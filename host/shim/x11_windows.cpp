#include "host/shim/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <map>

namespace vornell::x11 {

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

Display* display() {
  static Display* d = [] {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return static_cast<Display*>(nullptr);
    // Window counts may be asked from any thread.
    XInitThreads();
    Display* opened = XOpenDisplay(nullptr);
    // A window may vanish between a query and its use; that is not fatal.
    if (opened != nullptr) XSetErrorHandler(ignore_errors);
    return opened;
  }();
  return d;
}

bool composite_available() {
  static bool ok = [] {
    int event_base = 0, error_base = 0;
    return display() != nullptr && XCompositeQueryExtension(display(), &event_base, &error_base);
  }();
  return ok;
}

std::string window_title(Display* d, Window w) {
  std::string title;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && type == utf8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
  }
  if (title.size() > 254) title.resize(254);
  return title;
}

long window_pid(Display* d, Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && count == 1 && format == 32) {
    pid = long(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

void send(Display* d, Window w, long mask, XEvent& event) {
  XSendEvent(d, w, True, mask, &event);
}

}  // namespace

bool has_display() { return display() != nullptr; }

void flush() {
  if (Display* d = display()) XSync(d, False);
}

bool is_viewable(WindowId window) {
  Display* d = display();
  XWindowAttributes a;
  return d != nullptr && XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
}

void client_size(WindowId window, int& width, int& height) {
  width = height = 1;
  Display* d = display();
  XWindowAttributes a;
  if (d != nullptr && XGetWindowAttributes(d, window, &a)) {
    width = a.width > 0 ? a.width : 1;
    height = a.height > 0 ? a.height : 1;
  }
}

void redirect_offscreen(WindowId window) {
  if (!composite_available()) return;
  XCompositeRedirectWindow(display(), window, CompositeRedirectAutomatic);
  XSync(display(), False);
}

bool capture(WindowId window, Pixels& out) {
  Display* d = display();
  if (d == nullptr) return false;
  int w = 1, h = 1;
  client_size(window, w, h);
  XImage* image = nullptr;
  if (composite_available()) {
    XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
    Pixmap pixmap = XCompositeNameWindowPixmap(d, window);
    XSync(d, False);
    if (pixmap != 0) {
      image = XGetImage(d, pixmap, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
      XFreePixmap(d, pixmap);
    }
  }
  if (image == nullptr) image = XGetImage(d, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  out.width = w;
  out.height = h;
  out.argb.assign(size_t(w) * size_t(h), 0xff000000u);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.argb[size_t(y) * size_t(w) + size_t(x)] = 0xff000000u | (XGetPixel(image, x, y) & 0xffffffu);
  XDestroyImage(image);
  return true;
}

void lower(WindowId window) {
  if (Display* d = display()) {
    XLowerWindow(d, window);
    XFlush(d);
  }
}

void set_owner(WindowId window, WindowId owner) {
  if (Display* d = display()) {
    XSetTransientForHint(d, window, owner);
    XFlush(d);
  }
}

WindowId deepest_child(WindowId window, int& x, int& y) {
  Display* d = display();
  if (d == nullptr) return window;
  Window current = window;
  for (;;) {
    int cx = 0, cy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, current, current, x, y, &cx, &cy, &child) || child == 0 || child == current) break;
    int nx = 0, ny = 0;
    Window ignored = 0;
    if (!XTranslateCoordinates(d, current, child, x, y, &nx, &ny, &ignored)) break;
    current = child;
    x = nx;
    y = ny;
  }
  return current;
}

WindowId first_child_or_self(WindowId window) {
  Display* d = display();
  if (d == nullptr) return window;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  WindowId result = window;
  if (XQueryTree(d, window, &root, &parent, &children, &count) && count > 0) result = children[0];
  if (children != nullptr) XFree(children);
  return result;
}

void to_root(WindowId window, int x, int y, int& root_x, int& root_y) {
  root_x = x;
  root_y = y;
  Display* d = display();
  Window child = 0;
  if (d != nullptr) XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
}

static void fill_pointer_event(Display* d, XEvent& e, WindowId window, int x, int y, unsigned state) {
  int rx = 0, ry = 0;
  to_root(window, x, y, rx, ry);
  e.xany.display = d;
  e.xany.window = window;
  e.xbutton.root = DefaultRootWindow(d);
  e.xbutton.subwindow = 0;
  e.xbutton.time = CurrentTime;
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.x_root = rx;
  e.xbutton.y_root = ry;
  e.xbutton.state = state;
  e.xbutton.same_screen = True;
}

void send_motion(WindowId window, int x, int y, unsigned state) {
  Display* d = display();
  if (d == nullptr) return;
  XEvent e{};
  fill_pointer_event(d, e, window, x, y, state);
  e.type = MotionNotify;
  e.xmotion.is_hint = NotifyNormal;
  send(d, window, PointerMotionMask | ButtonMotionMask, e);
  XFlush(d);
}

void send_button(WindowId window, int x, int y, unsigned button, bool press, unsigned state) {
  Display* d = display();
  if (d == nullptr) return;
  XEvent e{};
  fill_pointer_event(d, e, window, x, y, state);
  e.type = press ? ButtonPress : ButtonRelease;
  e.xbutton.button = button;
  send(d, window, press ? ButtonPressMask : ButtonReleaseMask, e);
  XFlush(d);
}

void send_key(WindowId window, unsigned long keysym, bool press, unsigned state) {
  Display* d = display();
  if (d == nullptr) return;
  XEvent e{};
  e.type = press ? KeyPress : KeyRelease;
  e.xkey.display = d;
  e.xkey.window = window;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.time = CurrentTime;
  e.xkey.state = state;
  e.xkey.keycode = XKeysymToKeycode(d, keysym);
  e.xkey.same_screen = True;
  send(d, window, press ? KeyPressMask : KeyReleaseMask, e);
  XFlush(d);
}

unsigned long keysym_for_name(const std::string& name) {
  static const std::map<std::string, unsigned long> table = {
      {"return", XK_Return}, {"enter", XK_Return},     {"escape", XK_Escape},  {"down", XK_Down},
      {"up", XK_Up},         {"left", XK_Left},        {"right", XK_Right},    {"pagedown", XK_Next},
      {"pageup", XK_Prior},  {"tab", XK_Tab},          {"space", XK_space},    {"home", XK_Home},
      {"end", XK_End},       {"delete", XK_BackSpace}, {"backspace", XK_BackSpace}};
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

unsigned long keysym_for_char(uint32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  if (cp == '\n' || cp == '\r') return XK_Return;
  if (cp == '\t') return XK_Tab;
  return 0x01000000ul | cp;
}

std::vector<TopWindow> process_windows(int pid, WindowId skip) {
  std::vector<TopWindow> out;
  Display* d = display();
  if (d == nullptr) return out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    Window w = children[i];
    if (w == skip) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
    if (window_pid(d, w) != pid) continue;
    Window owner = 0;
    const bool transient = XGetTransientForHint(d, w, &owner) && skip != 0 && owner == skip;
    out.push_back(TopWindow{w, window_title(d, w), a.override_redirect || transient});
  }
  if (children != nullptr) XFree(children);
  return out;
}

}  // namespace vornell::x11
