#pragma once
// The compact sample store of instruments that play many short samples:
// 16-bit samples, planar by channel, with one float scale per block of 256
// frames and channel, about half the memory of float audio.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vornell {

struct Pcm {
  static constexpr size_t kBlockFrames = 256;

  std::vector<std::vector<int16_t>> data;  // per kept channel, `frames` samples
  std::vector<std::vector<float>> scales;  // per kept channel, block peak / 32767
  size_t frames = 0;
  uint32_t channels = 0;  // channels kept
  float sample_rate = 0.0f;

  // Stores the channels at `rate`. When there are two or more channels and
  // the first two agree within 1e-7 over the shorter length, only the first
  // is kept. Never fails; no channels give an empty store.
  static Pcm from_channels(const std::vector<std::vector<float>>& channels, float rate);

  // The stored sample as a float (0 outside the store).
  float sample(uint32_t channel, size_t frame) const {
    if (channel >= channels || frame >= frames) return 0.0f;
    return static_cast<float>(data[channel][frame]) * scales[channel][frame / kBlockFrames];
  }
};

using SharedPcm = std::shared_ptr<const Pcm>;

}  // namespace vornell
