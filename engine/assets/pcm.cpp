#include "engine/assets/pcm.h"

#include <algorithm>
#include <cmath>

namespace vornell {

namespace {

bool first_two_equal(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= 1e-7f)) return false;
  }
  return true;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

Pcm Pcm::from_channels(const std::vector<std::vector<float>>& channels, float rate) {
  Pcm pcm;
  pcm.sample_rate = rate;
  if (channels.empty()) return pcm;
  const size_t keep =
      channels.size() >= 2 && first_two_equal(channels[0], channels[1]) ? 1 : channels.size();
  size_t frames = channels[0].size();
  for (size_t c = 1; c < keep; ++c) frames = std::min(frames, channels[c].size());
  pcm.frames = frames;
  pcm.channels = static_cast<uint32_t>(keep);
  const size_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
  pcm.data.resize(keep);
  pcm.scales.resize(keep);
  for (size_t c = 0; c < keep; ++c) {
    const float* src = channels[c].data();
    std::vector<int16_t>& dst = pcm.data[c];
    std::vector<float>& scales = pcm.scales[c];
    dst.resize(frames);
    scales.resize(blocks);
    for (size_t b = 0; b < blocks; ++b) {
      const size_t f0 = b * kBlockFrames;
      const size_t f1 = std::min(frames, f0 + kBlockFrames);
      float peak = 0.0f;
      for (size_t f = f0; f < f1; ++f) peak = std::max(peak, std::fabs(finite_or_zero(src[f])));
      const float scale = peak / 32767.0f;
      scales[b] = scale;
      if (scale <= 0.0f || !std::isfinite(scale)) {
        std::fill(dst.begin() + static_cast<std::ptrdiff_t>(f0),
                  dst.begin() + static_cast<std::ptrdiff_t>(f1), int16_t{0});
        scales[b] = 0.0f;
        continue;
      }
      const float inv = 1.0f / scale;
      for (size_t f = f0; f < f1; ++f) {
        const float v = std::clamp(std::round(finite_or_zero(src[f]) * inv), -32767.0f, 32767.0f);
        dst[f] = static_cast<int16_t>(v);
      }
    }
  }
  return pcm;
}

}  // namespace vornell
