// The real window under a virtual display: screenshots, the menu dump, the
// capture watchdog, and keys typed into the window reaching the engine.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>

#include <cstring>
#include <fstream>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "tests/engine/runtime/test_support.h"

namespace vornell {
namespace {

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

std::optional<Png> read_png(const fs::path& path) {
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
    // The screen is also kept as a file (XWD) in the test folder, so a test
    // can take a picture of the whole display.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24",
                                     "-nolisten", "tcp", "-fbdir", dir_.string()};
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
  // Writes the display's picture (from the server's screen file) as a PNG.
  bool save_display(const fs::path& png) {
    std::string xwd = slurp(dir_ / "Xvfb_screen0");
    auto be32 = [&](size_t at) {
      const auto* b = reinterpret_cast<const uint8_t*>(xwd.data()) + at;
      return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    };
    if (xwd.size() < 100) return false;
    const uint32_t header = be32(0), width = be32(16), height = be32(20), bpp = be32(44), line = be32(48),
                   colours = be32(76);
    const size_t data = header + size_t(colours) * 12;
    if (bpp != 32 || xwd.size() < data + size_t(line) * height) return false;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const auto* px = reinterpret_cast<const uint8_t*>(xwd.data()) + data + size_t(y) * line + size_t(x) * 4;
        uint8_t* o = rgb.data() + (size_t(y) * width + x) * 3;
        o[0] = px[2], o[1] = px[1], o[2] = px[0];
      }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, png.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  }
  // Starts the window with its control port on a free port; returns the
  // port's client and the window's id (empty after a failure).
  std::pair<std::unique_ptr<ControlPort>, std::string> start_controlled() {
    const int port = testing_support::free_port();
    if (port <= 0) return {};
    start({}, {"VORNELL_CONTROL_PORT=" + std::to_string(port)});
    fs::path token_file = dir_ / "settings" / "control-token";
    for (int i = 0; i < 400 && !fs::exists(token_file); ++i) std::this_thread::sleep_for(25ms);
    if (!fs::exists(token_file)) return {};
    std::string token = slurp(token_file);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    std::string window = xdotool({"search", "--sync", "--name", "^Vornell$"});
    window = window.substr(0, window.find('\n'));
    return {std::make_unique<ControlPort>(port, token), window};
  }
  std::string out() { return slurp(dir_ / "out"); }
  std::string err() { return slurp(dir_ / "err"); }

  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t app_ = -1;
};

TEST_F(Window, ScreenshotHasTheRequestedSizeAndTheThemeBackground) {
  fs::path shot = dir_ / "shot.png";
  start({"--screenshot", shot.string(), "--size", "1600x1000"});
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + shot.string() + " (1600x1000)\n");
  auto png = read_png(shot);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1600u);
  EXPECT_EQ(png->height, 1000u);
  // The top bar between the undo buttons and the transport buttons, and the
  // status strip between its buttons and the device text, in the bar colour.
  EXPECT_EQ(png->at(330, 40), (std::array<int, 3>{32, 35, 39}));
  EXPECT_EQ(png->at(700, 990), (std::array<int, 3>{32, 35, 39}));
  EXPECT_EQ(png->at(1599, 999), (std::array<int, 3>{32, 35, 39}));
  // An empty spot of the arrangement; the lower dock and the assistant
  // column in the panel colour.
  EXPECT_EQ(png->at(600, 300), (std::array<int, 3>{18, 19, 21}));
  EXPECT_EQ(png->at(300, 800), (std::array<int, 3>{25, 27, 30}));
  EXPECT_EQ(png->at(1400, 500), (std::array<int, 3>{25, 27, 30}));
  // The menu bar runs along the top in the panel colour.
  EXPECT_EQ(png->at(1000, 8), (std::array<int, 3>{25, 27, 30}));
  EXPECT_NE(err().find("vornell: "), std::string::npos);

  fs::path small = dir_ / "small.png";
  start({"--screenshot", small.string(), "--size", "1200x700"});
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + small.string() + " (1200x700)\n");
  auto png2 = read_png(small);
  ASSERT_TRUE(png2);
  EXPECT_EQ(png2->width, 1200u);
  EXPECT_EQ(png2->height, 700u);
}

