#include "app/gui_context.h"

#include <utility>

#include <cmath>

namespace vornell {

GuiContext::GuiContext() : ui_thread_(std::this_thread::get_id()) {}

int64_t GuiContext::now_ns() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void GuiContext::request_repaint() { request_repaint_after(0.0); }

void GuiContext::request_repaint_after(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  seconds = std::min(seconds, 3600.0);
  const int64_t want = now_ns() + static_cast<int64_t>(seconds * 1e9);
  int64_t current = deadline_ns_.load();
  bool earlier = false;
  while (want < current) {
    if (deadline_ns_.compare_exchange_weak(current, want)) {
      earlier = true;
      break;
    }
  }
  // The UI thread asks during its frame and waits afterwards anyway; other
  // threads must wake the shell's wait.
  if (earlier && std::this_thread::get_id() != ui_thread_) {
    std::lock_guard<std::mutex> lock(waker_mutex_);
    if (waker_) waker_();
  }
}

void GuiContext::set_waker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(waker_mutex_);
  waker_ = std::move(waker);
}

std::optional<double> GuiContext::seconds_until_frame() const {
  int64_t d = deadline_ns_.load();
  if (d == kNone) return std::nullopt;
  return std::max(0.0, static_cast<double>(d - now_ns()) / 1e9);
}

std::optional<double> GuiContext::requested_within() const {
  int64_t d = deadline_ns_.load();
  if (d == kNone) return std::nullopt;
  return std::max(0.0, static_cast<double>(d - frame_start_ns_) / 1e9);
}

void GuiContext::begin_frame(double time, double dt, float display_w, float display_h) {
  frame_start_ns_ = now_ns();
  deadline_ns_.store(kNone);
  time_ = time;
  dt_ = dt;
  display_w_ = std::isfinite(display_w) ? display_w : 0;
  display_h_ = std::isfinite(display_h) ? display_h : 0;
}

void GuiContext::request_screenshot(std::shared_ptr<ScreenshotRequest> request) {
  if (request) screenshots_.push_back(std::move(request));
}

std::vector<std::shared_ptr<ScreenshotRequest>> GuiContext::take_screenshot_requests() {
  return std::exchange(screenshots_, {});
}

void GuiContext::add_dropped_files(std::vector<std::string> paths) {
  for (std::string& p : paths) dropped_files_.push_back(std::move(p));
}

std::vector<std::string> GuiContext::take_dropped_files() { return std::exchange(dropped_files_, {}); }

}  // namespace vornell
