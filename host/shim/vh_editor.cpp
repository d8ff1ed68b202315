// Editor windows of a plugin: the visible EditorWindow, the off-screen
// QuietWindow, PNG captures, posted gestures and the window report.
#include <unistd.h>

#include <cmath>

#include "host/shim/vh_plugin.h"
#include "host/shim/x11_windows.h"

namespace vornell {

void* shim_owner_window();

class EditorWindow : public juce::DocumentWindow {
 public:
  EditorWindow(const juce::String& title, juce::AudioProcessorEditor* editor)
      : juce::DocumentWindow(title, juce::Colours::black,
                             juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true) {
    setUsingNativeTitleBar(true);
    setContentOwned(editor, true);
    setResizable(editor->isResizable(), false);
    centreWithSize(getWidth(), getHeight());
  }
  void closeButtonPressed() override { setVisible(false); }
};

class QuietWindow : public juce::Component {
 public:
  explicit QuietWindow(juce::AudioProcessorEditor* editor) : editor_(editor) {
    addAndMakeVisible(*editor_);
    setSize(std::max(1, editor_->getWidth()), std::max(1, editor_->getHeight()));
  }
  void childBoundsChanged(juce::Component*) override { setSize(editor_->getWidth(), editor_->getHeight()); }

 private:
  std::unique_ptr<juce::AudioProcessorEditor> editor_;
};

VhPlugin::VhPlugin() = default;

VhPlugin::~VhPlugin() {
  quiet_window.reset();
  editor_window.reset();
  if (instance) {
    instance->setPlayHead(nullptr);
    instance->releaseResources();
    instance.reset();
  }
}

}  // namespace vornell

using namespace vornell;

namespace {

constexpr double dpi_factor = 1.0;

// Hidden at once, destroyed when it is safe (see retire).
template <class Window>
void retire_window(std::unique_ptr<Window>& window) {
  if (window == nullptr) return;
  std::shared_ptr<Window> doomed(window.release());
  doomed->setVisible(false);
  retire([doomed] {});
}

juce::AudioProcessorEditor* make_editor(VhPlugin& p) {
  juce::AudioProcessorEditor* editor = nullptr;
  if (p.instance->hasEditor()) editor = p.instance->createEditorIfNeeded();
  if (editor == nullptr) editor = new juce::GenericAudioProcessorEditor(*p.instance);
  return editor;
}

juce::Component* capture_target(VhPlugin& p) {
  if (p.editor_window != nullptr && p.editor_window->isVisible()) return p.editor_window.get();
  return p.quiet_window.get();
}

x11::WindowId native_of(juce::Component* c) {
  if (c == nullptr || !c->isOnDesktop() || !x11::has_display()) return 0;
  return x11::WindowId(reinterpret_cast<uintptr_t>(c->getWindowHandle()));
}

// The window's contents as it last painted them: pending repaints are done
// and the message loop gets a moment so the server has them.
void settle(juce::Component* c) {
  if (auto* peer = c->getPeer()) peer->performAnyPendingRepaintsNow();
  run_message_loop_for(30);
  x11::flush();
}

char* failure(const juce::String& text) {
  auto* o = new juce::DynamicObject();
  o->setProperty("ok", false);
  o->setProperty("error", text);
  return shim_json(juce::var(o));
}

char* not_open() { return failure("the plugin's window is not open"); }

int round_half_away(double v) { return int(std::lround(v)); }

// A point from "<key>": [x, y], else from the two number keys.
void read_point(const juce::var& g, const char* key, const char* kx, const char* ky, int& x, int& y) {
  const juce::var& arr = g[key];
  double px = 0, py = 0;
  if (arr.isArray() && arr.size() >= 2 && (arr[0].isDouble() || arr[0].isInt() || arr[0].isInt64()) &&
      (arr[1].isDouble() || arr[1].isInt() || arr[1].isInt64())) {
    px = double(arr[0]);
    py = double(arr[1]);
  } else {
    const juce::var& vx = g[kx];
    const juce::var& vy = g[ky];
    px = (vx.isDouble() || vx.isInt() || vx.isInt64()) ? double(vx) : 0.0;
    py = (vy.isDouble() || vy.isInt() || vy.isInt64()) ? double(vy) : 0.0;
  }
  x = round_half_away(px * dpi_factor);
  y = round_half_away(py * dpi_factor);
}

unsigned read_mods(const juce::var& g) {
  unsigned flags = 0;
  const juce::var& mods = g["mods"];
  if (!mods.isArray()) return 0;
  for (const auto& m : *mods.getArray()) {
    const juce::String name = m.toString().toLowerCase();
    if (name == "shift") flags |= x11::mod_shift;
    if (name == "ctrl" || name == "control") flags |= x11::mod_ctrl;
  }
  return flags;
}

void click(x11::WindowId capture, int x, int y, unsigned mods, bool right, bool twice) {
  x11::WindowId target = x11::deepest_child(capture, x, y);
  const unsigned button = right ? 3 : 1;
  const unsigned held = right ? x11::mod_button3 : x11::mod_button1;
  x11::send_motion(target, x, y, mods);
  x11::send_button(target, x, y, button, true, mods);
  x11::send_button(target, x, y, button, false, mods | held);
  if (twice) {
    x11::send_button(target, x, y, 1, true, mods);
    x11::send_button(target, x, y, 1, false, mods | x11::mod_button1);
  }
}

}  // namespace

