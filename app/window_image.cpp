#include "app/window_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/log.h"

namespace vornell {

namespace {

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

struct PngError {
  std::string message;
};

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<PngError*>(png_get_error_ptr(png))->message = message ? message : "PNG error";
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by long jumps; nothing with a destructor may live in
// this function's frame across png calls.
bool encode_png(FILE* file, const WindowImage& image, PngError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (!png) {
    error.message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error.message = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  const uint8_t* base = image.pixels->data();
  const size_t stride = static_cast<size_t>(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(base + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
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
  std::filesystem::path target(path);
  std::filesystem::path temp = target;
  temp += ".part";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return fail("cannot write '" + path + "': " + std::strerror(errno));
  PngError error;
  bool ok = encode_png(file, image, error);
  bool flushed = std::fflush(file) == 0;
  bool closed = std::fclose(file) == 0;
  std::error_code ec;
  if (!ok || !flushed || !closed) {
    std::filesystem::remove(temp, ec);
    return fail("cannot write '" + path + "': " + (ok ? std::string("the disk refused the data") : error.message));
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail("cannot write '" + path + "': " + ec.message());
  }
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

}  // namespace vornell
