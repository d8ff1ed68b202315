#include "engine/dsp/loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/builtin/dynamics.h"
#include "ebur128_reference.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

TEST(KWeighting, MatchesThePublishedFortyEightKilohertzCoefficients) {
  const KWeighting k = design_k_weighting(48000.0);
  EXPECT_NEAR(k.b[0][0], 1.53512485958697, 1e-12);
  EXPECT_NEAR(k.b[0][1], -2.69169618940638, 1e-12);
  EXPECT_NEAR(k.b[0][2], 1.19839281085285, 1e-12);
  EXPECT_NEAR(k.a[0][1], -1.69065929318241, 1e-12);
  EXPECT_NEAR(k.a[0][2], 0.73248077421585, 1e-12);
  EXPECT_NEAR(k.a[1][1], -1.99004745483398, 1e-12);
  EXPECT_NEAR(k.a[1][2], 0.99007225036621, 1e-12);
  EXPECT_EQ(k.b[1][0], 1.0);
  EXPECT_EQ(k.b[1][1], -2.0);
  EXPECT_EQ(k.b[1][2], 1.0);
}


struct Signal {
  const char* name;
  std::vector<float> l, r;
};

std::vector<Signal> test_signals(double rate) {
  const std::size_t n = std::size_t(rate * 5.0);
  std::vector<Signal> s;
  s.push_back({"pink", pink_noise(n, 0.5, 11), pink_noise(n, 0.5, 12)});
  s.push_back({"sine 1k", sine(n, 1000, 0.5, rate), sine(n, 1000, 0.5, rate)});
  s.push_back({"sine 100 left only", sine(n, 100, 0.3, rate), std::vector<float>(n, 0.0f)});
  return s;
}

TEST(LoudnessMeter, AgreesWithLibebur128) {
  for (double rate : {48000.0, 44100.0}) {
    for (Signal& sig : test_signals(rate)) {
      LoudnessMeter ours(rate, true);
      Ebur128 ref{unsigned(rate)};
      ours.add(sig.l.data(), sig.r.data(), sig.l.size());
      ref.add(sig.l, sig.r);
      EXPECT_NEAR(ours.momentary(), ref.momentary(), 0.1) << sig.name << " " << rate;
      EXPECT_NEAR(ours.short_term(), ref.short_term(), 0.1) << sig.name << " " << rate;
      EXPECT_NEAR(ours.integrated(), ref.integrated(), 0.1) << sig.name << " " << rate;
    }
  }
}

TEST(LoudnessMeter, SineLevelAndSilence) {
  // A 1 kHz sine at 0 dBFS peak in one channel reads -3.01 LUFS.
  LoudnessMeter m(48000.0);
  const auto s = sine(48000, 1000, 1.0);
  const std::vector<float> zero(48000, 0.0f);
  m.add(s.data(), zero.data(), s.size());
  EXPECT_NEAR(m.momentary(), -3.01, 0.05);
  LoudnessMeter quiet(48000.0);
  quiet.add(zero.data(), zero.data(), zero.size());
  EXPECT_EQ(quiet.momentary(), LoudnessMeter::kSilence);
}

TEST(TruePeakMeter, ReadsInterSamplePeaksLikeLibebur128) {
  // A quarter-rate sine with a 45 degree phase has samples at 0.707 of its peak.
  for (double freq : {12000.0, 11025.0, 997.0}) {
    const auto s = sine(48000, freq, 0.5, 48000, kPi / 4);
    TruePeakMeter tp;
    for (float x : s) tp.add(0, x);
    Ebur128 ref(48000);
    ref.add(s, s);
    const double ours_db = db(tp.peak()), ref_db = db(ref.true_peak(0));
    EXPECT_LT(ours_db, ref_db + 0.2) << freq;
    EXPECT_GT(ours_db, ref_db - 0.4) << freq;
    EXPECT_NEAR(ours_db, db(0.5), 0.4) << freq;
  }
}

TEST(Limiter, MomentaryAndShortTermAgreeWithLibebur128) {
  for (Signal& sig : test_signals(48000.0)) {
    Limiter lim;
    lim.prepare(48000, 1024);
    lim.set_params({{"ceiling_db", 0}});
    auto l = sig.l, r = sig.r;
    run(lim, l, r, 480);  // block edges land on the 100 ms meter blocks
    Ebur128 ref(48000);
    ref.add(l, r);
    const auto meters = lim.shared();
    EXPECT_NEAR(meters->value(2), ref.momentary(), 0.1) << sig.name;
    EXPECT_NEAR(meters->value(3), ref.short_term(), 0.1) << sig.name;
  }
}

}  // namespace
}  // namespace vornell
