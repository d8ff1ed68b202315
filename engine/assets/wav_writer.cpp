#include "engine/assets/wav_writer.h"

#include "engine/core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/assets/file_output.h"

namespace vornell {
namespace {

std::string random_suffix() {
  DitherRandom r;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(r.next()));
  return text;
}

int32_t encode_integer(float x, uint16_t bits, float scale) {
  if (std::isnan(x)) return 0;
  float v = x;
  if (bits <= 16) {
    const float u1 = thread_dither_random().uniform();
    const float u2 = thread_dither_random().uniform();
    v = x + (u1 - u2) / scale;
  }
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<int32_t>(std::round(static_cast<double>(v) * scale));
}

}  // namespace

Status write_wav_file(const std::filesystem::path& path,
                      std::span<const std::span<const float>> channels, double sample_rate,
                      uint16_t bits) {
  const std::string shown = path.string();
  if (channels.empty()) return fail("no audio channels to write to " + shown);
  if (channels.size() > 65535) {
    return fail("too many channels for a WAV file: " + std::to_string(channels.size()));
  }
  const size_t frames = channels.front().size();
  for (const auto& ch : channels) {
    if (ch.size() != frames) return fail("the channels to write differ in length");
  }
  if (!std::isfinite(sample_rate) || sample_rate < 1.0) {
    return fail("sample rate '" + std::to_string(sample_rate) + "' is not valid");
  }
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return fail("unsupported bits per sample '" + std::to_string(bits) +
                "': a WAV file here holds 8, 16, 24 or 32");
  }

  const uint16_t count = static_cast<uint16_t>(channels.size());
  const uint32_t rate = static_cast<uint32_t>(std::min(std::trunc(sample_rate), 4294967295.0));
  const uint32_t bytes_per_sample = bits / 8u;
  const bool extensible = bits > 16 || count > 2;
  const uint64_t header = extensible ? 68 : 44;
  const uint64_t data = static_cast<uint64_t>(frames) * count * bytes_per_sample;
  const uint64_t pad = data & 1;  // RIFF chunks are padded to an even length
  if (header - 8 + data + pad > 0xFFFFFFFFull) {
    return fail("the audio is too long for a WAV file: " + std::to_string(data) +
                " bytes of samples, the format holds at most 4 GiB");
  }

  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());
  }

  // Write beside the target and rename over it only when complete, so a
  // failure never leaves a half-written file nor destroys an earlier one.
  const std::filesystem::path temp =
      (parent.empty() ? std::filesystem::path(".") : parent) /
      ("." + path.filename().string().substr(0, 200) + ".tmp-" + random_suffix());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail("cannot create " + shown + ": " + std::strerror(errno));
  auto give_up = [&](int err, const char* doing) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::string("cannot ") + doing + " " + shown + ": " + std::strerror(err));
  };

  BufferedFileOutput out(fd);
  const uint32_t block_align = count * bytes_per_sample;
  out.tag("RIFF");
  out.u32(static_cast<uint32_t>(header - 8 + data + pad));
  out.tag("WAVE");
  out.tag("fmt ");
  if (!extensible) {
    out.u32(16);
    out.u16(1);
    out.u16(count);
    out.u32(rate);
    out.u32(static_cast<uint32_t>(static_cast<uint64_t>(rate) * block_align));
    out.u16(static_cast<uint16_t>(block_align));
    out.u16(bits);
  } else {
    out.u32(40);
    out.u16(0xFFFE);
    out.u16(count);
    out.u32(rate);
    out.u32(static_cast<uint32_t>(static_cast<uint64_t>(rate) * block_align));
    out.u16(static_cast<uint16_t>(block_align));
    out.u16(static_cast<uint16_t>((bits + 7) / 8 * 8));
    out.u16(22);
    out.u16(bits);
    const unsigned mask_bits = std::min<unsigned>(count, 18);
    out.u32(static_cast<uint32_t>((uint64_t{1} << mask_bits) - 1));
    const uint8_t guid[16] = {static_cast<uint8_t>(bits == 32 ? 3 : 1), 0, 0, 0, 0, 0, 0x10, 0,
                              0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.put(guid, sizeof guid);
  }
  out.tag("data");
  out.u32(static_cast<uint32_t>(data));

  const float scale = static_cast<float>((1u << (bits - 1)) - 1u);
  const size_t kFramesPerStep = std::max<size_t>(1, (size_t{1} << 18) / block_align);
  for (size_t f0 = 0; f0 < frames && out.error() == 0; f0 += kFramesPerStep) {
    const size_t f1 = std::min(frames, f0 + kFramesPerStep);
    uint8_t* p = out.reserve((f1 - f0) * block_align);
    if (!p) break;
    for (size_t f = f0; f < f1; ++f) {
      for (uint16_t c = 0; c < count; ++c) {
        const float x = channels[c][f];
        switch (bits) {
          case 8:
            *p++ = static_cast<uint8_t>(encode_integer(x, 8, scale) + 128);
            break;
          case 16: {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(encode_integer(x, 16, scale)));
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            break;
          }
          case 24: {
            const auto v = static_cast<uint32_t>(encode_integer(x, 24, scale));
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v >> 16);
            break;
          }
          default: {
            const uint32_t v = std::bit_cast<uint32_t>(x);
            *p++ = static_cast<uint8_t>(v);
            *p++ = static_cast<uint8_t>(v >> 8);
            *p++ = static_cast<uint8_t>(v >> 16);
            *p++ = static_cast<uint8_t>(v >> 24);
            break;
          }
        }
      }
    }
  }
  if (pad) {
    const uint8_t zero = 0;
    out.put(&zero, 1);
  }
  if (!out.flush()) return give_up(out.error(), "write");
  if (::fsync(fd) != 0) return give_up(errno, "write");
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + shown + ": " + std::strerror(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + shown + ": " + std::strerror(err));
  }
  sync_folder(temp.parent_path());
  return {};
}

Status write_wav_file(const std::filesystem::path& path,
                      const std::vector<std::vector<float>>& channels, double sample_rate,
                      uint16_t bits) {
  std::vector<std::span<const float>> views;
  views.reserve(channels.size());
  for (const auto& ch : channels) views.emplace_back(ch.data(), ch.size());
  return write_wav_file(path, std::span<const std::span<const float>>(views), sample_rate, bits);
}

}  // namespace vornell
