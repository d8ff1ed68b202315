// The real window under a virtual display: screenshots, the menu dump, the
// capture watchdog, and keys typed into the window reaching the engine.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>

#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "window_fixture.h"

namespace vornell {
namespace {

using testing_support::slurp;

TEST_F(Window, ScreenshotHasTheRequestedSizeAndTheThemeBackground) {
  fs::path shot = dir_ / "shot.png";
  start({"--screenshot", shot.string(), "--size", "1600x1000"});
  EXPECT_EQ(finish(), 0) << err();
  EXPECT_EQ(out(), "wrote " + shot.string() + " (1600x1000)\n");
  auto png = read_png(shot);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1600u);
  EXPECT_EQ(png->height, 1000u);
  // Nothing is drawn in the middle yet: the window colour shows.
  EXPECT_EQ(png->at(800, 600), (std::array<int, 3>{32, 35, 39}));
  EXPECT_EQ(png->at(1599, 999), (std::array<int, 3>{32, 35, 39}));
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
  const int port = testing_support::free_port();
  ASSERT_GT(port, 0);
  start({}, {"VORNELL_CONTROL_PORT=" + std::to_string(port)});
  fs::path token_file = dir_ / "settings" / "control-token";
  for (int i = 0; i < 400 && !fs::exists(token_file); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(fs::exists(token_file)) << err();
  std::string token = slurp(token_file);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  ControlPort control(port, token);

  std::string window = xdotool({"search", "--sync", "--name", "^Untitled — Vornell$"});
  ASSERT_FALSE(window.empty());
  window = window.substr(0, window.find('\n'));
  EXPECT_EQ(xdotool({"getwindowname", window}), "Untitled — Vornell\n");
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

}  // namespace
}  // namespace vornell
