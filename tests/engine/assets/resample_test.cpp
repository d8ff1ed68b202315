#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/assets/resample.h"
#include "test_support.h"

namespace vornell {
namespace {

struct Rates {
  double in;
  double out;
};

// Least-squares fit of a*sin + b*cos + c at a known frequency over
// [from, to); gives the amplitude, the phase and what is left over.
struct SineFit {
  double amplitude = 0.0;
  double phase = 0.0;
  double residual_rms = 0.0;
};

SineFit fit_sine(const std::vector<float>& y, double freq, double rate, size_t from, size_t to) {
  const double w = 2.0 * M_PI * freq / rate;
  double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s = std::sin(w * i), c = std::cos(w * i), v = y[i];
    ss += s * s; sc += s * c; cc += c * c; s1 += s; c1 += c; n += 1;
    ys += v * s; yc += v * c; y1 += v;
  }
  // Solve the 3x3 normal equations by Cramer's rule.
  const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
  const double r[3] = {ys, yc, y1};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  double sol[3];
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = j == k ? r[i] : m[i][j];
    sol[k] = det(t) / d;
  }
  SineFit f;
  f.amplitude = std::hypot(sol[0], sol[1]);
  f.phase = std::atan2(sol[1], sol[0]);
  double e = 0;
  for (size_t i = from; i < to; ++i) {
    const double model = sol[0] * std::sin(w * i) + sol[1] * std::cos(w * i) + sol[2];
    e += (y[i] - model) * (y[i] - model);
  }
  f.residual_rms = std::sqrt(e / n);
  return f;
}

TEST(Resample, OutputLengthAndDelay) {
  struct Case {
    size_t frames;
    double in, out;
    size_t expected;
  };
  const Case cases[] = {
      {44100, 44100, 48000, 48000},  // one second stays one second
      {1, 48000, 44100, 1},          // round(0.91875)
      {0, 44100, 48000, 0},          // an empty channel stays empty
      {4095, 96000, 48000, 2048},    // round(2047.5): halves away from zero
      {10000, 44100, 47999.3, 10884},
      {100000, 8000, 44100, 551250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    auto out = resample_channels({std::vector<float>(c.frames, 0.25f)}, c.in, c.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), c.expected);
  }
  EXPECT_EQ(resample_output_delay(48000.0 / 44100.0), 69u);
  EXPECT_EQ(resample_output_delay(0.5), 32u);
}

TEST(Resample, PassesThroughOrRefusesUnchanged) {
  const std::vector<float> x = test::sine(1000, 48000, 1000);
  const Rates cases[] = {{48000, 48000.4}, {48000, 48000}, {48000, 0}, {48000, -44100},
                         {48000, NAN},     {INFINITY, 48000}};
  for (const Rates& r : cases) {
    SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out));
    auto out = resample_channels({x}, r.in, r.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], x);
  }
  // No channels: nothing to convert and nothing to crash on.
  EXPECT_TRUE(resample_channels({}, 44100, 48000).empty());
}

TEST(Resample, ImpulseLandsAtTheScaledPosition) {
  const Rates cases[] = {{44100, 48000}, {48000, 44100}, {96000, 48000}, {48000, 96000},
                         {22050, 48000}, {44100, 47999.3}, {48000, 8000}};
  for (const Rates& r : cases) {
    for (size_t at : {size_t{0}, size_t{1000}, size_t{4095}, size_t{4097}, size_t{9999}}) {
      SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out) + " at " + std::to_string(at));
      std::vector<float> x(12000, 0.0f);
      x[at] = 1.0f;
      auto out = resample_channels({x}, r.in, r.out);
      const auto& y = out[0];
      const size_t peak = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
      // The converter's own output puts input frame k at (k + 64) * ratio (half
      // the sinc length later); the first D = floor(64 * ratio) frames of it
      // are trimmed off.
      const double ratio = r.out / r.in;
      const double expected = (static_cast<double>(at) + 64.0) * ratio - std::floor(64.0 * ratio);
      EXPECT_NEAR(static_cast<double>(peak), expected, 1.0);
    }
  }
}

