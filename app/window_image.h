#pragma once
// Pictures of the window: the image the shell reads back from the frame,
// the check that it is whole, PNG writing, and the screenshot callback of
// test captures.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

}  // namespace vornell