extern "C" {

int vh_open_editor(VhPlugin* p, const char* title) {
  if (!vh_is_main_thread()) return -1;
  if (!x11::has_display()) return -1;
  retire_window(p->quiet_window);
  const juce::String text = juce::String::fromUTF8(title != nullptr ? title : "");
  if (p->editor_window == nullptr) p->editor_window = std::make_unique<EditorWindow>(text, make_editor(*p));
  p->editor_window->setName(text);
  p->editor_window->setVisible(true);
  if (void* owner = shim_owner_window()) {
    if (auto id = native_of(p->editor_window.get())) x11::set_owner(id, x11::WindowId(reinterpret_cast<uintptr_t>(owner)));
  }
  p->editor_window->toFront(true);
  return 0;
}

void vh_hide_editor(VhPlugin* p) {
  if (!vh_is_main_thread()) return;
  if (p->editor_window != nullptr) p->editor_window->setVisible(false);
}

bool vh_is_editor_open(VhPlugin* p) {
  if (!vh_is_main_thread()) return false;
  return p->editor_window != nullptr && p->editor_window->isVisible();
}

int vh_open_quiet_editor(VhPlugin* p, const char*) {
  if (!vh_is_main_thread()) return -1;
  if (!x11::has_display()) return -1;
  if ((p->editor_window != nullptr && p->editor_window->isVisible()) || p->quiet_window != nullptr) return 0;
  retire_window(p->editor_window);
  p->quiet_window = std::make_unique<QuietWindow>(make_editor(*p));
  auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
  p->quiet_window->setTopLeftPosition(area.getX() - p->quiet_window->getWidth() - 4000, area.getY() + 40);
  p->quiet_window->addToDesktop(0);
  if (auto id = native_of(p->quiet_window.get())) x11::redirect_offscreen(id);
  p->quiet_window->setVisible(true);
  if (auto id = native_of(p->quiet_window.get())) x11::lower(id);
  return 0;
}

void vh_close_quiet_editor(VhPlugin* p) {
  if (!vh_is_main_thread()) return;
  retire_window(p->quiet_window);
}

char* vh_editor_snapshot(VhPlugin* p, double scale, uint8_t** png, size_t* png_size) {
  *png = nullptr;
  *png_size = 0;
  juce::Component* target = capture_target(*p);
  const auto id = native_of(target);
  if (id == 0) return not_open();
  settle(target);
  x11::Pixels pixels;
  if (!x11::capture(id, pixels)) return not_open();
  const int w = pixels.width, h = pixels.height;
  juce::Image image(juce::Image::ARGB, w, h, false);
  {
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        data.setPixelColour(x, y, juce::Colour(pixels.argb[size_t(y) * size_t(w) + size_t(x)]));
  }
  const double s = juce::jlimit(0.25, 3.0, scale);
  const int ow = std::max(1, round_half_away(w / dpi_factor * s));
  const int oh = std::max(1, round_half_away(h / dpi_factor * s));
  if (ow != w || oh != h) image = image.rescaled(ow, oh, juce::Graphics::highResamplingQuality);
  juce::MemoryOutputStream stream;
  juce::PNGImageFormat().writeImageToStream(image, stream);
  *png = shim_bytes(stream.getData(), stream.getDataSize());
  *png_size = stream.getDataSize();

  const int step_x = std::max(1, image.getWidth() / 60), step_y = std::max(1, image.getHeight() / 60);
  double n = 0, sum = 0, squares = 0, opaque = 0;
  for (int y = 0; y < image.getHeight(); y += step_y) {
    for (int x = 0; x < image.getWidth(); x += step_x) {
      const juce::Colour c = image.getPixelAt(x, y);
      const double r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
      const double v = 255.0 * std::sqrt(0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
      n += 1;
      sum += v;
      squares += v * v;
      if (c.getAlpha() > 200) opaque += 1;
    }
  }
  const double mean = sum / n;
  const double spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
  auto* o = new juce::DynamicObject();
  o->setProperty("ok", true);
  o->setProperty("width", image.getWidth());
  o->setProperty("height", image.getHeight());
  o->setProperty("points_w", w / dpi_factor);
  o->setProperty("points_h", h / dpi_factor);
  o->setProperty("method", "window");
  o->setProperty("blank", spread < 1.5 || opaque / n < 0.05);
  o->setProperty("spread", spread);
  return shim_json(juce::var(o));
}

char* vh_editor_gesture(VhPlugin* p, const char* text) {
  juce::Component* target = capture_target(*p);
  const auto capture = native_of(target);
  if (capture == 0) return not_open();
  const juce::var g = juce::JSON::parse(juce::String::fromUTF8(text != nullptr ? text : ""));
  const juce::String kind = g["kind"].isString() ? g["kind"].toString() : juce::String();
  const unsigned mods = read_mods(g);
  if (kind == "click" || kind == "double_click" || kind == "right_click") {
    int x = 0, y = 0;
    read_point(g, "at", "x", "y", x, y);
    const bool right = kind == "right_click" || (g["button"].isString() && g["button"].toString() == "right");
    click(capture, x, y, mods, kind == "double_click" ? false : right, kind == "double_click");
  } else if (kind == "drag") {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    read_point(g, "from", "x0", "y0", x0, y0);
    read_point(g, "to", "x1", "y1", x1, y1);
    int steps = g["steps"].isVoid() ? 16 : int(g["steps"]);
    steps = juce::jlimit(2, 200, steps);
    int tx = x0, ty = y0;
    const x11::WindowId t = x11::deepest_child(capture, tx, ty);
    const int dx = tx - x0, dy = ty - y0;  // capture -> target offset
    x11::send_button(t, tx, ty, 1, true, mods);
    for (int i = 1; i <= steps; ++i) {
      const int px = x0 + (x1 - x0) * i / steps, py = y0 + (y1 - y0) * i / steps;
      x11::send_motion(t, px + dx, py + dy, mods | x11::mod_button1);
    }
    x11::send_button(t, x1 + dx, y1 + dy, 1, false, mods | x11::mod_button1);
  } else if (kind == "move") {
    int x = 0, y = 0;
    read_point(g, "at", "x", "y", x, y);
    const x11::WindowId t = x11::deepest_child(capture, x, y);
    x11::send_motion(t, x, y, mods);
  } else if (kind == "scroll") {
    int x = 0, y = 0;
    read_point(g, "at", "x", "y", x, y);
    const x11::WindowId t = x11::deepest_child(capture, x, y);
    const double dy = g["dy"].isVoid() ? 0.0 : double(g["dy"]);
    const long delta = std::lround(dy * 120.0);
    const long clicks = std::lround(std::abs(double(delta)) / 120.0);
    for (long i = 0; i < clicks; ++i) {
      const unsigned button = delta > 0 ? 4 : 5;
      x11::send_button(t, x, y, button, true, mods);
      x11::send_button(t, x, y, button, false, mods);
    }
  } else if (kind == "text") {
    const x11::WindowId t = x11::first_child_or_self(capture);
    const juce::String s = g["text"].toString();
    for (auto ptr = s.getCharPointer(); !ptr.isEmpty(); ++ptr) {
      const auto sym = x11::keysym_for_char(uint32_t(*ptr));
      x11::send_key(t, sym, true, 0);
      x11::send_key(t, sym, false, 0);
    }
  } else if (kind == "key") {
    const juce::String name = g["key"].toString().toLowerCase();
    unsigned long sym = x11::keysym_for_name(name.toStdString());
    if (sym == 0 && name.length() == 1) sym = x11::keysym_for_char(uint32_t(name[0]));
    if (sym == 0) return failure("unknown key");
    const x11::WindowId t = x11::first_child_or_self(capture);
    x11::send_key(t, sym, true, 0);
    x11::send_key(t, sym, false, 0);
  } else if (kind == "dismiss_popups") {
    x11::send_key(capture, x11::keysym_for_name("escape"), true, 0);
  } else {
    return failure("unknown gesture '" + kind + "'");
  }
  run_message_loop_for(60);
  auto* o = new juce::DynamicObject();
  o->setProperty("ok", true);
  return shim_json(juce::var(o));
}

char* vh_editor_window_state(VhPlugin* p) {
  juce::Component* target = capture_target(*p);
  const auto id = native_of(target);
  auto* o = new juce::DynamicObject();
  o->setProperty("open", id != 0 && target->isVisible());
  if (id != 0) {
    int w = 1, h = 1;
    x11::client_size(id, w, h);
    o->setProperty("points_w", w / dpi_factor);
    o->setProperty("points_h", h / dpi_factor);
    o->setProperty("on_screen", false);
  }
  juce::Array<juce::var> popups, stray;
  for (const auto& win : x11::process_windows(int(getpid()), id)) {
    auto* entry = new juce::DynamicObject();
    entry->setProperty("title", juce::String::fromUTF8(win.title.c_str()));
    (win.popup ? popups : stray).add(juce::var(entry));
  }
  o->setProperty("popups", popups);
  o->setProperty("stray", stray);
  return shim_json(juce::var(o));
}

int vh_count_visible_windows(int32_t pid) { return int(x11::process_windows(pid, 0).size()); }

}  // extern "C"
