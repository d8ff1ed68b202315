#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/io/callbacks.h"

namespace vornell {
namespace {

std::vector<float> drain(RingReader<float>& r) {
  std::vector<float> out;
  float v;
  while (r.pop(v)) out.push_back(v);
  return out;
}

// 44100 Hz into 48000 Hz: nothing for the first device frame, then one or
// two output frames per device frame, 48000 in all for a second of input
// (give or take the frame still being interpolated), each a straight-line
// interpolation of a linear input.
TEST(InputResampler, UpsamplesLinearlyAtTheRatio) {
  struct Case { double in_rate; double out_rate; };
  for (auto c : std::vector<Case>{{44100, 48000}, {96000, 48000}, {48000, 48000}, {22050, 44100}}) {
    auto ring = SampleRing<float>::make(200000);
    const double step = c.in_rate / c.out_rate;
    InputResampler rs(ring.writer, step, 1);
    std::vector<size_t> pushed;
    const size_t n = static_cast<size_t>(c.in_rate);
    for (size_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(i) * 0.001f;  // a ramp: interpolation is exact-ish
      const size_t before = ring.reader.size();
      push_converted_input(rs, &x, 1, 1);
      pushed.push_back(ring.reader.size() - before);
    }
    EXPECT_EQ(pushed[0], 0u);
    const size_t lo = static_cast<size_t>(std::floor(1.0 / step));
    for (size_t i = 1; i < n; ++i) {
      ASSERT_GE(pushed[i], lo) << "frame " << i;
      ASSERT_LE(pushed[i], lo + 1) << "frame " << i;
    }
    auto out = drain(ring.reader);
    const double expected = (n - 1) / step;
    EXPECT_NEAR(static_cast<double>(out.size()), expected, 1.0) << c.in_rate;
    for (size_t k = 0; k < out.size(); ++k)
      ASSERT_NEAR(out[k], k * step * 0.001, 1e-4) << "output " << k;
  }
}

TEST(InputResampler, FourChannelsPushWholeFrames) {
  auto ring = SampleRing<float>::make(1000);
  InputResampler rs(ring.writer, 0.5, 4);  // every device frame gives two frames
  std::vector<float> frames = {0, 10, 20, 30, 1, 11, 21, 31};
  push_converted_input(rs, frames.data(), frames.size(), 4);
  auto out = drain(ring.reader);
  // First frame primes; second frame pushes t = 0 and t = 0.5.
  std::vector<float> want = {0, 10, 20, 30, 0.5f, 10.5f, 20.5f, 30.5f};
  EXPECT_EQ(out, want);
}

TEST(InputResampler, ShortFramesReadAsZeroAndExtraChannelsAreDropped) {
  auto ring = SampleRing<float>::make(1000);
  InputResampler rs(ring.writer, 1.0, 2);
  // 3 device channels, 2 delivered; the last frame is partial (one sample).
  std::vector<float> samples = {1, 2, 3, 4, 5, 6, 7};
  push_converted_input(rs, samples.data(), samples.size(), 3);
  auto out = drain(ring.reader);
  std::vector<float> want = {1, 2, 4, 5};  // frame 2 at t=0 is frame 1; frame 3 at t=0 is frame 2
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace vornell
