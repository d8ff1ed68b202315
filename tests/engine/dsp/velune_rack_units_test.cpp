// The comp and reverb units of the synth's effect rack: the squash's splits
// and band gains against their closed forms, the compressor and reverb they
// drive, and the dry/wet mixes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "alloc_counter.h"
#include "engine/dsp/velune/rack_units.h"

namespace vornell {
namespace {

double magnitude(const BiquadCoeffs& c, double f, double rate) {
  const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
  const std::complex<double> num = double(c.b0) + double(c.b1) * z + double(c.b2) * z * z;
  const std::complex<double> den = 1.0 + double(c.a1) * z + double(c.a2) * z * z;
  return std::abs(num / den);
}

std::vector<float> sine(double hz, double rate, size_t n, double level) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = float(level * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  return x;
}

double rms(const std::vector<float>& x, size_t from) {
  double e = 0;
  for (size_t i = from; i < x.size(); ++i) e += double(x[i]) * x[i];
  return std::sqrt(e / double(x.size() - from));
}

TEST(SquashCore, SplitsSitAtTheirFrequencies) {
  struct Case { float rate; float lo, hi; };
  for (const Case& c : std::vector<Case>{{48000, 120, 2500}, {44100, 120, 2500}, {4000, 120, 1960}}) {
    SquashCore core;
    core.prepare(c.rate);
    EXPECT_EQ(core.low_split(), c.lo);
    EXPECT_FLOAT_EQ(core.high_split(), c.hi);
    // Butterworth sections: -3 dB at the split, low-pass flat at DC,
    // high-pass flat at Nyquist.
    for (int s = 0; s < 2; ++s) {
      const double f = s == 0 ? c.lo : c.hi;
      EXPECT_NEAR(magnitude(core.lowpass(s), f, c.rate), std::sqrt(0.5), 2e-3) << c.rate << " " << s;
      EXPECT_NEAR(magnitude(core.highpass(s), f, c.rate), std::sqrt(0.5), 2e-3) << c.rate << " " << s;
      // (single-precision coefficients of a low split at a low rate)
      EXPECT_NEAR(magnitude(core.lowpass(s), 0, c.rate), 1.0, 5e-4);
      EXPECT_NEAR(magnitude(core.highpass(s), c.rate / 2, c.rate), 1.0, 5e-4);
    }
  }
}

TEST(SquashCore, AmountZeroSplitsAndSumsFlat) {
  for (double hz : {30.0, 120.0, 500.0, 2500.0, 6000.0, 15000.0}) {
    SquashCore core;
    core.prepare(48000);
    const size_t n = 48000;
    std::vector<float> l = sine(hz, 48000, n, 0.5), r = l;
    const std::vector<float> in = l;
    core.process(0.0f, 10, 120, 1.0f, 1.0f, l, r);
    const double db = 20 * std::log10(rms(l, 12000) / rms(in, 12000));
    EXPECT_NEAR(db, 0.0, 0.1) << hz;
  }
}

TEST(SquashCore, SteadyBandsGetTheirGain) {
  // A constant lives wholly in the low band, so its level is exact.
  struct Case { float level_db; float gain_db; };
  const std::vector<Case> cases = {{-34, 0}, {-16, 0}, {-60, 15.6f}, {-64, 14.4f}, {-70, 9}, {-10, -4.5f}, {-85, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(SquashCore::band_gain_db(1.0f, c.level_db), c.gain_db, 1e-4) << c.level_db;
    SquashCore core;
    core.prepare(48000);
    const float x = std::pow(10.0f, c.level_db / 20.0f);
    std::vector<float> l(96000, x), r(96000, x);
    core.process(1.0f, 10, 120, 1.0f, 1.0f, l, r);
    EXPECT_NEAR(20 * std::log10(l.back() / x), c.gain_db, 0.02) << c.level_db;
  }
  EXPECT_FLOAT_EQ(SquashCore::band_gain_db(0.5f, -60), 7.8f);
}

const std::vector<float> kComp = {0.0f, 0.7f, -24.0f, 4.0f, 5.0f, 80.0f, 3.0f, 1.0f};

TEST(CompUnit, UpdatesReachTheCompressorOnlyWhenChanged) {
  CompUnit unit;
  unit.prepare(48000);
  unit.update(kComp);
  unit.update(kComp);
  EXPECT_EQ(unit.settings_applied(), 1u);
  std::vector<float> other = kComp;
  other[1] = 0.1f;  // depth and mode are not compressor settings
  other[7] = 0.3f;
  unit.update(other);
  EXPECT_EQ(unit.settings_applied(), 1u);
  other[3] = 8.0f;
  unit.update(other);
  EXPECT_EQ(unit.settings_applied(), 2u);
  // After prepare the same values are applied again.
  unit.prepare(48000);
  unit.update(other);
  EXPECT_EQ(unit.settings_applied(), 3u);
}

TEST(CompUnit, ModeAndMix) {
  const size_t n = 4800;
  const std::vector<float> in = sine(200, 48000, n, 0.8);
  ProcessContext ctx;
  auto run = [&](std::vector<float> p) {
    CompUnit unit;
    unit.prepare(48000);
    unit.update(p);
    std::vector<float> l = in, r = in;
    for (size_t at = 0; at < n; at += 64)
      unit.process(p, std::span<float>(l).subspan(at, 64), std::span<float>(r).subspan(at, 64), ctx);
    return l;
  };
  // Single-band below 0.5: the compressor, fully wet.
  std::vector<float> p = kComp;
  p[0] = 0.49f;
  std::vector<float> single = run(p);
  Compressor comp;
  comp.prepare(48000, 64);
  comp.set_params({{"threshold_db", -24}, {"ratio", 4}, {"attack_ms", 5}, {"release_ms", 80}, {"makeup_db", 3},
                   {"knee_db", 6}, {"mix", 1}});
  std::vector<float> l = in, r = in;
  for (size_t at = 0; at < n; at += 64)
    comp.process(std::span<float>(l).subspan(at, 64), std::span<float>(r).subspan(at, 64), ctx);
  // dry + (wet - dry) x 1: the compressor's output to within rounding.
  for (size_t i = 0; i < n; ++i) ASSERT_FLOAT_EQ(single[i], l[i]) << i;
  EXPECT_NE(single, in);
  // Three-band from 0.5: the squash core.
  p[0] = 0.5f;
  std::vector<float> three = run(p);
  SquashCore core;
  core.prepare(48000);
  l = in;
  r = in;
  core.process(0.7f, 5, 80, std::pow(10.0f, 3.0f / 20.0f), 1.0f, l, r);
  for (size_t i = 0; i < n; ++i) ASSERT_FLOAT_EQ(three[i], l[i]) << i;
  // Mix 0 in single-band mode: the input, bit for bit.
  p[0] = 0.0f;
  p[7] = 0.0f;
  std::vector<float> dry = run(p);
  EXPECT_EQ(std::memcmp(dry.data(), in.data(), n * sizeof(float)), 0);
}

TEST(ReverbUnit, MixZeroIsDryAndOneIsTheReverbAlone) {
  const size_t n = 4800;
  std::vector<float> in(n, 0.0f);
  in[0] = 1.0f;
  for (size_t i = 1; i < n; ++i) in[i] = 0.25f * float(std::sin(double(i) * 0.01));
  ProcessContext ctx;
  const std::vector<float> params = {0.7f, 0.3f, 12.0f, 150.0f, 0.8f, 0.0f};
  auto run = [&](float mix) {
    ReverbUnit unit;
    unit.prepare(48000);
    std::vector<float> p = params;
    p[5] = mix;
    unit.update(p);
    std::vector<float> l = in, r = in;
    for (size_t at = 0; at < n; at += 64)
      unit.process(p, std::span<float>(l).subspan(at, 64), std::span<float>(r).subspan(at, 64), ctx);
    return l;
  };
  const std::vector<float> dry = run(0.0f);
  EXPECT_EQ(std::memcmp(dry.data(), in.data(), n * sizeof(float)), 0);
  const std::vector<float> wet = run(1.0f);
  ClassicReverbUnit reverb;
  reverb.prepare(48000);
  reverb.set_params({{"size", 0.7}, {"damping", 0.3}, {"predelay_ms", 12}, {"low_cut", 150}, {"width", 0.8}, {"mix", 1}});
  std::vector<float> l = in, r = in;
  for (size_t at = 0; at < n; at += 64)
    reverb.process(std::span<float>(l).subspan(at, 64), std::span<float>(r).subspan(at, 64));
  EXPECT_EQ(wet, l);
  EXPECT_NE(wet, in);
}

TEST(RackUnits, ChangedSettingsAndBlocksAllocateNothing) {
  CompUnit comp;
  ReverbUnit reverb;
  comp.prepare(48000);
  reverb.prepare(48000);
  std::vector<float> cp = kComp, rp = {0.5f, 0.5f, 10.0f, 100.0f, 1.0f, 0.5f};
  comp.update(cp);
  reverb.update(rp);
  std::vector<float> l(256, 0.1f), r(256, -0.1f);
  ProcessContext ctx;
  test_alloc::reset();
  {
    test_alloc::Scope counting;
    for (int i = 0; i < 50; ++i) {
      cp[2] = -20.0f - float(i % 5);
      cp[0] = (i % 2) ? 0.0f : 1.0f;
      rp[0] = 0.3f + 0.01f * float(i);
      comp.update(cp);
      reverb.update(rp);
      comp.process(cp, l, r, ctx);
      reverb.process(rp, l, r, ctx);
    }
  }
  EXPECT_EQ(test_alloc::allocations.load() + test_alloc::frees.load(), 0u);
}

}  // namespace
}  // namespace vornell