TEST(Resample, SineKeepsLevelAndTimingWithLowDistortion) {
  struct Case {
    Rates rates;
    double freq;
    double level_db;  // allowed level change; wider near the cutoff at 0.95 of Nyquist
  };
  const Case cases[] = {{{44100, 48000}, 1000, 0.05},  {{48000, 44100}, 1000, 0.05},
                        {{96000, 48000}, 1000, 0.05},  {{48000, 96000}, 1000, 0.05},
                        {{44100, 47999.3}, 997, 0.05}, {{22050, 48000}, 5000, 0.05},
                        {{44100, 48000}, 15000, 0.1},  {{96000, 48000}, 20000, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rates.in) + " -> " + std::to_string(c.rates.out) + " @ " +
                 std::to_string(c.freq));
    const size_t n = static_cast<size_t>(c.rates.in);  // one second
    auto out = resample_channels({test::sine(c.freq, c.rates.in, n, 0.5)}, c.rates.in, c.rates.out);
    const auto& y = out[0];
    ASSERT_EQ(y.size(), static_cast<size_t>(std::llround(n * c.rates.out / c.rates.in)));
    const size_t edge = 2000;
    const SineFit f = fit_sine(y, c.freq, c.rates.out, edge, y.size() - edge);
    EXPECT_NEAR(test::db(f.amplitude / 0.5), 0.0, c.level_db);
    // The output's first frame lines up with the input's: the phase is the
    // input's (zero) to within one output frame.
    const double lag_frames = -f.phase / (2 * M_PI * c.freq / c.rates.out);
    EXPECT_LT(std::fabs(lag_frames), 1.0);
    EXPECT_LT(test::db(f.residual_rms / (0.5 / std::sqrt(2.0))), -80.0);
  }
}

TEST(Resample, DownsamplingStopsWhatWouldAlias) {
  // 96 kHz to 48 kHz: 1 kHz passes untouched, 30 kHz (which would fold to
  // 18 kHz) is stopped. Measured on the output spectrum.
  const double in = 96000, out = 48000;
  const size_t n = 96000 * 2;
  const auto pass = resample_channels({test::sine(1000, in, n)}, in, out)[0];
  const auto stop = resample_channels({test::sine(30000, in, n)}, in, out)[0];
  // One second per transform: 1 Hz bins, every tone on a bin.
  const auto sp = test::spectrum(pass, 8192, 48000, out);
  const auto ss = test::spectrum(stop, 8192, 48000, out);
  EXPECT_NEAR(test::db(sp.at(1000)), 0.0, 0.05);
  EXPECT_LE(test::db(ss.at(18000)), -70.0);
  // Further up the stop band only gets quieter.
  const auto far = resample_channels({test::sine(40000, in, n)}, in, out)[0];
  EXPECT_LE(test::db(test::spectrum(far, 8192, 48000, out).at(8000)), -70.0);
}

TEST(Resample, UpsamplingLeavesNoImage) {
  // 48 kHz to 96 kHz: a 20 kHz tone must not bring its image at 28 kHz.
  const auto y = resample_channels({test::sine(20000, 48000, 96000 * 2)}, 48000, 96000)[0];
  const auto s = test::spectrum(y, 8192, 96000, 96000);
  EXPECT_NEAR(test::db(s.at(20000)), 0.0, 0.05);
  EXPECT_LE(test::db(s.at(28000)), -70.0);
}

TEST(Resample, ChannelsStayApart) {
  const std::vector<float> tone = test::sine(440, 44100, 20000, 0.8);
  auto out = resample_channels({tone, std::vector<float>(tone.size(), 0.0f), tone}, 44100, 48000);
  ASSERT_EQ(out.size(), 3u);
  for (float v : out[1]) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(out[0], out[2]);
  EXPECT_GT(*std::max_element(out[0].begin(), out[0].end()), 0.7f);
}

TEST(Resample, ShorterChannelIsReadOnlyToItsEnd) {
  // Outside the contract, but it must not read past the short channel: the
  // missing frames count as silence.
  std::vector<float> longer(10000, 0.5f), shorter(100, 0.5f);
  auto out = resample_channels({longer, shorter}, 48000, 44100);
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[1].size(), out[0].size());
  EXPECT_NEAR(out[1][50], 0.5f, 1e-3);
  EXPECT_NEAR(out[1][5000], 0.0f, 1e-6);
}

}  // namespace
}  // namespace vornell
