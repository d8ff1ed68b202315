// Whole-buffer loudness and true peak on the EBU Tech 3341 / 3342 signals,
// synthesised here, against their nominal values and libebur128.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/analysis/loudness_stats.h"
#include "engine/dsp/loudness.h"
#include "ebur128_reference.h"
#include "test_tones.h"

namespace vornell {
namespace {

using namespace vornell::testing;
constexpr double kSilent = -std::numeric_limits<double>::infinity();


TEST(LoudnessStats, Tech3341GatingCasesAtEveryRate) {
  const std::vector<std::vector<std::pair<double, double>>> cases = {
      {{20, -23}},
      {{20, -33}},
      {{10, -36}, {60, -23}, {10, -36}},
      {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}},
      {{20, -26}, {20.1, -20}, {20, -26}},
  };
  const double expected[] = {-23, -33, -23, -23, -23};
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(::testing::Message() << "case " << c + 1 << " at " << rate);
      const std::vector<float> s = segments(cases[c], rate);
      const LoudnessStats ours = integrated_loudness(s, s, float(rate));
      Ebur128 ref{unsigned(rate)};
      ref.add(s, s);
      EXPECT_NEAR(ours.integrated_lufs, expected[c], 0.1);
      EXPECT_NEAR(ours.integrated_lufs, ref.integrated(), 0.01);
    }
  }
}

TEST(LoudnessStats, ShortTermMaximumFollowsTheThreeSecondWindowEvery100ms) {
  // Case 9: 1.34 s at -20 and 1.66 s at -30 alternate; every 3 s window
  // holds one period and reads -23. Case 10: 3 s bursts at -23 with gaps off
  // the 100 ms grid. The last: 3 s at -23 between 0.5 s and 3 s of silence.
  std::vector<std::pair<double, double>> case9, case10;
  for (int i = 0; i < 5; ++i) {
    case9.push_back({1.34, -20});
    case9.push_back({1.66, -30});
  }
  for (double gap : {0.55, 1.23, 2.37, 0.81}) {
    case10.push_back({gap, kSilent});
    case10.push_back({3.0, -23});
  }
  std::vector<std::pair<double, double>> between = {{0.5, kSilent}, {3.0, -23}, {3.0, kSilent}};
  for (const auto* segs : {&case9, &case10, &between}) {
    const std::vector<float> s = segments(*segs);
    const LoudnessStats ours = integrated_loudness(s, s, 48000.0f);
    EXPECT_NEAR(ours.short_term_max_lufs, -23.0, 0.1);
    EXPECT_GE(ours.short_term_max_lufs, ours.integrated_lufs);
  }
}

TEST(LoudnessStats, MomentaryCasesOfTheSharedMeterMatchTheReference) {
  // Case 12: 0.18 s at -20 and 0.22 s at -30 alternate (every 400 ms reads
  // -23); case 13: 0.4 s bursts at -23 between silences.
  std::vector<std::pair<double, double>> case12, case13;
  for (int i = 0; i < 25; ++i) {
    case12.push_back({0.18, -20});
    case12.push_back({0.22, -30});
  }
  for (double gap : {0.5, 1.0, 0.3, 2.0}) {
    case13.push_back({gap, kSilent});
    case13.push_back({0.4, -23});
  }
  for (const auto* segs : {&case12, &case13}) {
    const std::vector<float> s = segments(*segs);
    LoudnessMeter meter(48000.0);
    Ebur128 ref(48000);
    double ours_max = -200, ref_max = -200;
    for (std::size_t i = 0; i + 4800 <= s.size(); i += 4800) {
      meter.add(s.data() + i, s.data() + i, 4800);
      std::vector<float> part(s.begin() + long(i), s.begin() + long(i + 4800));
      ref.add(part, part);
      const double m = ref.momentary();
      if (i >= 4 * 4800) {
        ours_max = std::max(ours_max, meter.momentary());
        ref_max = std::max(ref_max, m);
      }
    }
    EXPECT_NEAR(ours_max, -23.0, 0.1);
    EXPECT_NEAR(ours_max, ref_max, 0.05);
  }
}

