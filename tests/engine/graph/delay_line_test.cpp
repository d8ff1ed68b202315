// Delay lines, taps and declick.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/graph/delay_line.h"

namespace vornell {
namespace {

TEST(DelayLine, CapacityRule) {
  struct Case {
    std::uint64_t delay;
    std::size_t len;
  };
  for (Case c : {Case{0, 4096}, Case{3072, 4096}, Case{3073, 8192}, Case{524288, 1048576},
                 Case{2000000, 1048576}}) {
    EXPECT_EQ(delay_line_capacity(c.delay), c.len) << c.delay;
    EXPECT_EQ(DelayLine::make(c.delay).len(), c.len) << c.delay;
  }
}

// Writes a ramp 0, 1, 2, ... in blocks of n and reads it back through a tap.
struct Ramp {
  DelayLine line = DelayLine::make(0);
  float next = 0.0f;
  void write(std::size_t n) {
    std::vector<float> l(n), r(n);
    for (std::size_t i = 0; i < n; ++i) l[i] = r[i] = next++;
    line.write(l.data(), r.data(), n);
  }
};

TEST(DelayLine, TapAtDelayZeroReturnsTheBlockJustWritten) {
  Ramp ramp;
  TapState tap;
  std::vector<float> l(64), r(64);
  ramp.write(64);
  tap.read(ramp.line, 0, false, 64, l.data(), r.data());
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(l[i], static_cast<float>(i));
  ramp.write(64);
  tap.read(ramp.line, 0, false, 64, l.data(), r.data());
  EXPECT_EQ(l[0], 64.0f);
}

TEST(DelayLine, TapDelayBeyondCapacityReadsAtLenMinusN) {
  Ramp ramp;
  for (int b = 0; b < 100; ++b) ramp.write(64);
  TapState tap;
  std::vector<float> l(64), r(64);
  tap.read(ramp.line, 100000, false, 64, l.data(), r.data());
  EXPECT_EQ(tap.delay, 4096u - 64u);
  // Frame k of the block = the sample written (len - n) earlier.
  EXPECT_EQ(l[0], 6400.0f - 64.0f - (4096.0f - 64.0f));
}

TEST(DelayLine, ChangedDelayCrossfadesOver256Samples) {
  Ramp ramp;
  TapState tap;
  std::vector<float> l(64), r(64);
  for (int b = 0; b < 20; ++b) ramp.write(64);
  tap.read(ramp.line, 100, false, 64, l.data(), r.data());
  EXPECT_EQ(tap.delay, 100u);
  std::vector<float> out;
  // Change to 300; a further change to 50 during the fade waits for it to end.
  for (int b = 0; b < 6; ++b) {
    ramp.write(64);
    tap.read(ramp.line, b < 2 ? 300 : 50, false, 64, l.data(), r.data());
    if (b == 2) {
      EXPECT_EQ(tap.delay, 300u);
    }
    out.insert(out.end(), l.begin(), l.end());
  }
  const float start = 20 * 64;  // first sample of the first faded block
  for (std::size_t k = 0; k < 256; ++k) {
    float c = static_cast<float>(256 - k) / 256.0f;
    float now = start + k;
    float expect = (now - 300) * (1.0f - c) + (now - 100) * c;
    ASSERT_NEAR(out[k], expect, 1e-3) << k;
  }
  // Then the pending change to 50 starts its own fade from 300.
  EXPECT_EQ(tap.delay, 50u);
  EXPECT_EQ(tap.old_delay, 300u);
}

TEST(DelayLine, JumpAndFirstReadTakeTheDelayAtOnce) {
  Ramp ramp;
  TapState tap;
  std::vector<float> l(64), r(64);
  for (int b = 0; b < 20; ++b) ramp.write(64);
  tap.read(ramp.line, 200, false, 64, l.data(), r.data());
  EXPECT_EQ(tap.fade, 0u);
  EXPECT_EQ(l[0], 19 * 64 - 200.0f);
  ramp.write(64);
  tap.read(ramp.line, 400, true, 64, l.data(), r.data());
  EXPECT_EQ(tap.fade, 0u);
  EXPECT_EQ(l[0], 20 * 64 - 400.0f);
}

TEST(DelayLine, MixIntoAddsTimesGain) {
  Ramp ramp;
  TapState tap;
  for (int b = 0; b < 4; ++b) ramp.write(64);
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  tap.mix_into(ramp.line, 10, false, 64, 0.5f, l.data(), r.data());
  EXPECT_FLOAT_EQ(l[0], 1.0f + 0.5f * (192 - 10));
}

TEST(DelayLine, GrowingKeepsEveryFrameAtItsDistance) {
  Ramp ramp;
  for (int b = 0; b < 100; ++b) ramp.write(64);  // wrapped the 4096 ring
  DelayLine big = ramp.line.grown(5000);
  EXPECT_EQ(big.len(), 8192u);
  EXPECT_EQ(big.pos(), ramp.line.pos());
  for (std::uint64_t back : {0u, 1u, 1000u, 4095u}) EXPECT_EQ(big.left_at_back(back), ramp.line.left_at_back(back));
  TapState a, b;
  std::vector<float> la(64), ra(64), lb(64), rb(64);
  a.read(ramp.line, 1000, false, 64, la.data(), ra.data());
  b.read(big, 1000, false, 64, lb.data(), rb.data());
  EXPECT_EQ(la, lb);
  EXPECT_FALSE(ramp.line.needs_growth(3072));
  EXPECT_TRUE(ramp.line.needs_growth(3073));
}

TEST(Declick, FirstSignatureNeverRamps) {
  Declick d;
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  d.apply(7, false, l.data(), r.data(), 64);
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(l[0], 1.0f);
}

TEST(Declick, ChangeRampsOutTheJumpAcrossBlocks) {
  Declick d;
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  d.apply(7, false, l.data(), r.data(), 64);
  std::vector<float> z(64, 0.0f), zr(64, 0.0f);
  d.apply(9, false, z.data(), zr.data(), 64);
  // Weights 256/256 down to 193/256 on a jump of 1.
  EXPECT_FLOAT_EQ(z[0], 1.0f);
  EXPECT_FLOAT_EQ(z[63], 193.0f / 256.0f);
  std::vector<float> z2(64, 0.0f), z2r(64, 0.0f);
  d.apply(9, false, z2.data(), z2r.data(), 64);
  EXPECT_FLOAT_EQ(z2[0], 192.0f / 256.0f);
  EXPECT_EQ(d.count, 128u);
}

TEST(Declick, ResetDropsTheRamp) {
  Declick d;
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  d.apply(7, false, l.data(), r.data(), 64);
  std::vector<float> z(64, 0.0f), zr(64, 0.0f);
  d.apply(9, true, z.data(), zr.data(), 64);
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(d.count, 0u);
}

}  // namespace
}  // namespace vornell
