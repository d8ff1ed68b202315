#pragma once
// Audio-thread primitives of delay compensation: a stereo ring that keeps the
// newest frames of a signal, a tap that reads it a number of samples back and
// crossfades when that number changes, a ring with its own tap, and a declick
// that ramps out the jump when a track's content changes.
//
// Each of these lives in a shared object with its own lock (see
// compensation.h). Only `DelayLine::make`/`grow` allocate, and they run while
// a graph is built, never on the audio thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vornell {

inline constexpr std::uint64_t MAX_LATENCY_SAMPLES = 524288;
inline constexpr std::uint64_t TAP_FADE_SAMPLES = 256;
inline constexpr std::uint64_t DECLICK_SAMPLES = 256;

// Ring length for a line that must hold a delay of `delay` samples: a power of
// two with 1024 frames of headroom for the largest block, at least 4096.
std::size_t delay_line_capacity(std::uint64_t delay);

class DelayLine {
 public:
  DelayLine();  // an empty line of the minimum capacity
  static DelayLine make(std::uint64_t delay);

  // Keeps every stored frame at its distance from `pos`. Returns the line to
  // put in place of this one, or nothing when this one is big enough; the
  // caller allocates outside any lock and swaps under it.
  bool needs_growth(std::uint64_t delay) const;
  DelayLine grown(std::uint64_t delay) const;
  // Copies this line's frames into a longer one so that every frame keeps
  // its distance from `pos`; allocates nothing (the caller made `dest`).
  void copy_history_into(DelayLine& dest) const;

  void write(const float* left, const float* right, std::size_t n);
  void clear();

  std::size_t len() const { return left_.size(); }
  std::uint64_t pos() const { return pos_; }
  const float* left() const { return left_.data(); }
  const float* right() const { return right_.data(); }
  // The frame `back` frames behind the newest written one (back 0 = newest).
  float left_at_back(std::uint64_t back) const;
  float right_at_back(std::uint64_t back) const;

  std::vector<float> left_, right_;
  std::uint64_t pos_ = 0;
  std::size_t mask_ = 0;
};

struct TapState {
  std::uint64_t delay = 0;
  std::uint64_t old_delay = 0;
  std::uint64_t fade = 0;
  bool started = false;

  // Both read the block of n frames that was just written to `line`.
  void read(const DelayLine& line, std::uint64_t wanted, bool jump, std::size_t n, float* out_left,
            float* out_right);
  void mix_into(const DelayLine& line, std::uint64_t wanted, bool jump, std::size_t n, float gain,
                float* dest_left, float* dest_right);
  void reset() { *this = TapState{}; }
};

struct TapDelay {
  DelayLine line;
  TapState tap;
  std::uint64_t fade_count = 0;
  std::uint64_t dry_delay = 0;
  bool active = false;
};

struct Declick {
  std::uint64_t signature = 0;
  float last_left = 0.0f;
  float last_right = 0.0f;
  float offset_left = 0.0f;
  float offset_right = 0.0f;
  std::uint64_t count = 0;

  void apply(std::uint64_t block_signature, bool reset, float* left, float* right, std::size_t n);
};

}  // namespace vornell