TEST_F(Window, TheInspectorShowsTheCompressorOfATrackWithThreeDevices) {
  fs::path shot = dir_ / "inspector.png";
  start({"--screenshot", shot.string(), "--size", "1600x1000", "--empty", "--cmd",
         R"(track_add {"name":"Vox","kind":"audio","color":"#d46a6a"})", "--cmd",
         R"(fx_add {"target":"Vox","type":"compressor"})", "--cmd", R"(fx_add {"target":"Vox","type":"eq"})", "--cmd",
         R"(fx_add {"target":"Vox","type":"reverb"})", "--track", "Vox", "--fx", "compressor"},
        {"VORNELL_PANEL_RECT=1"});
  EXPECT_EQ(finish(), 0) << err();
  // The docked panel's rectangle is reported once, before the picture.
  const std::string text = out();
  const size_t at = text.find("panel_rect ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("panel_rect ", at + 1), std::string::npos) << text;
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "panel_rect %d %d %d %d", &x, &y, &w, &h), 4) << text;
  EXPECT_GT(w, 300);
  EXPECT_GT(h, 200);
  auto png = read_png(shot);
  ASSERT_TRUE(png);
  if (const char* keep = std::getenv("VORNELL_TEST_SHOTS"))
    fs::copy_file(shot, fs::path(keep) / "inspector.png", fs::copy_options::overwrite_existing);
  // The compressor's curve and knobs put the accent into the panel.
  int accent = 0;
  for (int py = y; py < y + h && py < int(png->height); ++py)
    for (int px = x; px < x + w && px < int(png->width); ++px)
      if (png->at(uint32_t(px), uint32_t(py)) == std::array<int, 3>{0xe3, 0xa5, 0x45}) ++accent;
  EXPECT_GT(accent, 100);
}

