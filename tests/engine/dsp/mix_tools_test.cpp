#include "engine/dsp/utility/mix_tools.h"

#include <gtest/gtest.h>

#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

TEST(Utility, PolarityTable) {
  struct Case {
    double polarity;
    float left, right;
  };
  const Case cases[] = {{0, 1, 1}, {1, -1, -1}, {2, -1, 1}, {3, 1, -1}, {2.6, 1, -1}, {1.4, -1, -1}};
  for (const Case& c : cases) {
    Utility u;
    u.prepare(48000, 1024);
    u.set_params({{"polarity", c.polarity}});
    auto l = sine(512, 300, 0.5), r = sine(512, 500, 0.4);
    const auto il = l, ir = r;
    run(u, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], il[i] * c.left) << c.polarity;
      ASSERT_EQ(r[i], ir[i] * c.right) << c.polarity;
    }
  }
}

TEST(Utility, DelayInWholeSamples) {
  struct Case {
    float rate;
    double ms;
    std::size_t samples;
  };
  const Case cases[] = {{48000, 1, 48}, {48000, 20, 960}, {44100, 0.5, 22}, {48000, 0, 0}, {48000, 35, 960}};
  for (const Case& c : cases) {
    Utility u;
    u.prepare(c.rate, 1024);
    u.set_params({{"delay_ms", c.ms}});
    EXPECT_EQ(u.delay_samples(), c.samples);
    const auto in = pink_noise(5000, 0.5, 3);
    auto l = in, r = in;
    run(u, l, r, 77);
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], i < c.samples ? 0.0f : in[i - c.samples]);
  }
}

TEST(Utility, MonoOfOppositePolarityCancelsAndGainIsClamped) {
  Utility u;
  u.prepare(48000, 1024);
  u.set_params({{"mono", 1}, {"polarity", 3}});
  auto l = sine(1000, 440, 0.5), r = l;
  run(u, l, r);
  EXPECT_EQ(peak_of(l), 0.0);
  EXPECT_EQ(peak_of(r), 0.0);

  Utility g;
  g.prepare(48000, 1024);
  g.set_params({{"gain_db", 30}});
  std::vector<float> a(10, 0.1f), b(10, 0.1f);
  run(g, a, b);
  EXPECT_NEAR(a[5], 0.1 * std::pow(10.0, 24.0 / 20.0), 1e-6);
}

TEST(StereoImager, WidthOneIsIdentityAndZeroIsMono) {
  StereoImager im;
  im.prepare(48000, 1024);
  im.set_params({});
  auto l = pink_noise(4800, 0.5, 1), r = pink_noise(4800, 0.5, 2);
  const auto il = l, ir = r;
  run(im, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_NEAR(l[i], il[i], 1e-7);
    ASSERT_NEAR(r[i], ir[i], 1e-7);
  }
  StereoImager mono;
  mono.prepare(48000, 1024);
  mono.set_params({{"width", 0}});
  l = il;
  r = ir;
  run(mono, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_NEAR(l[i], (il[i] + ir[i]) * 0.5f, 1e-7);
    ASSERT_EQ(l[i], r[i]);
  }
  EXPECT_GT(mono.shared()->value(0), 0.99f);  // outputs fully correlated
}

TEST(StereoImager, BassMonoRemovesLowSideOnly) {
  StereoImager im;
  im.prepare(48000, 1024);
  im.set_params({{"mono_below", 200}});
  // Opposite-polarity 40 Hz (all side) disappears; 2 kHz side stays.
  auto low_l = sine(48000, 40, 0.5), low_r = low_l;
  for (float& x : low_r) x = -x;
  run(im, low_l, low_r);
  EXPECT_LT(rms_of(std::span<const float>(low_l).subspan(24000)), 0.5 / std::sqrt(2.0) * 0.01);
  im.reset();
  auto hi_l = sine(48000, 2000, 0.5), hi_r = hi_l;
  for (float& x : hi_r) x = -x;
  run(im, hi_l, hi_r);
  EXPECT_NEAR(db(rms_of(std::span<const float>(hi_l).subspan(24000))), db(0.5 / std::sqrt(2.0)), 0.05);
}

TEST(TubeEq, FlatSettingsPassTheSignal) {
  TubeEq eq;
  eq.prepare(48000, 1024);
  eq.set_params({{"low_boost_db", 0}, {"low_atten_db", 0}, {"high_boost_db", 0}, {"high_atten_db", 0}, {"drive", 0}});
  for (double f : {100.0, 1000.0, 10000.0}) {
    eq.reset();
    auto l = sine(24000, f, 0.5), r = l;
    run(eq, l, r);
    EXPECT_NEAR(db(rms_of(std::span<const float>(l).subspan(12000))), db(0.5 / std::sqrt(2.0)), 0.01) << f;
  }
}

TEST(TubeEq, BoostsWhereItsBandsSayAndHarmonicsStayBounded) {
  TubeEq eq;
  eq.prepare(48000, 1024);
  // 12 dB bell at 10 kHz (high_freq 4), nothing else.
  eq.set_params({{"low_boost_db", 0}, {"low_atten_db", 0}, {"high_boost_db", 12}, {"high_bw", 0}, {"drive", 0}});
  auto l = sine(24000, 10000, 0.05), r = l;
  run(eq, l, r);
  EXPECT_NEAR(db(rms_of(std::span<const float>(l).subspan(12000))), db(0.05 / std::sqrt(2.0)) + 12.0, 0.05);

  TubeEq hot;
  hot.prepare(48000, 1024);
  hot.set_params({{"drive", 1}});
  auto a = square(4800, 50, 4.0), b = a;
  run(hot, a, b);
  EXPECT_LE(hot.shared()->value(0), 0.66375f + 1e-6f);
  EXPECT_GT(hot.shared()->value(0), 0.3f);
}

}  // namespace
}  // namespace vornell

#include "engine/dsp/factory.h"

namespace vornell {
namespace {

// What panels read after silence: rest values, not garbage.
TEST(PanelValues, SilenceAndEmptyBlocks) {
  struct Case {
    const char* kind;
    std::size_t cell;
    float expected;
  };
  const Case cases[] = {{"imager", 0, 0.0f},      {"imager", 1, -120.0f},   {"limiter", 2, -120.0f},
                        {"limiter", 4, -180.0f},  {"limiter", 1, -180.0f},  {"multiband", 3, -180.0f},
                        {"deesser", 1, -180.0f},  {"clipper", 0, 0.0f},     {"compressor", 0, 0.0f},
                        {"tubeeq", 1, 0.0f}};
  for (const Case& c : cases) {
    auto d = create_builtin(c.kind);
    d->prepare(48000, 1024);
    d->set_params({});
    std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
    for (int i = 0; i < 5; ++i) d->process(l, r, {});
    std::vector<float> none;
    d->process(none, none, {});  // an empty block still publishes
    EXPECT_NEAR(d->shared()->value(c.cell), c.expected, 1e-3) << c.kind << " " << c.cell;
    EXPECT_LT(peak_of(l), 1e-15) << c.kind;  // the tube EQ feeds 1e-20 against denormals
  }
  EXPECT_EQ(create_builtin("utility")->shared(), nullptr);
  EXPECT_EQ(create_builtin("utility")->latency(), 0u);
  EXPECT_EQ(create_builtin("clipper")->latency(), 48u);
}

}  // namespace
}  // namespace vornell
