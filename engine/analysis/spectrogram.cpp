#include "engine/analysis/spectrogram.h"

#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <cmath>

#include "engine/analysis/spectral.h"

namespace vornell {

std::array<std::uint8_t, 3> spectrogram_colour(float u) {
  auto scale = [](float factor) {
    const float v = std::clamp(std::clamp(factor, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(v);
  };
  const float blue = std::clamp(0.6f * (1.0f - 2.2f * std::fabs(u - 0.35f)) + 0.25f, 0.0f, 1.0f) *
                     std::min(3.0f * u, 1.0f);
  return {scale(1.6f * u - 0.3f), scale(1.3f * u * u - 0.15f), scale(blue)};
}

Result<std::vector<std::uint8_t>> spectrogram_pixels(std::span<const float> samples, float rate) {
  const std::size_t extra = samples.size() > 2048 ? samples.size() - 2048 : 0;
  std::size_t hop = extra / 4 / 225;
  if (hop < 65) hop = 64;
  const SpectralFrames sf = stft_magnitudes(samples, 2048, hop);
  if (sf.frames.empty()) return fail("too short for a spectrogram");
  const std::size_t frames = sf.frames.size();
  const std::size_t shown = std::min<std::size_t>(frames, kSpectrogramWidth);
  const float top = std::min(0.5f * rate, 20000.0f);
  const float g = top / 30.0f;
  std::array<std::size_t, kSpectrogramHeight> bins{};
  for (std::size_t j = 0; j < kSpectrogramHeight; ++j) {
    const float f = 30.0f * std::pow(g, 1.0f - static_cast<float>(j) / 359.0f);
    bins[j] = std::min<std::size_t>(static_cast<std::size_t>(to_count(f * 2048.0f / rate)), 1024);
  }
  std::vector<std::uint8_t> rgb(kSpectrogramWidth * kSpectrogramHeight * 3);
  for (std::size_t i = 0; i < kSpectrogramWidth; ++i) {
    const std::vector<float>& frame = sf.frames[std::min(i * shown / kSpectrogramWidth, frames - 1)];
    for (std::size_t j = 0; j < kSpectrogramHeight; ++j) {
      const float m = frame[bins[j]] / 512.0f;
      const float u = std::clamp((20.0f * std::log10(std::max(m, 0.0000001f)) + 90.0f) / 90.0f, 0.0f, 1.0f);
      const std::array<std::uint8_t, 3> c = spectrogram_colour(u);
      std::copy(c.begin(), c.end(), rgb.begin() + static_cast<std::ptrdiff_t>((j * kSpectrogramWidth + i) * 3));
    }
  }
  return rgb;
}

Result<std::vector<std::uint8_t>> compute_spectrogram(std::span<const float> samples, float rate) {
  Result<std::vector<std::uint8_t>> rgb = spectrogram_pixels(samples, rate);
  if (!rgb) return std::move(rgb).take_error();
  return encode_png_rgb(*rgb, kSpectrogramWidth, kSpectrogramHeight);
}

namespace {

struct PngWrite {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  w->bytes.insert(w->bytes.end(), data, data + length);
}
void png_flush_nothing(png_structp) {}
void png_error_text(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  w->error = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}
void png_warning_ignored(png_structp, png_const_charp) {}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::size_t width,
                                                 std::size_t height) {
  if (rgb.size() < width * height * 3) return fail("PNG encoding failed: the picture is smaller than its size");
  PngWrite out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, png_error_text, png_warning_ignored);
  if (!png) return fail("PNG encoding failed: out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("PNG encoding failed: out of memory");
  }
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgb.data() + y * width * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(out.error.empty() ? std::string("PNG encoding failed") : out.error);
  }
  png_set_write_fn(png, &out, png_append, png_flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(out.bytes);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

}  // namespace vornell
