#pragma once
// What the frame and other threads know of the window: repaint requests
// (from any thread), the frame's clock, input and size, and the window
// commands (close, title, screenshot). The shell fills it; headless tests
// drive it without a window.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/input.h"
#include "app/window_image.h"

struct ImGuiContext;

namespace vornell {

// Frame pacing: the next frame comes within this while anything moves...
constexpr double kBusyFrameSeconds = 0.016;
// ...and within this when the window is idle.
constexpr double kIdleFrameSeconds = 0.25;

class GuiContext {
 public:
  using Clock = std::chrono::steady_clock;

  GuiContext();

  // --- any thread ---
  // A frame as soon as possible.
  void request_repaint();
  // A frame within `seconds` (the earliest of all requests wins).
  void request_repaint_after(double seconds);
  // Wakes the shell's wait; the shell installs it (glfwPostEmptyEvent).
  void set_waker(std::function<void()> waker);

  // --- shell (UI thread) ---
  // Seconds until the earliest requested frame (0 when one is due; none
  // when nothing was requested).
  std::optional<double> seconds_until_frame() const;
  // Starts a frame: forgets the requests made before it.
  void begin_frame(double time, double dt, float display_w, float display_h);
  void set_ui_thread() { ui_thread_ = std::this_thread::get_id(); }

  // --- the frame (UI thread) ---
  double time() const { return time_; }
  double dt() const { return dt_; }
  float display_width() const { return display_w_; }
  float display_height() const { return display_h_; }
  bool minimised() const { return display_w_ <= 0 || display_h_ <= 0; }
  float pixels_per_point() const { return pixels_per_point_; }
  void set_pixels_per_point(float ppp) { pixels_per_point_ = ppp; }
  // CPU time the shell measured for the previous frame, in seconds.
  std::optional<double> previous_frame_cpu() const { return previous_cpu_; }
  void set_previous_frame_cpu(std::optional<double> s) { previous_cpu_ = s; }

  InputLayer& input() { return input_; }
  ImGuiContext* imgui() const { return imgui_; }
  void set_imgui(ImGuiContext* ctx) { imgui_ = ctx; }

  void request_close() { close_requested_ = true; }
  bool close_requested() const { return close_requested_; }
  void set_title(std::string title) { title_ = std::move(title); }
  const std::string& title() const { return title_; }

  // Paths of files dropped on the window since the last take.
  void add_dropped_files(std::vector<std::string> paths);
  std::vector<std::string> take_dropped_files();

  void request_screenshot(std::shared_ptr<ScreenshotRequest> request);
  std::vector<std::shared_ptr<ScreenshotRequest>> take_screenshot_requests();

  // The deadline of the next frame in nanoseconds of Clock, for tests.
  std::optional<double> requested_within() const;

 private:
  static constexpr int64_t kNone = INT64_MAX;
  int64_t now_ns() const;

  std::atomic<int64_t> deadline_ns_{kNone};
  int64_t frame_start_ns_ = 0;
  std::mutex waker_mutex_;
  std::function<void()> waker_;
  std::thread::id ui_thread_;

  double time_ = 0, dt_ = 0;
  float display_w_ = 0, display_h_ = 0;
  float pixels_per_point_ = 1.0f;
  std::optional<double> previous_cpu_;
  InputLayer input_;
  ImGuiContext* imgui_ = nullptr;
  bool close_requested_ = false;
  std::string title_;
  std::vector<std::shared_ptr<ScreenshotRequest>> screenshots_;
  std::vector<std::string> dropped_files_;
};

}  // namespace vornell
