#pragma once
// Hann-windowed magnitude frames and spectral-flux onset detection of a mono
// signal. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vornell {

struct SpectralFrames {
  std::vector<std::vector<float>> frames;  // fft_size / 2 + 1 magnitudes each
  std::size_t fft_size = 0;
  std::size_t hop = 0;
};

// Periodic Hann window of n values in single precision (w[0] = 0).
std::vector<float> periodic_hann(std::size_t n);

// Frame k starts at sample k·hop; only whole frames are analysed. Magnitudes
// of the unnormalised transform. fft_size and hop must be at least 1.
SpectralFrames stft_magnitudes(std::span<const float> samples, std::size_t fft_size, std::size_t hop);

// Onset sample indices in time order. sensitivity 1 is normal, larger finds
// more; below 0.1 (or NaN) counts as 0.1.
std::vector<std::uint64_t> detect_onsets(std::span<const float> samples, float sample_rate, float sensitivity);

// Converts a float to an unsigned count by truncation; negative and NaN give 0.
std::uint64_t to_count(float v);

}  // namespace vornell
