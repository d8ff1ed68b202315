#include "app/window_icon.h"

#include <png.h>

#include <cstring>

namespace vornell {

std::optional<DecodedImage> decode_png(const unsigned char* data, unsigned long size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<DecodedImage> load_window_icon() { return decode_png(kWindowIconPng, kWindowIconPngSize); }

}  // namespace vornell
