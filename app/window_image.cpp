#include "app/window_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/paths.h"

namespace vornell {

namespace {

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

bool image_consistent(const WindowImage& image) {
  const size_t bytes = image.pixels ? image.pixels->size() : 0;
  if (!image.pixels && image.width != 0 && image.height != 0) return false;
  unsigned __int128 need = static_cast<unsigned __int128>(image.width) * image.height * 4;
  return need <= bytes;
}

Status write_image_file(const WindowImage& image, const std::string& path) {
  if (lower_extension(path) != ".png") {
    return fail("the file name '" + path + "' names no image format this program writes (use .png)");
  }
  if (!image_consistent(image)) return fail("bad image buffer");
  if (image.width == 0 || image.height == 0) return fail("the image is empty");
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
    return fail("cannot write '" + path + "': the folder '" + folder.string() + "' does not exist");
  auto png = encode_png(image);
  if (!png.ok()) return fail("cannot write '" + path + "': " + png.error());
  Status written = write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  if (!written.ok()) return written;
  return {};
}

void ScreenshotRequest::deliver(const WindowImage& image) {
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback.swap(callback_);
  }
  if (callback) callback(image);
}

void save_capture_screenshot(CaptureShotState& state, const WindowImage& image) {
  if (!image_consistent(image)) {
    log_line("screenshot: bad image buffer");
    state.failed = true;
  } else {
    Status written = write_image_file(image, state.path);
    if (written.ok()) {
      std::printf("wrote %s (%ux%u)\n", state.path.c_str(), image.width, image.height);
      std::fflush(stdout);
    } else {
      log_line("screenshot: " + written.error());
      state.failed = true;
    }
  }
  state.done = true;
}

void save_studio_screenshot_and_exit(const std::string& path, const WindowImage& image) {
  Status written = image_consistent(image) ? write_image_file(image, path) : Status(fail("bad image buffer"));
  if (written.ok()) {
    std::printf("wrote %s\n", path.c_str());
  } else {
    log_line("screenshot: " + written.error());
  }
  std::fflush(stdout);
  std::exit(0);
}

namespace {

std::mutex g_panel_mutex;
std::optional<PanelRect> g_panel_rect;

}  // namespace

void set_panel_rect(PanelRect rect) {
  std::lock_guard<std::mutex> lock(g_panel_mutex);
  g_panel_rect = std::move(rect);
}

std::optional<PanelRect> current_panel_rect() {
  std::lock_guard<std::mutex> lock(g_panel_mutex);
  return g_panel_rect;
}

WindowImage scale_area_average(const WindowImage& image, uint32_t width, uint32_t height) {
  WindowImage out;
  out.width = width;
  out.height = height;
  auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4);
  const double sx = static_cast<double>(image.width) / width;
  const double sy = static_cast<double>(image.height) / height;
  const uint8_t* src = image.pixels->data();
  for (uint32_t y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (uint32_t x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[4] = {0, 0, 0, 0}, area = 0;
      // Every source pixel the destination pixel covers, weighted by how much.
      for (uint32_t v = static_cast<uint32_t>(y0); v < image.height && v < y1; ++v) {
        const double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
        for (uint32_t u = static_cast<uint32_t>(x0); u < image.width && u < x1; ++u) {
          const double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
          const uint8_t* p = src + (static_cast<size_t>(v) * image.width + u) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c] * w;
          area += w;
        }
      }
      uint8_t* d = pixels->data() + (static_cast<size_t>(y) * width + x) * 4;
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(area > 0 ? sum[c] / area : 0));
    }
  }
  out.pixels = std::move(pixels);
  return out;
}

Result<std::vector<uint8_t>> encode_png(const WindowImage& image) {
  if (!image_consistent(image) || image.width == 0 || image.height == 0) return fail("bad image buffer");
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels->data(), 0, nullptr))
    return fail(png.message[0] ? png.message : "PNG encoding failed");
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels->data(), 0, nullptr))
    return fail(png.message[0] ? png.message : "PNG encoding failed");
  bytes.resize(size);
  return bytes;
}

void capture_panel_png(const std::string& panel_id, PanelCaptureSlot& slot, const WindowImage& image) {
  std::optional<PanelRect> rect = current_panel_rect();
  if (rect && rect->panel_id != panel_id) rect.reset();
  std::variant<std::vector<uint8_t>, std::string> outcome = std::string("The panel is not on screen.");
  if (rect && image_consistent(image) && image.pixels && rect->left < rect->right && rect->top < rect->bottom &&
      rect->right <= image.width && rect->bottom <= image.height) {
    const uint32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    WindowImage crop;
    crop.width = w;
    crop.height = h;
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* from = image.pixels->data() + ((static_cast<size_t>(rect->top) + y) * image.width + rect->left) * 4;
      std::copy(from, from + static_cast<size_t>(w) * 4, pixels->data() + static_cast<size_t>(y) * w * 4);
    }
    crop.pixels = std::move(pixels);
    const double factor = std::min(1100.0 / w, 1100.0 / h);
    auto side = [&](uint32_t n) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(n * factor))); };
    auto png = encode_png(scale_area_average(crop, side(w), side(h)));
    if (png.ok()) outcome = std::move(png).value();
    else outcome = png.error();
  }
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.request_waiting = false;
  slot.outcome = std::move(outcome);
}

}  // namespace vornell
