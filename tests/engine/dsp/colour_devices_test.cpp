// Saturator, retro lo-fi, gate and bass enhancer against closed-form
// results: small-signal gains, filter corners, exact delays and envelopes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/dsp/color/retro.h"
#include "engine/dsp/color/saturator.h"
#include "engine/dsp/extras/bass_enhancer.h"
#include "engine/dsp/extras/gate.h"
#include "engine/dsp/factory.h"
#include "tests/engine/dsp/test_signals.h"

namespace vornell {
namespace {

using testing::db;
using testing::rms_of;
using testing::run;
using testing::sine;

constexpr float kRate = 48000.0f;

// Level change in dB of a steady sine, measured after the filters settle.
double gain_db_of(BuiltinProcessor& d, double freq, double amp, std::size_t settle = 24000,
                  const ProcessContext& ctx = {}) {
  const std::size_t n = settle + 24000;
  std::vector<float> l = sine(n, freq, amp), r = sine(n, freq, amp);
  run(d, l, r, 256, ctx);
  const std::span<const float> tail(l.data() + settle, n - settle);
  return db(rms_of(tail) / (amp / std::sqrt(2.0)));
}

// ------------------------------------------------------------------ Saturator

TEST(Saturator, EmptyMapIsSoftCurveWithoutAutoGainThreeDbUp) {
  // Soft curve, 6 dB of drive, wet path scaled by 1/sqrt(gain): a small
  // signal comes out sqrt(gain) louder, 10*log10(10^(6/20)) = 3.0103 dB.
  Saturator s;
  s.prepare(kRate, 1024);
  s.set_params({});
  EXPECT_EQ(s.mode(), 0);
  EXPECT_NEAR(gain_db_of(s, 1000.0, 0.01), 3.0103, 0.05);
}

TEST(Saturator, AutoGainUndoesDriveOnTheLinearPartOfHardClip) {
  // The hard clip is linear below 1, so the two test sines measure exactly
  // 1/gain, and a small signal leaves at its own level.
  EXPECT_NEAR(saturator_auto_gain(2, 2.0f, true), 0.5f, 1e-4);
  EXPECT_NEAR(saturator_auto_gain(2, 4.0f, true), 0.25f, 1e-4);
  EXPECT_NEAR(saturator_auto_gain(0, 4.0f, false), 0.5f, 1e-6);
  Saturator s;
  s.prepare(kRate, 1024);
  s.set_params({{"mode", 2}, {"auto_gain", 1}, {"drive_db", 12}});
  EXPECT_NEAR(gain_db_of(s, 1000.0, 0.01), 0.0, 0.05);
}

TEST(Saturator, EveryCurvePassesSilenceAndTheTubeCurveHasUnitSlope) {
  for (uint8_t mode = 0; mode <= 9; ++mode) {
    SCOPED_TRACE(int(mode));
    EXPECT_NEAR(saturation_curve(mode, 0.0f), 0.0f, 1e-6);
    EXPECT_TRUE(std::isfinite(saturation_curve(mode, 1e6f)));
    EXPECT_TRUE(std::isfinite(saturation_curve(mode, -1e6f)));
  }
  const float h = 1e-3f;
  EXPECT_NEAR((saturation_curve(4, h) - saturation_curve(4, -h)) / (2 * h), 1.0f, 1e-3);
  EXPECT_NEAR((saturation_curve(0, h) - saturation_curve(0, -h)) / (2 * h), 1.0f, 1e-3);
}

TEST(Saturator, ModeValuesRoundAndClampToTheCurves) {
  const struct {
    double in;
    int mode;
  } cases[] = {{8.4, 8}, {9.0, 8}, {-1.0, 0}, {2.5, 3}, {std::nan(""), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Saturator s;
    s.prepare(kRate, 1024);
    s.set_params({{"mode", c.in}});
    EXPECT_EQ(s.mode(), c.mode);
  }
}

TEST(Saturator, ModeChangeOnAPrimedDeviceCrossfadesForTwelveMilliseconds) {
  Saturator s;
  s.prepare(kRate, 1024);
  s.set_params({{"mode", 0}});
  EXPECT_EQ(s.crossfade(), 0.0f);  // the first call starts no fade
  s.set_params({{"mode", 3}});
  EXPECT_EQ(s.crossfade(), 1.0f);
  std::vector<float> l(570, 0.1f), r(570, 0.1f);
  run(s, l, r);
  EXPECT_GT(s.crossfade(), 0.0f);
  std::vector<float> l2(10, 0.1f), r2(10, 0.1f);
  run(s, l2, r2);
  EXPECT_EQ(s.crossfade(), 0.0f);  // 576 samples at 48 kHz
}

TEST(Saturator, FourTimesOversamplingKeepsTheSmallSignalGain) {
  Saturator s;
  s.prepare(kRate, 1024);
  s.set_params({{"oversample", 1}});
  EXPECT_EQ(s.oversample(), 4u);
  EXPECT_NEAR(gain_db_of(s, 1000.0, 0.01), 3.0103, 0.05);
}

TEST(Saturator, EmptyBlockPublishesZeroPeaks) {
  Saturator s;
  s.prepare(kRate, 1024);
  s.set_params({{"drive_db", 12}, {"auto_gain", 1}});
  std::vector<float> l = sine(512, 440, 0.5), r = l;
  run(s, l, r);
  auto m = s.shared();
  EXPECT_GT(m->value(0), 0.4f);
  EXPECT_GT(m->value(2), 0.0f);
  std::span<float> empty;
  s.process(empty, empty, {});
  EXPECT_EQ(m->value(0), 0.0f);
  EXPECT_EQ(m->value(1), 0.0f);
  EXPECT_EQ(m->value(2), 0.0f);
  EXPECT_NEAR(m->value(3), 20.0f * std::log10(saturator_auto_gain(0, std::pow(10.0f, 0.6f), true)), 0.05f);
}

TEST(Saturator, ToneHighCutIsMinusThreeDbAtItsCorner) {
  // A Butterworth section at 4 kHz at the high rate; auto gain off, so the
  // wet path is sqrt(gain) x the -3.01 dB of the corner.
  Saturator s;
  s.prepare(kRate, 1024);
  s.set_params({{"tone_hz", 4000}});
  EXPECT_NEAR(gain_db_of(s, 4000.0, 0.01), 3.0103 - 3.0103, 0.08);
}

// ---------------------------------------------------------------------- Retro

ParamMap retro_all_off(double mix) {
  return {{"noise", 0},   {"wobble", 0}, {"distort", 0},  {"digital", 0},
          {"space", 0},   {"magnetic", 0}, {"tone", 0},   {"mix", mix}};
}

TEST(Retro, AllModulesOffIsTheInputDelayedBySixMillisecondsAtAnyMix) {
  for (double mix : {1.0, 0.3, 0.0}) {
    SCOPED_TRACE(mix);
    RetroLofi d;
    d.prepare(kRate, 1024);
    d.set_params(retro_all_off(mix));
    ASSERT_EQ(d.latency(), 288u);
    std::vector<float> in = testing::pink_noise(4000, 0.5, 7);
    std::vector<float> l = in, r = in;
    run(d, l, r, 173);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float want = i < 288 ? 0.0f : in[i - 288];
      ASSERT_NEAR(l[i], want, 1e-6) << i;
      ASSERT_NEAR(r[i], want, 1e-6) << i;
    }
  }
}

TEST(Retro, ToneExtremesAreTheirCornerFilters) {
  // tone -1: low-pass at 20000 x 0.08 = 1600 Hz; +1: high-pass at 10 x 60.
  const struct {
    double tone, freq;
  } cases[] = {{-1.0, 1600.0}, {1.0, 600.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tone);
    RetroLofi d;
    d.prepare(kRate, 1024);
    ParamMap p = retro_all_off(1.0);
    p["tone"] = c.tone;
    d.set_params(p);
    EXPECT_NEAR(gain_db_of(d, c.freq, 0.1), -3.0103, 0.05);
  }
}

TEST(Retro, NoiseSoundsOnlyWhileTheTransportRuns) {
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    RetroLofi d;
    d.prepare(kRate, 1024);
    ParamMap p = retro_all_off(1.0);
    p["noise"] = 1.0;
    p["noise_type"] = type;
    d.set_params(p);
    std::vector<float> l(24000, 0.0f), r(24000, 0.0f);
    run(d, l, r);
    EXPECT_EQ(testing::peak_of(l), 0.0);
    ProcessContext playing;
    playing.playing = true;
    std::vector<float> l2(48000, 0.0f), r2(48000, 0.0f);
    run(d, l2, r2, 256, playing);
    EXPECT_GT(testing::peak_of(l2), 1e-4);
    EXPECT_LT(testing::peak_of(l2), 1.0);
  }
}

TEST(Retro, MagnitudeZeroLeavesOnlyToneMixAndOutput) {
  RetroLofi d;
  d.prepare(kRate, 1024);
  d.set_params({{"magnitude", 0}, {"tone", 0}, {"output_db", 6}});
  std::vector<float> in = sine(4000, 300, 0.3), l = in, r = in;
  run(d, l, r);
  const float g = std::pow(10.0f, 6.0f / 20.0f);
  for (std::size_t i = 288; i < in.size(); ++i) ASSERT_NEAR(l[i], in[i - 288] * g, 1e-5) << i;
}

TEST(Retro, ProcessBeforePrepareLeavesTheBlockAlone) {
  RetroLofi d;
  std::vector<float> l = sine(64, 100, 0.5), r = l, want = l;
  run(d, l, r);
  EXPECT_EQ(l, want);
  EXPECT_EQ(d.latency(), 0u);
}

// ----------------------------------------------------------------------- Gate

TEST(Gate, SignalExactlyAtThresholdOpens) {
  Gate g;
  g.prepare(kRate, 1024);
  g.set_params({{"threshold_db", -20}, {"range_db", -80}, {"hold_ms", 0}});
  const float at = std::pow(10.0f, -20.0f / 20.0f);
  std::vector<float> l(2000, at), r(2000, at);
  run(g, l, r);
  EXPECT_EQ(g.gain(), 1.0f);
  EXPECT_EQ(l.back(), at);
}

TEST(Gate, ClosedGainFollowsRangeAndReleaseInClosedForm) {
  const struct {
    double range_db;
    float floor;
  } cases[] = {{-80, 1e-4f}, {-40, 1e-2f}, {0, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range_db);
    Gate g;
    g.prepare(kRate, 1024);
    g.set_params({{"threshold_db", -20}, {"range_db", c.range_db}, {"hold_ms", 0}, {"release_ms", 10}});
    std::vector<float> l(100, 0.001f), r(100, 0.001f);
    run(g, l, r);
    // gain_n = f + (1 - f) c^n, c = exp(-1 / (0.01 s x rate)).
    const double cr = std::exp(-1.0 / (0.01 * kRate));
    const double want = c.floor + (1.0 - c.floor) * std::pow(cr, 100.0);
    EXPECT_NEAR(g.gain(), want, 1e-4);
    std::vector<float> l2(48000, 0.001f), r2(48000, 0.001f);
    run(g, l2, r2);
    EXPECT_NEAR(g.gain(), c.floor, c.floor * 1e-3);
    EXPECT_NEAR(l2.back(), 0.001f * c.floor, 1e-9);
  }
}

TEST(Gate, HoldKeepsTheGateOpenForItsSamples) {
  Gate g;
  g.prepare(kRate, 1024);
  g.set_params({{"threshold_db", -20}, {"range_db", -60}, {"hold_ms", 10}, {"release_ms", 5}});
  EXPECT_EQ(g.hold_samples(), 480u);
  Gate& h = g;
  std::vector<float> a(481, 0.0f), b(481, 0.0f);
  a[0] = 1.0f;
  run(h, a, b, 481);
  EXPECT_EQ(h.gain(), 1.0f);  // 480 samples of hold after the hit
  std::vector<float> c(1, 0.0f), d(1, 0.0f);
  run(h, c, d, 1);
  EXPECT_LT(h.gain(), 1.0f);
}

TEST(Gate, AKeyOpensTheGateAndAShortKeyIsIgnored) {
  Gate g;
  g.prepare(kRate, 1024);
  g.set_params({{"threshold_db", -20}, {"range_db", -80}, {"hold_ms", 0}, {"attack_ms", 0.1}});
  std::vector<float> key(256, 0.5f), l(256, 0.001f), r(256, 0.001f);
  ProcessContext ctx;
  ctx.sidechain = SidechainKey{key, key};
  g.process(l, r, ctx);
  EXPECT_NEAR(g.gain(), 1.0f, 1e-3);
  EXPECT_EQ(g.shared()->value(1), 1.0f);
  std::vector<float> short_key(100, 0.5f);
  ctx.sidechain = SidechainKey{short_key, short_key};
  std::vector<float> l2(256, 0.001f), r2(256, 0.001f);
  g.process(l2, r2, ctx);
  EXPECT_EQ(g.shared()->value(1), 0.0f);
  EXPECT_LT(g.gain(), 1.0f);  // listening to its own quiet input: closing
}

TEST(Gate, AttackRisesInClosedForm) {
  Gate g;
  g.prepare(kRate, 1024);
  g.set_params({{"threshold_db", -20}, {"range_db", -40}, {"hold_ms", 0}, {"attack_ms", 2}, {"release_ms", 5}});
  std::vector<float> q(48000, 0.0f), qr(48000, 0.0f);
  run(g, q, qr);
  ASSERT_NEAR(g.gain(), 0.01f, 1e-5);
  std::vector<float> l(50, 0.5f), r(50, 0.5f);
  run(g, l, r, 50);
  const double ca = std::exp(-1.0 / (0.002 * kRate));
  EXPECT_NEAR(g.gain(), 1.0 + (0.01 - 1.0) * std::pow(ca, 50.0), 1e-4);
}

// -------------------------------------------------------------- Bass enhancer

TEST(BassEnhancer, WithoutHarmonicsTheCrossoverSumIsFlat) {
  for (double f : {40.0, 100.0, 250.0, 1000.0, 5000.0}) {
    SCOPED_TRACE(f);
    BassEnhancer b;
    b.prepare(kRate, 1024);
    b.set_params({{"harmonics", 0}, {"freq", 100}});
    EXPECT_NEAR(gain_db_of(b, f, 0.2), 0.0, 0.05);
  }
}

TEST(BassEnhancer, BassLevelMovesOnlyTheLowBand) {
  BassEnhancer b;
  b.prepare(kRate, 1024);
  b.set_params({{"harmonics", 0}, {"freq", 250}, {"bass_db", -24}});
  EXPECT_NEAR(gain_db_of(b, 30.0, 0.2, 48000), -24.0, 0.2);
  BassEnhancer c;
  c.prepare(kRate, 1024);
  c.set_params({{"harmonics", 0}, {"freq", 40}, {"bass_db", -24}});
  EXPECT_NEAR(gain_db_of(c, 3000.0, 0.2), 0.0, 0.05);
}

TEST(BassEnhancer, HarmonicsFollowTheSineLevelAndSilenceMakesNone) {
  auto harmonic_peak = [](double amp) {
    BassEnhancer b;
    b.prepare(kRate, 1024);
    b.set_params({{"harmonics", 1}, {"freq", 150}});
    std::vector<float> l = sine(48000, 60, amp), r = l;
    run(b, l, r, 1024);
    return double(b.shared()->value(1));
  };
  const double loud = harmonic_peak(0.5), quiet = harmonic_peak(0.05);
  EXPECT_GT(loud, 0.01);
  EXPECT_NEAR(db(loud / quiet), 20.0, 0.5);
  EXPECT_LT(harmonic_peak(0.0), 1e-12);
}

TEST(BassEnhancer, CrossoverFrequencyIsKeptInsideTheCatalogueRange) {
  const struct {
    double in;
    float designed;
  } cases[] = {{10, 40}, {1000, 250}, {120, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    BassEnhancer b;
    b.prepare(kRate, 1024);
    EXPECT_TRUE(std::isnan(b.last_freq()));
    b.set_params({{"freq", c.in}});
    std::vector<float> l(32, 0.0f), r(32, 0.0f);
    run(b, l, r);
    EXPECT_FLOAT_EQ(b.last_freq(), c.designed);
  }
}

TEST(ColourDevices, FactoryMakesTheRealDevices) {
  for (const char* kind : {"saturator", "retro", "gate", "bassenh", "halftime", "synth", "drums", "amp"}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(builtin_is_pass_through(kind));
    EXPECT_NE(create_builtin(kind), nullptr);
  }
  auto retro = create_builtin("retro");
  retro->prepare(44100.0f, 1024);
  EXPECT_EQ(retro->latency(), 265u);  // round(0.006 x 44100)
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(Retro, RenderResetRenderIsBitIdentical) {
  RetroLofi d;
  d.prepare(kRate, 1024);
  d.set_params({{"noise", 0.8}, {"wobble", 0.7}, {"distort", 0.5}, {"digital", 0.4}, {"space", 0.6},
                {"magnetic", 1.0}, {"noise_type", 0}});
  ProcessContext playing;
  playing.playing = true;
  auto render = [&] {
    std::vector<float> l = sine(96000, 220, 0.3), r = sine(96000, 330, 0.3);
    run(d, l, r, 200, playing);
    return l;
  };
  const std::vector<float> first = render();
  d.reset();
  const std::vector<float> second = render();
  EXPECT_GT(testing::peak_of(first), 0.05);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << i;
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(Gate, CoefficientsFollowANewRateOnlyAtTheNextSetParams) {
  Gate g;
  g.prepare(48000.0f, 1024);
  g.set_params({{"hold_ms", 10}});
  EXPECT_EQ(g.hold_samples(), 480u);
  g.prepare(96000.0f, 1024);
  EXPECT_EQ(g.hold_samples(), 480u);
  g.set_params({{"hold_ms", 10}});
  EXPECT_EQ(g.hold_samples(), 960u);
}

}  // namespace
}  // namespace vornell
