#pragma once
// Pieces the audio file writers share: a buffered writer to a file
// descriptor with little-endian helpers, and the per-thread generator of
// dither noise.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vornell {

// wyrand, seeded from the clock and the thread on first use.
struct DitherRandom {
  uint64_t state = 0;
  bool seeded = false;

  uint64_t next() {
    if (!seeded) seed();
    state += 0xa0761d6478bd642full;
    const __uint128_t t = static_cast<__uint128_t>(state) * (state ^ 0xe7037ed1a0b428dbull);
    return static_cast<uint64_t>(t >> 64) ^ static_cast<uint64_t>(t);
  }
  // Uniform in [0, 1) in single precision.
  float uniform() {
    for (;;) {
      const float u = static_cast<float>(static_cast<double>(next() >> 1) * 0x1p-63);
      if (u < 1.0f) return u;
    }
  }
  // Uniform in [0, 1) in double precision (53 random bits).
  double uniform_double() { return static_cast<double>(next() >> 11) * 0x1p-53; }

 private:
  void seed() {
    const uint64_t clock =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const uint64_t self = std::hash<std::thread::id>{}(std::this_thread::get_id());
    state = clock ^ (self * 0x9e3779b97f4a7c15ull);
    seeded = true;
  }
};

// Each thread draws its dither from its own generator.
inline DitherRandom& thread_dither_random() {
  thread_local DitherRandom random;
  return random;
}

// Bytes gathered in a 1 MiB buffer and written to a file descriptor. The
// first write error is kept; later writes do nothing.
class BufferedFileOutput {
 public:
  explicit BufferedFileOutput(int fd) : fd_(fd) { buffer_.reserve(kSize); }

  void put(const void* bytes, size_t n) {
    if (buffer_.size() + n > kSize && !flush()) return;
    if (n > kSize) {
      write_all(static_cast<const uint8_t*>(bytes), n);
      return;
    }
    const auto* b = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), b, b + n);
  }
  void u16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(b, 2);
  }
  void u32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    put(b, 4);
  }
  void tag(const char* four) { put(four, 4); }

  // Room for n more bytes (at most 1 MiB) written straight into the buffer.
  uint8_t* reserve(size_t n) {
    if (buffer_.size() + n > kSize && !flush()) return nullptr;
    const size_t at = buffer_.size();
    buffer_.resize(at + n);
    return buffer_.data() + at;
  }

  bool flush() {
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  void write_all(const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n && error_ == 0) {
      const ssize_t w = ::write(fd_, p + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
      } else {
        done += static_cast<size_t>(w);
      }
    }
  }

  static constexpr size_t kSize = 1 << 20;
  int fd_;
  int error_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace vornell
