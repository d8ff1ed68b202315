// The project flow in the real window, as a new user meets it: the Projects
// page, a new project, the unsaved-changes question on closing, reopening
// the last project, and the recovery offer after a crash.
#include "window_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
using Rgb = std::array<int, 3>;
constexpr Rgb kPageBody{18, 19, 21};
constexpr Rgb kWindowFill{32, 35, 39};

class ProjectWindow : public Window {
 protected:
  // Starts the window on a port of its own and returns a client for it.
  std::unique_ptr<ControlPort> start_window(const std::vector<std::string>& args = {}) {
    const int port = testing_support::free_port();
    EXPECT_GT(port, 0);
    // Each run writes a token of its own.
    fs::remove(dir_ / "settings" / "control-token");
    start(args, {"VORNELL_CONTROL_PORT=" + std::to_string(port)});
    auto control = std::make_unique<ControlPort>(port, read_token());
    wait_ready(*control);
    return control;
  }
  // The token file outlives a run: wait until this run's port answers.
  void wait_ready(ControlPort& control) {
    for (int i = 0; i < 400; ++i) {
      json r = control.run("project_get", json::object());
      if (r.is_object() && r.value("ok", false)) return;
      std::this_thread::sleep_for(25ms);
    }
    ADD_FAILURE() << "the control port never answered; stderr:\n" << err();
  }
  void focus(const std::string& window) { xdotool({"windowfocus", "--sync", window}); }
  // Polls a command's result until `ok` holds for it (bounded).
  json wait_for(ControlPort& control, const std::string& name, const std::function<bool(const json&)>& ok) {
    json r;
    for (int i = 0; i < 200; ++i) {
      r = control.run(name, json::object());
      if (r.is_object() && ok(r.value("result", json()))) break;
      r = json::object();
      std::this_thread::sleep_for(50ms);
    }
    return r.value("result", json());
  }
};

TEST_F(ProjectWindow, ANewUserCreatesAProjectIsAskedOnCloseAndGetsItBackNextTime) {
  auto control = start_window();
  const std::string window = find_window("^Untitled — Vornell$");
  ASSERT_FALSE(window.empty()) << err();
  // An empty settings folder: the Projects page fills the window.
  auto page = wait_for_screen(dir_ / "projects-page.png", [](const Png& p) { return p.at(800, 600) == kPageBody; });
  ASSERT_TRUE(page);
  EXPECT_EQ(page->at(800, 600), kPageBody);  // the page's body
  EXPECT_EQ(page->at(400, 45), kWindowFill);   // its header band

  // New Project: Ctrl+N, a name, Enter.
  focus(window);
  xdotool({"key", "ctrl+n"});
  // The dialog dims the page behind it; then its name field has the keys.
  auto dialog = wait_for_screen(dir_ / "new-project-dialog.png", [](const Png& p) { return p.at(800, 200) != kPageBody; });
  ASSERT_TRUE(dialog);
  ASSERT_NE(dialog->at(800, 200), kPageBody);
  std::this_thread::sleep_for(200ms);
  xdotool({"type", "--delay", "30", "Demo Song"});
  xdotool({"key", "Return"});
  EXPECT_EQ(wait_window_name(window, "Demo Song — Vornell"), "Demo Song — Vornell") << err();
  json project = control->run("project_get", json::object())["result"];
  EXPECT_EQ(project.value("name", ""), "Demo Song");
  ASSERT_TRUE(project["path"].is_string());
  EXPECT_TRUE(fs::exists(fs::path(project["path"].get<std::string>()) / "project.json"));
  auto opened = wait_for_screen(dir_ / "new-project.png", [](const Png& p) { return p.at(800, 600) != kPageBody; });
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->at(800, 600), kPageBody);  // the page has gone: the main layout
  const Rgb lanes = opened->at(800, 200);

  ASSERT_TRUE(control->run("library_set", {{"reopen_last", true}})["ok"].get<bool>());
  ASSERT_TRUE(control->run("track_add", {{"kind", "audio"}})["ok"].get<bool>());
  EXPECT_EQ(wait_window_name(window, "Demo Song — Edited — Vornell"), "Demo Song — Edited — Vornell");

  // The close button asks first and the window stays.
  press_close_button(window);
  EXPECT_FALSE(exited_within(1500ms));
  auto asked = wait_for_screen(dir_ / "unsaved-question.png", [&](const Png& p) { return p.at(800, 200) != lanes; });
  ASSERT_TRUE(asked);
  // The question sits in the middle over the dimmed window.
  EXPECT_EQ(asked->at(800, 500), kWindowFill);
  EXPECT_NE(asked->at(800, 200), lanes);
  // Enter is Save: the project is saved, then the window closes.
  focus(window);
  xdotool({"key", "Return"});
  EXPECT_EQ(finish(20s), 0) << err();
  EXPECT_FALSE(fs::exists(dir_ / "settings" / "session.json"));

  // The second start reopens it, saved, with its track.
  auto again = start_window();
  const std::string second = find_window("^Demo Song — Vornell$");
  ASSERT_FALSE(second.empty()) << err();
  json reopened = wait_for(*again, "project_get", [](const json& p) { return p.value("name", "") == "Demo Song"; });
  EXPECT_EQ(reopened["tracks"].size(), 1u);
  EXPECT_FALSE(again->run("project_status", json::object())["result"].value("unsaved", true));
  grab_screen(dir_ / "reopened.png");
  focus(second);
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

