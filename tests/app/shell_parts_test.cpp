// The window's plain parts: frame requests from any thread, size clamps,
// pictures and the icon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/gui_context.h"
#include "app/shell.h"
#include "app/window_icon.h"
#include "app/window_image.h"
#include "child_process.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

TEST(FrameRequests, TheEarliestWinsAndOnlyOtherThreadsWakeTheShell) {
  GuiContext gui;
  std::atomic<int> wakes{0};
  gui.set_waker([&] { ++wakes; });
  gui.begin_frame(0, 0, 100, 100);
  EXPECT_FALSE(gui.seconds_until_frame());
  gui.request_repaint_after(0.25);
  gui.request_repaint_after(0.016);
  gui.request_repaint_after(0.5);
  ASSERT_TRUE(gui.requested_within());
  EXPECT_NEAR(*gui.requested_within(), 0.016, 0.004);
  EXPECT_EQ(wakes.load(), 0);  // the UI thread waits afterwards anyway
  std::thread([&] { gui.request_repaint(); }).join();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_NEAR(*gui.seconds_until_frame(), 0.0, 0.004);
  // A later request from another thread needs no wake.
  std::thread([&] { gui.request_repaint_after(1.0); }).join();
  EXPECT_EQ(wakes.load(), 1);
  // A new frame forgets what was asked before it.
  gui.begin_frame(1, 0.016, 100, 100);
  EXPECT_FALSE(gui.seconds_until_frame());
  gui.request_repaint_after(std::nan(""));
  EXPECT_NEAR(*gui.requested_within(), 0.0, 0.004);
  gui.begin_frame(2, 0.016, 0, 0);
  EXPECT_TRUE(gui.minimised());
}

TEST(WindowSize, ClampedToTheMinimumAndToSaneSizes) {
  WindowOptions d;
  EXPECT_EQ(clamp_window_size(1200, 700, d), std::make_pair(1200.0f, 700.0f));
  EXPECT_EQ(clamp_window_size(800, 300, d), std::make_pair(1024.0f, 540.0f));
  EXPECT_EQ(clamp_window_size(1e9f, 1e9f, d), std::make_pair(16384.0f, 16384.0f));
  EXPECT_EQ(clamp_window_size(std::nanf(""), 700, d), std::make_pair(1600.0f, 1000.0f));
  EXPECT_EQ(clamp_window_size(INFINITY, 700, d), std::make_pair(1600.0f, 1000.0f));
}

WindowImage solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> px) {
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  for (uint32_t i = 0; i < w * h; ++i) pixels->insert(pixels->end(), px.begin(), px.end());
  return WindowImage{w, h, pixels};
}

TEST(WindowImages, ConsistencyIsCheckedBeforeWriting) {
  EXPECT_TRUE(image_consistent(solid(3, 2, {1, 2, 3, 255})));
  WindowImage short_buffer = solid(3, 2, {1, 2, 3, 255});
  short_buffer.height = 3;
  EXPECT_FALSE(image_consistent(short_buffer));
  EXPECT_FALSE(image_consistent(WindowImage{4, 4, nullptr}));
  EXPECT_TRUE(image_consistent(WindowImage{0, 0, nullptr}));
  // A size whose byte count overflows 64 bits is not taken for a small one.
  WindowImage huge = solid(1, 1, {0, 0, 0, 0});
  huge.width = 0xFFFFFFFFu;
  huge.height = 0xFFFFFFFFu;
  EXPECT_FALSE(image_consistent(huge));
}

class Shots : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-shots-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Shots, APngIsWrittenWholeOrNotAtAll) {
  WindowImage image = solid(5, 3, {32, 35, 39, 255});
  fs::path path = dir_ / "a.png";
  ASSERT_TRUE(write_image_file(image, path.string()).ok());
  std::string bytes = testing_support::slurp(path);
  auto decoded = decode_png(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 3u);
  EXPECT_EQ(std::vector<uint8_t>(decoded->rgba.begin(), decoded->rgba.begin() + 4), (std::vector<uint8_t>{32, 35, 39, 255}));
  EXPECT_EQ(decoded->rgba, *image.pixels);

  Status wrong = write_image_file(image, (dir_ / "a.bmp").string());
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("names no image format"), std::string::npos);
  Status nowhere = write_image_file(image, (dir_ / "missing" / "a.png").string());
  ASSERT_FALSE(nowhere.ok());
  EXPECT_NE(nowhere.error().find("cannot write"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().extension(), ".png");
}

