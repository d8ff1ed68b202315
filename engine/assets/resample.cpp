#include "engine/assets/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <string>

#include "engine/assets/resample_detail.h"
#include "engine/core/log.h"

namespace vornell {
namespace {

constexpr int kTaps = 128;           // sinc length in input frames
constexpr int kHalf = kTaps / 2;     // taps on each side of the position
constexpr int kSubPositions = 128;   // sinc table resolution between input frames
constexpr size_t kChunk = 4096;      // input frames fed per step
constexpr size_t kHistory = kTaps;   // input frames kept from the previous chunk
constexpr double kCutoff = 0.95;     // of the lower Nyquist frequency
constexpr int64_t kMaxPhases = 4096; // largest polyphase table (2 MiB of kernels)
constexpr double kMinRatio = 1.0 / 256.0;
constexpr double kMaxRatio = 256.0;

double blackman_harris(double x) {  // x in [0, 1]
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double w = 2.0 * M_PI * x;
  return a0 - a1 * std::cos(w) + a2 * std::cos(2.0 * w) - a3 * std::cos(3.0 * w);
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = M_PI * x;
  return std::sin(px) / px;
}

// Rows k = 0..kSubPositions of kTaps coefficients. Row k serves an output at
// fractional input position frac = k / kSubPositions: tap p multiplies input
// frame floor(t) - (kHalf - 1) + p, whose distance from the position is
// tau = frac + kHalf - 1 - p. Each row is normalised to unit gain at DC.
std::vector<float> make_sinc_table(double cutoff) {
  std::vector<float> table(static_cast<size_t>(kSubPositions + 1) * kTaps);
  std::vector<double> row(kTaps);
  for (int k = 0; k <= kSubPositions; ++k) {
    const double frac = static_cast<double>(k) / kSubPositions;
    double sum = 0.0;
    for (int p = 0; p < kTaps; ++p) {
      const double tau = frac + (kHalf - 1) - p;
      const double x = (tau + kHalf) / kTaps;  // window position, 0..1
      const double w = (x <= 0.0 || x >= 1.0) ? 0.0 : blackman_harris(x);
      row[p] = w * w * cutoff * sinc(cutoff * tau);
      sum += row[p];
    }
    for (int p = 0; p < kTaps; ++p) {
      table[static_cast<size_t>(k) * kTaps + p] = static_cast<float>(row[p] / sum);
    }
  }
  return table;
}

// The kernel for a fractional position, interpolated linearly between the two
// neighbouring sub-positions of the table.
#define VORNELL_INLINE inline __attribute__((always_inline))

VORNELL_INLINE void interpolate_kernel(const float* table, double frac, float* out) {
  const double sub = frac * kSubPositions;
  int k = static_cast<int>(sub);
  if (k >= kSubPositions) k = kSubPositions - 1;
  const float a = static_cast<float>(sub - k);
  const float* r0 = table + static_cast<size_t>(k) * kTaps;
  const float* r1 = r0 + kTaps;
  for (int p = 0; p < kTaps; ++p) out[p] = r0[p] + a * (r1[p] - r0[p]);
}

typedef float v8 __attribute__((vector_size(32)));

VORNELL_INLINE v8 load8(const float* p) {
  v8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

typedef float v4 __attribute__((vector_size(16)));

VORNELL_INLINE v4 fold(v8 v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// Lanes added as (l0 + l2) + (l1 + l3) of the folded halves, one value or
// two at once; both give the same sums.
VORNELL_INLINE float hsum(v8 v) {
  const v4 l = fold(v);
  return (l[0] + l[2]) + (l[1] + l[3]);
}

VORNELL_INLINE void hsum2(v8 x, v8 y, float& sx, float& sy) {
  const v4 a = fold(x), b = fold(y);
  const v4 pairs = __builtin_shufflevector(a, b, 0, 1, 4, 5) + __builtin_shufflevector(a, b, 2, 3, 6, 7);
  const v4 sums = __builtin_shufflevector(pairs, pairs, 0, 2, 0, 2) + __builtin_shufflevector(pairs, pairs, 1, 3, 1, 3);
  sx = sums[0];
  sy = sums[1];
}

// Four partial sums per channel keep the multiply-adds independent. Both forms
// add in the same order, so a channel's result does not depend on whether it
// was paired with another.
VORNELL_INLINE float dot1(const float* k, const float* x) {
  v8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
  for (int p = 0; p < kTaps; p += 32) {
    a0 += load8(k + p) * load8(x + p);
    a1 += load8(k + p + 8) * load8(x + p + 8);
    a2 += load8(k + p + 16) * load8(x + p + 16);
    a3 += load8(k + p + 24) * load8(x + p + 24);
  }
  return hsum((a0 + a1) + (a2 + a3));
}

VORNELL_INLINE void dot2(const float* k, const float* x, const float* y, float& sx, float& sy) {
  v8 x0 = {}, x1 = {}, x2 = {}, x3 = {};
  v8 y0 = {}, y1 = {}, y2 = {}, y3 = {};
  for (int p = 0; p < kTaps; p += 32) {
    const v8 k0 = load8(k + p), k1 = load8(k + p + 8), k2 = load8(k + p + 16), k3 = load8(k + p + 24);
    x0 += k0 * load8(x + p);
    x1 += k1 * load8(x + p + 8);
    x2 += k2 * load8(x + p + 16);
    x3 += k3 * load8(x + p + 24);
    y0 += k0 * load8(y + p);
    y1 += k1 * load8(y + p + 8);
    y2 += k2 * load8(y + p + 16);
    y3 += k3 * load8(y + p + 24);
  }
  hsum2((x0 + x1) + (x2 + x3), (y0 + y1) + (y2 + y3), sx, sy);
}

// How an output frame's input position is found: exactly, with a table of
// one kernel per phase, when the ratio is a small fraction L / M; otherwise in
// floating point with the kernel interpolated per output frame.
struct Plan {
  bool polyphase = false;
  int64_t up = 1;    // L: output frames per M input frames
  int64_t down = 1;  // M
  double step = 1.0; // input frames per output frame (general path)
  std::vector<float> table;   // sub-position rows
  std::vector<float> phases;  // L kernels (polyphase path)
};

struct ChunkState {
  size_t channel_count = 0;
  std::vector<float*> buffers;  // per channel: kHistory + kChunk input frames
  std::vector<float*> outputs;  // per channel: E frames
  int64_t buffer_start = 0;     // input frame index of buffers[c][0]
  uint64_t next = 0;            // next output frame (after the delay) to make
  uint64_t delay = 0;           // D
  uint64_t length = 0;          // E
};

// Writes output frame `index` of every channel from the input at `offset`.
VORNELL_INLINE void emit(ChunkState& s, const float* kernel, size_t offset, uint64_t index) {
  const size_t channels = s.channel_count;
  size_t c = 0;
  for (; c + 1 < channels; c += 2) {
    dot2(kernel, s.buffers[c] + offset, s.buffers[c + 1] + offset, s.outputs[c][index],
         s.outputs[c + 1][index]);
  }
  if (c < channels) s.outputs[c][index] = dot1(kernel, s.buffers[c] + offset);
}

VORNELL_INLINE int64_t floor_div(int64_t a, int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Makes every output frame whose taps lie inside the buffered input.
// Compiled twice; the loader picks the AVX2/FMA build (x86-64-v3) where the
// CPU has it.
// (Not under ThreadSanitizer: its runtime is not up yet when the loader runs
// the clone resolver, and the program would crash before main.)
#if !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void convert_chunk(const Plan& plan, ChunkState& s) {
  const int64_t last_input = s.buffer_start + static_cast<int64_t>(kHistory + kChunk) - 1;
  const uint64_t j_begin = s.next + s.delay;  // frames of the converter's own output stream
  if (plan.polyphase) {
    // Output j sits at (j * M - 64 * L) / L input frames; all its taps are
    // buffered while j * M < (last_input + 1) * L.
    const int64_t up = plan.up, down = plan.down;
    const int64_t limit = (last_input + 1) * up;
    const uint64_t j_end =
        std::min<uint64_t>(static_cast<uint64_t>((limit + down - 1) / down), s.delay + s.length);
    if (j_end <= j_begin) return;
    // Phase by phase: frames L apart share one kernel, which then stays in
    // the cache instead of being fetched anew for every frame.
    const uint64_t groups = std::min<uint64_t>(static_cast<uint64_t>(up), j_end - j_begin);
    for (uint64_t r = 0; r < groups; ++r) {
      const uint64_t j0 = j_begin + r;
      const int64_t num = static_cast<int64_t>(j0) * down - int64_t{kHalf} * up;
      int64_t i0 = floor_div(num, up);
      const float* kernel = plan.phases.data() + static_cast<size_t>(num - i0 * up) * kTaps;
      for (uint64_t j = j0; j < j_end; j += static_cast<uint64_t>(up), i0 += down) {
        emit(s, kernel, static_cast<size_t>(i0 - (kHalf - 1) - s.buffer_start), j - s.delay);
      }
    }
    s.next = j_end - s.delay;
    return;
  }
  alignas(32) float kernel[kTaps];
  for (uint64_t j = j_begin; s.next < s.length; ++j) {
    const double t = static_cast<double>(j) * plan.step - kHalf;
    const double fl = std::floor(t);
    const int64_t i0 = static_cast<int64_t>(fl);
    if (i0 + kHalf > last_input) break;  // needs input of the next chunk
    interpolate_kernel(plan.table.data(), t - fl, kernel);
    emit(s, kernel, static_cast<size_t>(i0 - (kHalf - 1) - s.buffer_start), s.next);
    ++s.next;
  }
}

bool whole(double x) { return x == std::floor(x) && x > 0.0 && x < 2147483648.0; }

}  // namespace

size_t resample_output_delay(double ratio) {
  return static_cast<size_t>(std::floor(kTaps * ratio / 2.0));
}

namespace {

// The output length of a conversion of n frames, or nothing where the input
// passes unchanged (rates within half a hertz, settings the converter refuses).
std::optional<uint64_t> converted_length(size_t n, double in_rate, double out_rate) {
  if (std::fabs(in_rate - out_rate) < 0.5) return std::nullopt;
  const double ratio = out_rate / in_rate;
  if (!std::isfinite(in_rate) || !std::isfinite(out_rate) || !(in_rate > 0.0) ||
      !(out_rate > 0.0) || !(ratio >= kMinRatio) || !(ratio <= kMaxRatio)) {
    return std::nullopt;  // the converter refuses these settings
  }
  const double expected = std::round(static_cast<double>(n) * ratio);
  if (!(expected < 9.0e18)) return std::nullopt;
  return expected > 0.0 ? static_cast<uint64_t>(expected) : 0;
}

}  // namespace

size_t resampled_length(size_t frames, double in_rate, double out_rate) {
  std::optional<uint64_t> length = converted_length(frames, in_rate, out_rate);
  if (!length) return frames;
  return *length > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                      : static_cast<size_t>(*length);
}

std::optional<std::vector<std::vector<float>>> detail::convert_channels(
    const std::vector<std::vector<float>>& channels, double in_rate, double out_rate) {
  if (channels.empty()) return std::nullopt;  // nothing to convert, nothing to crash on
  const std::optional<uint64_t> converted = converted_length(channels.front().size(), in_rate, out_rate);
  if (!converted) return std::nullopt;
  const double ratio = out_rate / in_rate;
  const uint64_t length = *converted;
  const uint64_t delay = resample_output_delay(ratio);

  Plan plan;
  plan.step = in_rate / out_rate;
  plan.table = make_sinc_table(ratio >= 1.0 ? kCutoff : kCutoff * ratio);
  if (whole(in_rate) && whole(out_rate)) {
    const int64_t a = static_cast<int64_t>(out_rate);
    const int64_t b = static_cast<int64_t>(in_rate);
    const int64_t g = std::gcd(a, b);
    const int64_t up = a / g, down = b / g;
    // Keep j * down inside 63 bits for every output frame.
    const bool fits = static_cast<double>(length + delay + 1) * static_cast<double>(down) < 4.0e18;
    if (up <= kMaxPhases && fits) {
      plan.polyphase = true;
      plan.up = up;
      plan.down = down;
      plan.phases.resize(static_cast<size_t>(up) * kTaps);
      for (int64_t ph = 0; ph < up; ++ph) {
        interpolate_kernel(plan.table.data(), static_cast<double>(ph) / static_cast<double>(up),
                           plan.phases.data() + static_cast<size_t>(ph) * kTaps);
      }
    }
  }

  const size_t count = channels.size();
  std::vector<std::vector<float>> out(count);
  std::vector<std::vector<float>> buffers(count, std::vector<float>(kHistory + kChunk, 0.0f));
  ChunkState s;
  s.channel_count = count;
  s.delay = delay;
  s.length = length;
  for (size_t c = 0; c < count; ++c) {
    out[c].resize(length);
    s.buffers.push_back(buffers[c].data());
    s.outputs.push_back(out[c].data());
  }

  // Input before the first frame and after each channel's end is silence;
  // the chunks past the end flush the converter's tail.
  size_t read = 0;
  s.buffer_start = -static_cast<int64_t>(kHistory);
  while (s.next < s.length) {
    for (size_t c = 0; c < count; ++c) {
      float* chunk = buffers[c].data() + kHistory;
      const std::vector<float>& src = channels[c];
      const size_t have = read < src.size() ? std::min(kChunk, src.size() - read) : 0;
      if (have) std::memcpy(chunk, src.data() + read, have * sizeof(float));
      std::fill(chunk + have, chunk + kChunk, 0.0f);
    }
    read += kChunk;
    convert_chunk(plan, s);
    for (size_t c = 0; c < count; ++c) {
      float* b = buffers[c].data();
      std::memmove(b, b + kChunk, kHistory * sizeof(float));
    }
    s.buffer_start += static_cast<int64_t>(kChunk);
  }
  return out;
}

std::vector<std::vector<float>> resample_channels(std::vector<std::vector<float>> channels,
                                                  double in_rate, double out_rate) {
  const size_t n = channels.empty() ? 0 : channels.front().size();
  try {
    auto out = detail::convert_channels(channels, in_rate, out_rate);
    if (!out) return channels;
    return std::move(*out);
  } catch (const std::bad_alloc&) {
    log_line("sample-rate conversion of " + std::to_string(n) + " frames from " +
             std::to_string(in_rate) + " to " + std::to_string(out_rate) +
             " Hz needs more memory than is free; audio left at its own rate");
    return channels;
  }
}

}  // namespace vornell