TEST_F(ProjectWindow, AfterAKilledServerTheWindowOffersRecoveryAndRestoresTheEdit) {
  const int port = testing_support::free_port();
  ASSERT_GT(port, 0);
  start({}, {"VORNELL_HEADLESS=serve", "VORNELL_CONTROL_PORT=" + std::to_string(port)});
  ControlPort server(port, read_token());
  wait_ready(server);
  ASSERT_TRUE(server.run("project_set", {{"name", "Lost Song"}})["ok"].get<bool>());
  ASSERT_TRUE(server.run("track_add", {{"kind", "audio"}})["ok"].get<bool>());
  ASSERT_TRUE(server.run("project_autosave", {{"force", true}})["ok"].get<bool>());
  ASSERT_TRUE(fs::exists(dir_ / "settings" / "session.json"));
  kill(app_, SIGKILL);
  ASSERT_TRUE(exited_within(10s));

  auto control = start_window();
  const std::string window = find_window("^Untitled — Vornell$");
  ASSERT_FALSE(window.empty()) << err();
  auto offer = wait_for_screen(dir_ / "recovery-offer.png", [](const Png& p) {
    return p.at(800, 200) != kPageBody && p.at(800, 200) != kWindowFill;
  });
  ASSERT_TRUE(offer);
  // The offer over the dimmed Projects page.
  EXPECT_EQ(offer->at(800, 500), kWindowFill);
  EXPECT_NE(offer->at(800, 200), kPageBody);
  EXPECT_TRUE(control->run("project_status", json::object())["result"]["recovery"].is_object());

  focus(window);
  xdotool({"key", "Return"});  // Restore
  EXPECT_EQ(wait_window_name(window, "Lost Song — Edited — Vornell"), "Lost Song — Edited — Vornell") << err();
  json project = control->run("project_get", json::object())["result"];
  EXPECT_EQ(project["tracks"].size(), 1u);
  EXPECT_TRUE(control->run("project_status", json::object())["result"].value("unsaved", false));
  // One undo step: the restore itself.
  json undo = control->run("undo", json::object());
  EXPECT_EQ(undo["result"].value("undo_depth", 99), 0);
  EXPECT_FALSE(control->run("undo", json::object())["ok"].get<bool>());
  grab_screen(dir_ / "restored.png");
}


TEST_F(ProjectWindow, TheAudioSettingsWindowSwitchesTheBufferSizeAndShowsTheNewLatency) {
  auto control = start_window();
  const std::string window = find_window("^Untitled — Vornell$");
  ASSERT_FALSE(window.empty()) << err();
  focus(window);
  ASSERT_TRUE(wait_for_screen(dir_ / "page.png", [](const Png& p) { return p.at(800, 600) == kPageBody; }));
  xdotool({"mousemove", "--window", window, "85", "8", "click", "1"});
  // The View menu is open when its last entry is drawn over the page.
  ASSERT_TRUE(wait_for_screen(dir_ / "view-menu.png", [](const Png& p) { return p.at(200, 380) != kPageBody; }));
  xdotool({"mousemove", "--window", window, "137", "380", "click", "1"});
  // The window sits at the top right, below the menu bar, over the page.
  std::optional<Png> shot;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(250ms);
    shot = grab_screen(dir_ / "audio-settings.png");
    if (shot && shot->at(1400, 300) != kPageBody) break;
  }
  ASSERT_TRUE(shot);
  EXPECT_NE(shot->at(1400, 300), kPageBody);
  EXPECT_EQ(shot->at(400, 600), kPageBody);
  // Open the buffer size list.
  xdotool({"mousemove", "--window", window, "1423", "310", "click", "1"});
  // The current size's row is highlighted where the MIDI caption row was.
  ASSERT_TRUE(wait_for_screen(dir_ / "buffer-sizes.png", [&](const Png& p) { return p.at(1500, 380) != shot->at(1500, 380); }));
  // 1024 samples: the window sends audio_configure and shows the new latency.
  double before = control->run("audio_devices", json::object())["result"]["current"].value("output_latency_ms", 0.0);
  xdotool({"mousemove", "--window", window, "1320", "412", "click", "1"});
  json current;
  for (int i = 0; i < 80; ++i) {
    current = control->run("audio_devices", json::object())["result"]["current"];
    if (current.value("buffer_size", 0) == 1024) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(current.value("buffer_size", 0), 1024);
  EXPECT_GT(current.value("output_latency_ms", 0.0), before);
  std::this_thread::sleep_for(500ms);
  grab_screen(dir_ / "buffer-1024.png");
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(finish(20s), 0) << err();
}

}  // namespace
}  // namespace vornell