TEST_F(Shots, TheCaptureCallbackMarksTheRunDoneAndFailedOnABadImage) {
  CaptureShotState ok;
  ok.path = (dir_ / "shot.png").string();
  ::testing::internal::CaptureStdout();
  auto request = std::make_shared<ScreenshotRequest>([&](const WindowImage& i) { save_capture_screenshot(ok, i); });
  request->deliver(solid(4, 2, {1, 1, 1, 255}));
  request->deliver(solid(4, 2, {1, 1, 1, 255}));  // runs once only
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "wrote " + ok.path + " (4x2)\n");
  EXPECT_TRUE(ok.done);
  EXPECT_FALSE(ok.failed);

  CaptureShotState bad;
  bad.path = (dir_ / "bad.png").string();
  ::testing::internal::CaptureStderr();
  save_capture_screenshot(bad, WindowImage{8, 8, nullptr});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vornell: screenshot: bad image buffer\n");
  EXPECT_TRUE(bad.done);
  EXPECT_TRUE(bad.failed);
  EXPECT_FALSE(fs::exists(bad.path));
}

TEST(WindowIcon, TheEmbeddedIconDecodes) {
  auto icon = load_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(icon->rgba[3], 0);  // the corner is transparent
  const unsigned char broken[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_FALSE(decode_png(broken, sizeof broken));
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

// A picture whose pixel (x, y) has red x and green y.
WindowImage gradient(uint32_t w, uint32_t h) {
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels->insert(pixels->end(), {uint8_t(x % 256), uint8_t(y % 256), 7, 255});
  return WindowImage{w, h, pixels};
}

std::optional<DecodedImage> panel_png(PanelCaptureSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.outcome || !std::holds_alternative<std::vector<uint8_t>>(*slot.outcome)) return std::nullopt;
  const auto& bytes = std::get<std::vector<uint8_t>>(*slot.outcome);
  return decode_png(bytes.data(), bytes.size());
}

std::string panel_error(PanelCaptureSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.outcome && std::holds_alternative<std::string>(*slot.outcome) ? std::get<std::string>(*slot.outcome)
                                                                            : "";
}

TEST(PanelCapture, CropIsScaledToFit1100KeepingItsShape) {
  WindowImage window = gradient(2400, 1200);
  struct Case {
    PanelRect rect;
    uint32_t want_w, want_h;
  } cases[] = {
      {{"studio", 100, 50, 2300, 1150}, 1100, 550},  // 2200 x 1100 shrinks
      {{"studio", 10, 20, 310, 220}, 1100, 733},     // 300 x 200 grows
  };
  for (const Case& c : cases) {
    set_panel_rect(c.rect);
    PanelCaptureSlot slot;
    slot.request_waiting = true;
    capture_panel_png("studio", slot, window);
    auto png = panel_png(slot);
    ASSERT_TRUE(png) << panel_error(slot);
    EXPECT_EQ(png->width, c.want_w);
    EXPECT_EQ(png->height, c.want_h);
    EXPECT_FALSE(slot.request_waiting);
  }
  // Area averaging of a 2:1 shrink: the first output pixel averages red 100
  // and 101 and green 50 and 51 of the crop's corner.
  set_panel_rect({"studio", 100, 50, 2300, 1150});
  PanelCaptureSlot slot;
  capture_panel_png("studio", slot, window);
  auto png = panel_png(slot);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->rgba[0], 101);  // 100.5 rounds up
  EXPECT_EQ(png->rgba[1], 51);
  EXPECT_EQ(png->rgba[2], 7);
}

TEST(PanelCapture, APanelNotWhollyOnScreenIsReported) {
  WindowImage window = gradient(800, 600);
  for (const PanelRect& rect : {PanelRect{"p", 700, 0, 801, 100}, PanelRect{"p", 10, 10, 10, 20},
                                PanelRect{"other", 0, 0, 100, 100}}) {
    set_panel_rect(rect);
    PanelCaptureSlot slot;
    capture_panel_png("p", slot, window);
    EXPECT_EQ(panel_error(slot), "The panel is not on screen.");
  }
  set_panel_rect({"p", 0, 0, 100, 100});
  PanelCaptureSlot slot;
  capture_panel_png("p", slot, WindowImage{800, 600, nullptr});
  EXPECT_EQ(panel_error(slot), "The panel is not on screen.");
}

}  // namespace
}  // namespace vornell
