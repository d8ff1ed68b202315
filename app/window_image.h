#pragma once
// Pictures of the window: the image the shell reads back from the frame,
// the check that it is whole, PNG writing, and the screenshot callback of
// test captures.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

// Width and height in pixels; rows from the top, RGBA, 8 bits per channel.
struct WindowImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<const std::vector<uint8_t>> pixels;
};

// width x height x 4 (in 64 bits) fits in the pixel bytes; an image without
// pixels whose width and height are both nonzero is not.
bool image_consistent(const WindowImage& image);

// Writes the image as an 8-bit RGBA file of the format the extension names
// (".png"). Returns an error sentence on failure; a partly written file is
// removed.
Status write_image_file(const WindowImage& image, const std::string& path);

// A one-shot callback for one screenshot; running it takes it out.
class ScreenshotRequest {
 public:
  using Callback = std::function<void(const WindowImage&)>;
  explicit ScreenshotRequest(Callback callback) : callback_(std::move(callback)) {}
  // Runs the callback if it has not run yet.
  void deliver(const WindowImage& image);

 private:
  std::mutex mutex_;
  Callback callback_;
};

// What the --screenshot callback shares with the capture step.
struct CaptureShotState {
  std::string path;
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
};

// Checks and writes the picture, prints "wrote <path> (<w>x<h>)" or the
// failure line, then marks the capture done (and failed on a failure).
void save_capture_screenshot(CaptureShotState& state, const WindowImage& image);

// The studio capture: writes the picture, prints "wrote <path>" or the
// failure line, and ends the process with status 0.
[[noreturn]] void save_studio_screenshot_and_exit(const std::string& path, const WindowImage& image);

// Where a community plugin's panel was last drawn, in window pixels (right
// and bottom excluded). Written by the panel each time it is drawn.
struct PanelRect {
  std::string panel_id;
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

void set_panel_rect(PanelRect rect);
std::optional<PanelRect> current_panel_rect();

// The outcome of the last panel capture: the PNG bytes or an error text.
struct PanelCaptureSlot {
  std::mutex mutex;
  std::optional<std::variant<std::vector<uint8_t>, std::string>> outcome;
  bool request_waiting = false;
};

// Scales an RGBA image by area averaging to `width` x `height`.
WindowImage scale_area_average(const WindowImage& image, uint32_t width, uint32_t height);

// Encodes an RGBA image as PNG in memory.
Result<std::vector<uint8_t>> encode_png(const WindowImage& image);

// Crops the window picture to the panel's rectangle, scales it to fit
// 1100 x 1100 keeping its shape, and stores the PNG (or "The panel is not on
// screen.") in the slot.
void capture_panel_png(const std::string& panel_id, PanelCaptureSlot& slot, const WindowImage& image);

}  // namespace vornell