TEST_F(Window, DevicePanelsDrawTheirOwnPicturesInTheInspector) {
  // Each kind's panel paints its own accent into the reported rectangle.
  const struct {
    const char* kind;
    std::array<int, 3> accent;
  } cases[] = {{"reverb", {0x9a, 0x7b, 0xd8}}, {"amp", {0xe3, 0xa5, 0x45}}, {"delay", {0x4f, 0xb3, 0xc8}},
               {"phaser", {0x57, 0xb8, 0x94}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path shot = dir_ / (std::string(c.kind) + ".png");
    start({"--screenshot", shot.string(), "--size", "1600x1000", "--empty", "--cmd",
           R"(track_add {"name":"Gtr","kind":"audio","color":"#4fb3c8"})", "--cmd",
           std::string(R"(fx_add {"target":"Gtr","type":")") + c.kind + R"("})", "--track", "Gtr", "--fx", c.kind},
          {"VORNELL_PANEL_RECT=1"});
    EXPECT_EQ(finish(), 0) << err();
    const std::string text = out();
    int x = 0, y = 0, w = 0, h = 0;
    const size_t at = text.find("panel_rect ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "panel_rect %d %d %d %d", &x, &y, &w, &h), 4) << text;
    auto png = read_png(shot);
    ASSERT_TRUE(png);
    if (const char* keep = std::getenv("VORNELL_TEST_SHOTS"))
      fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
    int accent = 0;
    for (int py = y; py < y + h && py < int(png->height); ++py)
      for (int px = x; px < x + w && px < int(png->width); ++px)
        if (png->at(uint32_t(px), uint32_t(py)) == c.accent) ++accent;
    EXPECT_GT(accent, 100);
  }
}

TEST_F(Window, MenuDumpGoesToStandardOutput) {
  fs::path shot = dir_ / "shot.png";
  start({"--screenshot", shot.string()}, {"VORNELL_MENU_DUMP="});
  EXPECT_EQ(finish(), 0) << err();
  std::string text = out();
  EXPECT_EQ(text.rfind("menu bar:\n  File ▸\n    New Project…\n", 0), 0u) << text;
  EXPECT_NE(text.find("  Transport ▸\n    Play / Stop    Space\n    Record    R\n    Record Now\n"), std::string::npos);
  EXPECT_NE(text.find("    Exit\n"), std::string::npos);
  EXPECT_NE(text.find("wrote " + shot.string() + " (1600x1000)\n"), std::string::npos);
}

TEST_F(Window, ACaptureThatNeverFinishesEndsWithStatusThree) {
  // The capture plays for a very long time before its picture.
  start({"--screenshot", (dir_ / "never.png").string(), "--ask", "make it louder", "--play", "--play-for", "100000"},
        {"VORNELL_ASK_SECS=2"});
  EXPECT_EQ(finish(40s), 3);
  EXPECT_NE(err().find("vornell: test capture did not finish in 2 s (window hidden or stalled); exiting\n"),
            std::string::npos)
      << err();
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
}

TEST_F(Window, ACaptureThatPlaysFirstIsTitledAsATestCapture) {
  fs::path shot = dir_ / "played.png";
  start({"--screenshot", shot.string(), "--play", "--at", "0", "--play-for", "3"});
  EXPECT_FALSE(xdotool({"search", "--sync", "--name", "^Vornell \\(test capture\\)$"}).empty());
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + shot.string() + " (1600x1000)\n");
}

TEST_F(Window, AScreenshotThatCannotBeWrittenFailsTheCapture) {
  start({"--screenshot", (dir_ / "shot.txt").string()});
  EXPECT_EQ(finish(), 1);
  EXPECT_NE(err().find("vornell: screenshot: the file name"), std::string::npos) << err();
  EXPECT_EQ(out(), "");
  start({"--screenshot", (dir_ / "no" / "such" / "shot.png").string()});
  EXPECT_EQ(finish(), 1);
  EXPECT_NE(err().find("vornell: screenshot: cannot write"), std::string::npos) << err();
}


TEST_F(Window, KeysTypedIntoTheWindowReachTheEngineAndCtrlQQuits) {
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ASSERT_FALSE(window.empty());
  ControlPort& control = *port;
  EXPECT_EQ(xdotool({"getwindowname", window}), "Vornell\n");
  EXPECT_NE(xdotool({"getwindowgeometry", window}).find("Geometry: 1600x1000"), std::string::npos);
  xdotool({"windowfocus", "--sync", window});

  auto name = [&] { return control.run("project_get", nlohmann::json::object())["result"].value("name", ""); };
  EXPECT_TRUE(control.run("project_set", {{"name", "Edited"}})["ok"].get<bool>());
  ASSERT_EQ(name(), "Edited");
  // Ctrl+Z is the Undo entry's accelerator: the window sends "undo".
  xdotool({"key", "ctrl+z"});
  std::string now;
  for (int i = 0; i < 400 && (now = name()) != "Untitled"; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_EQ(now, "Untitled");
  // Z alone is no accelerator and changes nothing.
  xdotool({"key", "z"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(control.run("project_get", nlohmann::json::object())["result"].value("name", ""), "Untitled");
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

TEST_F(Window, ShortcutsMakeUndoAndMuteTracksAndThePaletteRunsWhatIsTyped) {
  auto [port, window] = start_controlled();
  ASSERT_TRUE(port) << err();
  ASSERT_FALSE(window.empty());
  ControlPort& control = *port;
  xdotool({"windowfocus", "--sync", window});

  auto project = [&] { return control.run("project_get", nlohmann::json::object())["result"]; };
  // Waits (bounded) until the project meets the test.
  auto until = [&](const std::function<bool(const nlohmann::json&)>& test) {
    nlohmann::json p;
    for (int i = 0; i < 400; ++i) {
      p = project();
      if (test(p)) return p;
      std::this_thread::sleep_for(25ms);
    }
    ADD_FAILURE() << "the project never got there: " << p.dump().substr(0, 2000);
    return p;
  };
  auto tracks = [](const nlohmann::json& p) { return p.value("tracks", nlohmann::json::array()); };
  ASSERT_TRUE(tracks(project()).empty());

  xdotool({"key", "ctrl+t"});
  nlohmann::json p = until([&](const nlohmann::json& q) { return tracks(q).size() == 1; });
  ASSERT_EQ(tracks(p).size(), 1u);
  EXPECT_EQ(tracks(p)[0].value("kind", ""), "audio");
  EXPECT_TRUE(tracks(p)[0].value("armed", false)) << tracks(p)[0].dump();
  xdotool({"key", "ctrl+shift+t"});
  p = until([&](const nlohmann::json& q) { return tracks(q).size() == 2; });
  ASSERT_EQ(tracks(p).size(), 2u);
  EXPECT_EQ(tracks(p)[1].value("kind", ""), "instrument");
  const std::string instrument = tracks(p)[1].value("id", "");

  xdotool({"key", "ctrl+z"});
  until([&](const nlohmann::json& q) { return tracks(q).size() == 1; });
  xdotool({"key", "ctrl+shift+z"});
  p = until([&](const nlohmann::json& q) { return tracks(q).size() == 2; });
  ASSERT_EQ(tracks(p).size(), 2u);

  // Down moves the selection to the new track (it stays on the last one); M mutes it.
  xdotool({"key", "Down"});
  // Apart from M by more than a frame: in one frame M would be read first.
  std::this_thread::sleep_for(400ms);
  xdotool({"key", "m"});
  p = until([&](const nlohmann::json& q) { return tracks(q).size() == 2 && tracks(q)[1].value("mute", false); });
  EXPECT_TRUE(tracks(p)[1].value("mute", false));
  EXPECT_FALSE(tracks(p)[0].value("mute", false));
  EXPECT_EQ(tracks(p)[1].value("id", ""), instrument);

  // With the palette open, M is typed into the query and changes nothing.
  const bool metronome = p.value("metronome", false);
  xdotool({"key", "ctrl+k"});
  std::this_thread::sleep_for(400ms);
  xdotool({"key", "m"});
  std::this_thread::sleep_for(400ms);
  nlohmann::json still = project();
  EXPECT_EQ(still["tracks"], p["tracks"]);
  for (const char* k : {"e", "t", "r", "o"}) xdotool({"key", k});
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(save_display(dir_ / "palette.png"));
  if (const char* keep = std::getenv("VORNELL_TEST_SHOTS")) fs::copy_file(dir_ / "palette.png", fs::path(keep) / "palette.png", fs::copy_options::overwrite_existing);
  std::optional<Png> shot = read_png(dir_ / "palette.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1600u);
  xdotool({"key", "Return"});
  p = until([&](const nlohmann::json& q) { return q.value("metronome", false) != metronome; });
  EXPECT_NE(p.value("metronome", false), metronome);
}

TEST_F(Window, FoldingTheLowerDockIsSavedToUxJsonAfterTheDelay) {
  fs::create_directories(dir_ / "settings");
  fs::path ux = dir_ / "settings" / "ux.json";
  {
    std::ofstream(ux) << "{\"audition\":false}";
  }
  start({});
  std::string window = xdotool({"search", "--sync", "--name", "^Vornell$"});
  ASSERT_FALSE(window.empty());
  window = window.substr(0, window.find('\n'));
  xdotool({"windowfocus", "--sync", window});
  std::this_thread::sleep_for(500ms);
  const std::string before = slurp(ux);
  ASSERT_EQ(before, "{\"audition\":false}");

  const auto pressed = std::chrono::steady_clock::now();
  xdotool({"key", "ctrl+0"});
  std::this_thread::sleep_until(pressed + 500ms);
  EXPECT_EQ(slurp(ux), before);
  std::string after;
  while (std::chrono::steady_clock::now() < pressed + 2500ms && (after = slurp(ux)) == before)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(after, before) << "not saved within 2.5 s";
  nlohmann::json doc = nlohmann::json::parse(after, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << after;
  EXPECT_TRUE(doc["layouts"]["untitled"]["lower_collapsed"].get<bool>()) << after;
  EXPECT_FALSE(doc["audition"].get<bool>());
  EXPECT_EQ(after, doc.dump());  // compact
  size_t last = 0;
  for (const char* key : {"\"audition\"", "\"layouts\"", "\"news_seen\"", "\"recent\"", "\"sounds_open\""}) {
    size_t at = after.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_TRUE(last == 0 || at > last) << key;
    last = at;
  }
  EXPECT_FALSE(fs::exists(dir_ / "settings" / "ux.json.tmp"));
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

}  // namespace
}  // namespace vornell