TEST(LoudnessStats, Tech3342LoudnessRange) {
  struct Case {
    std::vector<std::pair<double, double>> segs;
    double range;
  };
  const Case cases[] = {
      {{{20, -20}, {20, -30}}, 10},
      {{{20, -20}, {20, -15}}, 5},
      {{{20, -40}, {20, -20}}, 20},
      {{{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}, 15},
      // The quiet part sits 22 dB down, inside the 20 LU gate below the power
      // mean of the short-term values (a gate below the integrated loudness
      // would drop it).
      {{{10, -20}, {50, -42}}, 22},
  };
  for (const Case& c : cases) {
    const std::vector<float> s = segments(c.segs);
    const LoudnessStats ours = integrated_loudness(s, s, 48000.0f);
    Ebur128 ref(48000);
    ref.add(s, s);
    EXPECT_NEAR(ours.loudness_range_lu, c.range, 0.1);
    EXPECT_NEAR(ours.loudness_range_lu, ref.range(), 0.1);
  }
}

TEST(LoudnessStats, SineLevelsShortInputAndFloors) {
  const float rate = 48000.0f;
  // K-weighting is +0.69 dB at 1 kHz, which the -0.691 offset cancels: a
  // sine of amplitude a in both channels reads 20·log10(a).
  const std::vector<float> half = sine(5 * 48000, 997, 0.5);
  LoudnessStats s = integrated_loudness(half, half, rate);
  EXPECT_NEAR(s.integrated_lufs, 20 * std::log10(0.5), 0.01);
  EXPECT_NEAR(s.loudness_range_lu, 0.0, 0.01);
  EXPECT_DOUBLE_EQ(s.short_term_max_lufs, std::max(s.integrated_lufs, s.short_term_max_lufs));
  EXPECT_NEAR(s.short_term_max_lufs, s.integrated_lufs, 0.01);

  const std::vector<float> full = sine(5 * 48000, 997, 1.0);
  EXPECT_NEAR(integrated_loudness(full, full, rate).integrated_lufs, 0.0, 0.01);

  // Under 400 ms: one block over the whole input.
  const std::vector<float> short_sine = sine(std::size_t(0.3 * 48000), 997, 0.5);
  s = integrated_loudness(short_sine, short_sine, rate);
  EXPECT_NEAR(s.integrated_lufs, 20 * std::log10(0.5), 0.01);
  EXPECT_EQ(s.loudness_range_lu, 0.0);
  EXPECT_EQ(s.short_term_max_lufs, s.integrated_lufs);

  // 10 s at 0.5 then 10 s at 0.05: the quiet half is gated out of the
  // integrated value, not out of the range.
  const std::vector<float> steps = concat(sine(10 * 48000, 997, 0.5), sine(10 * 48000, 997, 0.05));
  s = integrated_loudness(steps, steps, rate);
  Ebur128 ref(48000);
  ref.add(steps, steps);
  EXPECT_NEAR(s.integrated_lufs, -6.09, 0.01);
  EXPECT_NEAR(s.integrated_lufs, ref.integrated(), 0.01);
  EXPECT_NEAR(s.loudness_range_lu, 20.0, 0.1);

  const std::vector<float> silence(2 * 48000, 0.0f), blip(4800, 0.0f);
  s = integrated_loudness(silence, silence, rate);
  EXPECT_EQ(s.integrated_lufs, -120.0);
  EXPECT_EQ(s.loudness_range_lu, 0.0);
  EXPECT_EQ(s.short_term_max_lufs, -120.0);
  s = integrated_loudness(blip, blip, rate);
  EXPECT_EQ(s.integrated_lufs, -120.691);
  EXPECT_EQ(s.short_term_max_lufs, -120.691);
  s = integrated_loudness({}, {}, rate);
  EXPECT_EQ(s.integrated_lufs, -120.691);
}

TEST(LoudnessStats, OneChannelGivenTwiceReadsAsIdenticalStereo) {
  const std::vector<float> a = sine(4 * 48000, 440, 0.3);
  const std::vector<float> b = a;
  const LoudnessStats once = integrated_loudness(a, a, 48000.0f);
  const LoudnessStats pair = integrated_loudness(a, b, 48000.0f);
  EXPECT_EQ(once.integrated_lufs, pair.integrated_lufs);
  EXPECT_EQ(once.short_term_max_lufs, pair.short_term_max_lufs);
  // Unequal lengths are measured over the shorter channel.
  const std::vector<float> longer = concat(b, sine(48000, 440, 0.9));
  EXPECT_EQ(integrated_loudness(a, longer, 48000.0f).integrated_lufs, once.integrated_lufs);
}

TEST(TruePeak, Tech3341InterSamplePeaks) {
  // Cases 15-18: a quarter-rate sine of peak -6 dBFS sampled at 0, 45, 60
  // and 67.5 degrees; 19: the same at 45 degrees scaled so the samples hit
  // full scale, a true peak of +3 dBTP. The standard allows +0.2 / -0.4 dB
  // on the reading a meter shows (one decimal): the interpolating filter
  // itself reads 60 degrees about 0.204 dB high.
  struct Case {
    double phase_deg, peak_db;
  };
  const Case cases[] = {{0, -6}, {45, -6}, {60, -6}, {67.5, -6}, {45, 20 * std::log10(std::sqrt(2.0))}};
  for (const Case& c : cases) {
    const double amp = std::pow(10.0, c.peak_db / 20.0);
    const std::vector<float> s = sine(48000, 12000, amp, 48000, c.phase_deg * kPi / 180.0);
    const double got = std::round(20 * std::log10(true_peak(s)) * 10) / 10;
    EXPECT_LE(got, c.peak_db + 0.2) << c.phase_deg;
    EXPECT_GE(got, c.peak_db - 0.4) << c.phase_deg;
  }
}

TEST(TruePeak, NeverBelowTheSamplePeak) {
  const std::vector<float> first = {1, 0, 0, 0, 0};
  const std::vector<float> three = {0.9f, 0.9f, 0.9f};
  const std::vector<float> middle = {0, 0, 1, 0, 0};
  EXPECT_EQ(true_peak(first), 1.0f);
  EXPECT_EQ(true_peak(three), 0.9f);
  EXPECT_GE(true_peak(middle), 1.0f);
  EXPECT_EQ(true_peak({}), 0.0f);
  const std::vector<float> with_nan = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
  EXPECT_EQ(true_peak(with_nan), 0.5f);
}

}  // namespace
}  // namespace vornell
