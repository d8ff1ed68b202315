#pragma once
// The real window under a private virtual display: starting the program,
// driving it with xdotool, reading PNGs, grabbing the screen and asking the
// window to close as a window manager would.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "tests/engine/runtime/test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib's macros collide with names used below.
#undef None
#undef Status
#undef Bool
#undef Always

namespace vornell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::slurp;

struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::array<int, 3> at(uint32_t x, uint32_t y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

inline std::optional<Png> read_png(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Png png;
  png.width = image.width;
  png.height = image.height;
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) return std::nullopt;
  return png;
}

class ControlPort;

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-window-XXXXXX";
    dir_ = mkdtemp(tmpl);
    start_display();
  }
  void TearDown() override {
    testing_support::kill_and_reap(app_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      if (!testing_support::wait_exit_for(xvfb_, 5s)) testing_support::kill_and_reap(xvfb_);
    }
    fs::remove_all(dir_);
  }

  // A private X server; it picks a free display number itself and writes it
  // to the pipe, so parallel tests never race for one.
  void start_display() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "xvfb.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    int rc = posix_spawnp(&xvfb_, "Xvfb", &fa, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    ASSERT_EQ(rc, 0) << "Xvfb is missing (scripts/setup installs it)";
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 200) > 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
      }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    ASSERT_FALSE(number.empty()) << slurp(dir_ / "xvfb.err");
    display_ = ":" + number;
  }

  std::vector<std::string> env(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> e = {"DISPLAY=" + display_,
                                  "LIBGL_ALWAYS_SOFTWARE=1",
                                  "VORNELL_AUDIO_DRIVER=null",
                                  "VORNELL_SETTINGS_DIR=" + (dir_ / "settings").string(),
                                  "HOME=" + dir_.string(),
                                  "LC_ALL=C.UTF-8",
                                  "PATH=/usr/bin:/bin"};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }
  void start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    app_ = testing_support::spawn_program(std::string(VORNELL_BINARY_DIR) + "/vornell", args, env(extra_env),
                                          dir_ / "out", dir_ / "err");
    ASSERT_GT(app_, 0);
  }
  int finish(std::chrono::milliseconds limit = 60s) {
    auto code = testing_support::wait_exit_for(app_, limit);
    if (!code) {
      testing_support::kill_and_reap(app_);
      app_ = -1;
      ADD_FAILURE() << "the window did not close; stderr:\n" << err();
      return -1;
    }
    app_ = -1;
    return *code;
  }
  // Runs xdotool against the display and returns its output. Queries are
  // tried again on a failure (a busy X server can answer a query before the
  // window is fully mapped); key presses are sent once.
  std::string xdotool(const std::vector<std::string>& args) {
    const int attempts = args.front() == "key" ? 1 : 4;
    std::string joined;
    for (const std::string& a : args) joined += " " + a;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      pid_t pid = testing_support::spawn_program("xdotool", args, env(), dir_ / "xdo.out", dir_ / "xdo.err");
      EXPECT_GT(pid, 0);
      auto code = testing_support::wait_exit_for(pid, 20s);
      if (!code) testing_support::kill_and_reap(pid);
      if (code == 0) return slurp(dir_ / "xdo.out");
      if (attempt == attempts) {
        ADD_FAILURE() << "xdotool" << joined << " failed: " << slurp(dir_ / "xdo.err");
      } else {
        std::this_thread::sleep_for(250ms);
      }
    }
    return {};
  }
  std::string out() { return testing_support::slurp(dir_ / "out"); }
  std::string err() { return testing_support::slurp(dir_ / "err"); }

  // The first window whose name matches, waiting for it; empty when none came.
  std::string find_window(const std::string& name_regex) {
    std::string w = xdotool({"search", "--sync", "--name", name_regex});
    return w.substr(0, w.find('\n'));
  }
  // Waits (bounded) until the window's name is `name`; returns the last name seen.
  std::string wait_window_name(const std::string& window, const std::string& name,
                               std::chrono::milliseconds limit = 20s) {
    std::string now;
    auto until = std::chrono::steady_clock::now() + limit;
    do {
      now = xdotool({"getwindowname", window});
      if (!now.empty() && now.back() == '\n') now.pop_back();
      if (now == name) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return now;
  }
  // The whole screen, also written as a PNG at `path` to look at.
  std::optional<Png> grab_screen(const fs::path& path) {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return std::nullopt;
    ::Window root = DefaultRootWindow(d);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, root, &attrs);
    XImage* img = XGetImage(d, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    std::optional<Png> png;
    if (img) {
      png.emplace();
      png->width = attrs.width;
      png->height = attrs.height;
      png->rgba.resize(static_cast<size_t>(attrs.width) * attrs.height * 4);
      for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) {
          unsigned long px = XGetPixel(img, x, y);
          uint8_t* o = png->rgba.data() + (static_cast<size_t>(y) * attrs.width + x) * 4;
          o[0] = (px >> 16) & 0xff;
          o[1] = (px >> 8) & 0xff;
          o[2] = px & 0xff;
          o[3] = 255;
        }
      }
      XDestroyImage(img);
      png_image out;
      std::memset(&out, 0, sizeof out);
      out.version = PNG_IMAGE_VERSION;
      out.width = png->width;
      out.height = png->height;
      out.format = PNG_FORMAT_RGBA;
      png_image_write_to_file(&out, path.c_str(), 0, png->rgba.data(), 0, nullptr);
      // VORNELL_TEST_SHOTS keeps a copy to look at after the test.
      if (const char* keep = std::getenv("VORNELL_TEST_SHOTS"); keep && *keep) {
        std::error_code ec;
        fs::create_directories(keep, ec);
        fs::copy_file(path, fs::path(keep) / path.filename(), fs::copy_options::overwrite_existing, ec);
      }
    }
    XCloseDisplay(d);
    return png;
  }
  // Grabs the screen until `ready` holds for it (bounded); the last grab.
  std::optional<Png> wait_for_screen(const fs::path& path, const std::function<bool(const Png&)>& ready,
                                     std::chrono::milliseconds limit = 15s) {
    std::optional<Png> shot;
    auto until = std::chrono::steady_clock::now() + limit;
    do {
      shot = grab_screen(path);
      if (shot && ready(*shot)) break;
      std::this_thread::sleep_for(150ms);
    } while (std::chrono::steady_clock::now() < until);
    return shot;
  }
  // What a window manager sends when the window's close button is pressed.
  void press_close_button(const std::string& window) {
    Display* d = XOpenDisplay(display_.c_str());
    ASSERT_NE(d, nullptr);
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<::Window>(std::stoul(window));
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
  }
  // The control token the run wrote into the settings folder.
  std::string read_token() {
    fs::path token_file = dir_ / "settings" / "control-token";
    for (int i = 0; i < 400 && !fs::exists(token_file); ++i) std::this_thread::sleep_for(25ms);
    std::string token = testing_support::slurp(token_file);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    return token;
  }
  // A fresh settings folder opens on the Projects page: New Project (Ctrl+N),
  // `name`, Enter; true once the window's title names it.
  bool open_new_project(const std::string& window, const std::string& name) {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "ctrl+n"});
    std::this_thread::sleep_for(400ms);
    xdotool({"type", "--delay", "30", name});
    xdotool({"key", "Return"});
    return wait_window_name(window, name + " \xe2\x80\x94 Vornell") == name + " \xe2\x80\x94 Vornell";
  }
  // Starts the window with its control port on a free port and a new empty
  // project named "Keys" open; returns the port's client and the window's id
  // (empty after a failure).
  std::pair<std::unique_ptr<ControlPort>, std::string> start_controlled();
  bool exited_within(std::chrono::milliseconds limit) {
    auto code = testing_support::wait_exit_for(app_, limit);
    if (code) app_ = -1;
    return code.has_value();
  }

  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t app_ = -1;
};

// Commands through the control port, as an outside agent sends them.
class ControlPort {
 public:
  ControlPort(int port, std::string token) : port_(port), token_(std::move(token)) {}
  nlohmann::json run(const std::string& name, const nlohmann::json& args) {
    testing_support::HttpReply reply =
        http_.request(port_, "POST", "/cmd", {"Authorization: Bearer " + token_, "Content-Type: application/json"},
                      nlohmann::json{{"name", name}, {"args", args}}.dump());
    return nlohmann::json::parse(reply.body, nullptr, false);
  }

 private:
  testing_support::HttpClient http_;
  int port_;
  std::string token_;
};

inline std::pair<std::unique_ptr<ControlPort>, std::string> Window::start_controlled() {
  const int port = testing_support::free_port();
  if (port <= 0) return {};
  fs::remove(dir_ / "settings" / "control-token");
  start({}, {"VORNELL_CONTROL_PORT=" + std::to_string(port)});
  const std::string token = read_token();
  if (token.empty()) return {};
  const std::string window = find_window("^Untitled \xe2\x80\x94 Vornell$");
  if (window.empty() || !open_new_project(window, "Keys")) return {};
  return {std::make_unique<ControlPort>(port, token), window};
}

}  // namespace vornell
