#pragma once
// The program's window icon, embedded as a PNG and decoded at start.
#include <cstdint>
#include <optional>
#include <vector>

namespace vornell {

extern const unsigned char kWindowIconPng[];
extern const unsigned long kWindowIconPngSize;

struct DecodedImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// RGBA pixels of a PNG in memory, or none when it does not decode.
std::optional<DecodedImage> decode_png(const unsigned char* data, unsigned long size);

// The decoded window icon, or none.
std::optional<DecodedImage> load_window_icon();

}  // namespace vornell
