#pragma once
// A 900 × 360 picture of a sound (time left to right, log frequency 30 Hz to
// 20 kHz bottom to top, colour by level over 90 dB) as PNG bytes.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace vornell {

inline constexpr std::size_t kSpectrogramWidth = 900;
inline constexpr std::size_t kSpectrogramHeight = 360;

// The colour of a level u in 0..1 (red, green, blue).
std::array<std::uint8_t, 3> spectrogram_colour(float u);

// The RGB picture before encoding (rows from the top), or the error sentence.
Result<std::vector<std::uint8_t>> spectrogram_pixels(std::span<const float> samples, float rate);
Result<std::vector<std::uint8_t>> compute_spectrogram(std::span<const float> samples, float rate);

// 8-bit RGB PNG of a width × height picture.
Result<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::size_t width,
                                                 std::size_t height);
// Standard Base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace vornell
