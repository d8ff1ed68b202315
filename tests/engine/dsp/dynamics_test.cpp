#include "engine/dsp/builtin/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/factory.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// The compression law: reduction in dB of a level `over` dB above the
// threshold, with a knee of `knee` dB.
double law(double over, double ratio, double knee) {
  const double slope = 1.0 - 1.0 / ratio;
  if (knee > 0 && knee >= 2 * std::abs(over)) return slope * (over + knee / 2) * (over + knee / 2) / (2 * knee);
  return over > 0 ? slope * over : 0.0;
}

TEST(Compressor, DcSettlesAtTheGainOfTheCompressionLaw) {
  struct Case {
    double level, threshold, ratio, knee;
  };
  const Case cases[] = {{0.5, -18, 3, 0},  {0.5, -18, 3, 6},   {0.25, -30, 4, 12},
                        {0.9, -6, 20, 0},  {0.1, -18, 3, 0},   {0.5, -9.0206, 2, 6}};
  for (const Case& c : cases) {
    Compressor comp;
    comp.prepare(48000, 1024);
    comp.set_params({{"threshold_db", c.threshold}, {"ratio", c.ratio}, {"knee_db", c.knee},
                     {"attack_ms", 1}, {"release_ms", 50}});
    auto l = constant(48000, float(c.level)), r = l;
    run(comp, l, r, 512);
    const double over = 20 * std::log10(c.level) - c.threshold;
    const double expected_gr = law(over, c.ratio, c.knee);
    EXPECT_NEAR(db(l.back()) - db(c.level), -expected_gr, 0.01) << c.level << " " << c.threshold;
    EXPECT_NEAR(comp.envelope(), expected_gr, 0.01);
  }
  // The case the issue names: 0.5 into -18 dB / 3:1 / hard knee is 7.99 dB down.
  EXPECT_NEAR(law(20 * std::log10(0.5) + 18, 3, 0), 7.99, 0.005);
}

// Around where the reduction begins (the knee's lower edge, or the
// threshold without a knee) a level just outside leaves the signal exactly as
// it was and one just inside starts reducing.
TEST(Compressor, ReductionBeginsExactlyAtTheKneeEdge) {
  struct Case {
    double threshold, knee, over;  // the level's dB above the threshold
    bool reduces;
  };
  const Case cases[] = {{-20, 6, -3.05, false}, {-20, 6, -2.8, true},  {-20, 0, -0.05, false},
                        {-20, 0, 0.1, true},    {-6, 12, -6.2, false}, {-6, 12, -5.5, true}};
  for (const Case& c : cases) {
    Compressor comp;
    comp.prepare(48000, 1024);
    comp.set_params({{"threshold_db", c.threshold}, {"ratio", 4}, {"knee_db", c.knee}, {"attack_ms", 1}});
    const float level = static_cast<float>(std::pow(10.0, (c.threshold + c.over) / 20.0));
    auto l = constant(9600, level), r = l;
    run(comp, l, r, 512);
    if (c.reduces) {
      EXPECT_GT(comp.envelope(), 0.0f) << c.threshold << " " << c.knee << " " << c.over;
      EXPECT_LT(l.back(), level);
    } else {
      EXPECT_EQ(comp.envelope(), 0.0f) << c.threshold << " " << c.knee << " " << c.over;
      EXPECT_EQ(l.back(), level);
    }
  }
}

TEST(Compressor, RangeCapsTheReductionAndRatioOneOnlyAppliesMakeup) {
  Compressor comp;
  comp.prepare(48000, 1024);
  comp.set_params({{"threshold_db", -40}, {"ratio", 10}, {"knee_db", 0}, {"range_db", 6}, {"attack_ms", 1}});
  auto l = constant(24000, 0.5f), r = l;
  run(comp, l, r);
  EXPECT_NEAR(db(l.back()) - db(0.5), -6.0, 0.01);

  Compressor flat;
  flat.prepare(48000, 1024);
  flat.set_params({{"threshold_db", -60}, {"ratio", 1}, {"makeup_db", 6}});
  auto a = sine(4800, 440, 0.8), b = a;
  const auto in = a;
  run(flat, a, b);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], in[i] * std::pow(10.0, 6.0 / 20), 1e-5);
}

TEST(Compressor, SidechainKeyDrivesTheReduction) {
  Compressor comp;
  comp.prepare(48000, 1024);
  comp.set_params({{"threshold_db", -30}, {"ratio", 4}, {"knee_db", 0}, {"attack_ms", 1}});
  auto l = constant(1024, 0.01f), r = l;  // -40 dB: below threshold on its own
  const auto key = constant(1024, 0.5f);  // the key is far above it
  ProcessContext ctx;
  ctx.sidechain = SidechainKey{key, key};
  for (int i = 0; i < 20; ++i) {
    l.assign(1024, 0.01f);
    r = l;
    comp.process(l, r, ctx);
  }
  const double expected = law(20 * std::log10(0.5) + 30, 4, 0);
  EXPECT_NEAR(db(l.back()) - db(0.01), -expected, 0.02);
  EXPECT_EQ(comp.shared()->value(1), 1.0f);
  // A key shorter than the block is ignored.
  ctx.sidechain = SidechainKey{std::span<const float>(key).first(10), std::span<const float>(key).first(10)};
  comp.process(l, r, ctx);
  EXPECT_EQ(comp.shared()->value(1), 0.0f);
}

TEST(Limiter, SquareAtPlusTwelveNeverExceedsTheCeiling) {
  Limiter lim;
  lim.prepare(48000, 1024);
  lim.set_params({{"gain_db", 12}, {"ceiling_db", -1}});
  for (double freq : {50.0, 997.0, 5000.0}) {
    auto l = square(48000, freq, 1.0), r = sine(48000, freq * 1.01, 1.0);
    run(lim, l, r, 333);
    EXPECT_LE(peak_of(l), 0.8912509) << freq;
    EXPECT_LE(peak_of(r), 0.8912509) << freq;
    EXPECT_GT(peak_of(l), 0.6);  // it limits, it does not mute
  }
}

TEST(Limiter, BelowTheCeilingIsAPureDelayOfItsLatency) {
  for (float rate : {48000.0f, 44100.0f}) {
    Limiter lim;
    lim.prepare(rate, 1024);
    lim.set_params({});
    const std::size_t lat = lim.latency();
    EXPECT_EQ(lat, rate == 48000.0f ? 240u : 220u);
    const auto in_l = pink_noise(20000, 0.4, 7), in_r = sine(20000, 1234, 0.5, rate);
    auto l = in_l, r = in_r;
    run(lim, l, r, 100);
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], i < lat ? 0.0f : in_l[i - lat]) << i;
      ASSERT_EQ(r[i], i < lat ? 0.0f : in_r[i - lat]) << i;
    }
  }
}

TEST(Clipper, DeltaAndClippedSumToTheDrivenInputDelayed) {
  const auto in_l = sine(9600, 220, 0.9), in_r = square(9600, 330, 0.7);
  std::vector<float> sum_l(in_l.size()), sum_r(in_l.size());
  for (double delta : {0.0, 1.0}) {
    Clipper c;
    c.prepare(48000, 1024);
    c.set_params({{"input_db", 6}, {"ceiling_db", -3}, {"shape", 0.5}, {"delta", delta}});
    auto l = in_l, r = in_r;
    run(c, l, r, 128);
    for (std::size_t i = 0; i < l.size(); ++i) {
      sum_l[i] += l[i];
      sum_r[i] += r[i];
    }
  }
  const double drive = std::pow(10.0, 6.0 / 20.0);
  for (std::size_t i = 0; i < sum_l.size(); ++i) {
    const double el = i < 48 ? 0.0 : in_l[i - 48] * drive;
    const double er = i < 48 ? 0.0 : in_r[i - 48] * drive;
    ASSERT_NEAR(sum_l[i], el, 2e-5) << i;
    ASSERT_NEAR(sum_r[i], er, 2e-5) << i;
  }
}

TEST(Clipper, BelowTheKneeItIsADelayAndDeltaIsSilent) {
  const auto in = sine(9600, 1000, 0.25);
  Clipper plain, delta;
  for (Clipper* c : {&plain, &delta}) c->prepare(48000, 1024);
  plain.set_params({});
  delta.set_params({{"delta", 1}});
  auto a = in, b = in, d = in, e = in;
  run(plain, a, b);
  run(delta, d, e);
  for (std::size_t i = 2000; i < in.size(); ++i) {
    ASSERT_NEAR(a[i], in[i - 48], 2e-3) << i;
    ASSERT_LT(std::abs(d[i]), 2e-3) << i;
  }
  EXPECT_EQ(plain.latency(), 48u);
}

TEST(Clipper, HardDrivenSquareStaysUnderTheCeiling) {
  Clipper c;
  c.prepare(48000, 1024);
  c.set_params({{"input_db", 24}, {"ceiling_db", -1}, {"shape", 0}});
  auto l = square(48000, 100, 1.0), r = square(48000, 3000, 1.0);
  run(c, l, r, 500);
  EXPECT_LE(peak_of(l), 0.8912509 * 1.0000001);
  EXPECT_LE(peak_of(r), 0.8912509 * 1.0000001);
}

TEST(TransientShaper, SteadyLevelIsUntouchedWhateverTheControls) {
  for (float level : {0.05f, 0.5f, 1.0f}) {
    TransientShaper t;
    t.prepare(48000, 1024);
    t.set_params({{"attack_db", 12}, {"sustain_db", -12}});
    auto l = constant(96000, level), r = l;
    run(t, l, r);
    EXPECT_NEAR(l.back(), level, level * 1e-4) << level;
  }
}

TEST(TransientShaper, AHitIsRaisedAndItsTailLowered) {
  TransientShaper t;
  t.prepare(48000, 1024);
  t.set_params({{"attack_db", 12}, {"sustain_db", -12}});
  std::vector<float> l(48000, 0.0f);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = float(std::exp(-double(i) / 4800.0) * std::sin(2 * kPi * 200 * i / 48000.0));
  auto r = l;
  const auto in = l;
  run(t, l, r);
  EXPECT_GT(peak_of(std::span<const float>(l).first(480)), 1.5 * peak_of(std::span<const float>(in).first(480)));
  EXPECT_LT(peak_of(std::span<const float>(l).subspan(24000, 2400)), 0.5 * peak_of(std::span<const float>(in).subspan(24000, 2400)));
}

TEST(DeEsser, QuietHighBandReproducesTheInputAndLoudOneIsCapped) {
  DeEsser d;
  d.prepare(48000, 1024);
  d.set_params({{"freq", 6000}, {"threshold_db", -10}, {"amount_db", 8}});
  auto l = sine(24000, 8000, 0.05), r = l;
  const auto in = l;
  run(d, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], in[i], 1e-5);

  DeEsser loud;
  loud.prepare(48000, 1024);
  loud.set_params({{"freq", 4000}, {"threshold_db", -40}, {"amount_db", 8}});
  auto a = sine(48000, 12000, 0.5), b = a;
  run(loud, a, b);
  EXPECT_NEAR(db(rms_of(std::span<const float>(a).subspan(40000))) - db(0.5 / std::sqrt(2.0)), -8.0, 0.3);
}

TEST(MultibandCompressor, NoReductionSumsFlat) {
  MultibandCompressor m;
  m.prepare(48000, 1024);
  m.set_params({{"low_threshold_db", 0}, {"mid_threshold_db", 0}, {"high_threshold_db", 0}});
  for (double f : {60.0, 150.0, 1000.0, 3000.0, 10000.0}) {
    m.reset();
    auto l = sine(48000, f, 0.3), r = l;
    run(m, l, r);
    EXPECT_NEAR(db(rms_of(std::span<const float>(l).subspan(24000))), db(0.3 / std::sqrt(2.0)), 0.01) << f;
  }
}

TEST(OptoAndFet, MixZeroReturnsTheDryInput) {
  for (const char* kind : {"opto", "fet", "buscomp", "compressor"}) {
    auto d = create_builtin(kind);
    d->prepare(48000, 1024);
    d->set_params({{"mix", 0}, {"input_db", 30}, {"peak_reduction", 1}, {"threshold_db", -40}});
    auto l = sine(4800, 100, 0.9), r = sine(4800, 150, 0.7);
    const auto il = l, ir = r;
    run(*d, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_NEAR(l[i], il[i], 1e-6) << kind;
      ASSERT_NEAR(r[i], ir[i], 1e-6) << kind;
    }
  }
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

// Held (DC) levels make each detector settle on its gain computer; the
// reduction readout must then equal the closed-form curve of the device.
TEST(DynamicsFamily, HeldLevelSettlesOnTheGainComputer) {
  struct Case {
    const char* kind;
    ParamMap params;
    double level;
    double expected_db;
  };
  const double fet_over = 0.0;  // exactly -10 dBFS driven: the middle of the knee
  const Case cases[] = {
      // FET, ratio 4 (slope 0.75, knee 6): s * k / 8.
      {"fet", {{"input_db", 0}, {"ratio", 4}}, std::pow(10.0, -10.0 / 20.0), 0.75 * 6.0 / 8.0 + fet_over},
      // FET, ratio 20 (knee 2): 6 dB over, above the knee: s * over.
      {"fet", {{"input_db", 6}, {"ratio", 20}}, std::pow(10.0, -10.0 / 20.0), 0.95 * 6.0},
      // Bus compressor: 1.5 dB over a -20 dB threshold, fixed 3 dB knee: slope * 1.5.
      {"buscomp", {{"threshold_db", -20}, {"ratio", 4}, {"attack_ms", 1}}, std::pow(10.0, -18.5 / 20.0), 0.75 * 1.5},
      // Bus compressor, ratio 10, 10 dB over: hard part of the curve.
      {"buscomp", {{"threshold_db", -20}, {"ratio", 10}}, std::pow(10.0, -10.0 / 20.0), 0.9 * 10.0},
      // Opto: peak_reduction 0.5 -> threshold -20 dB; compress (slope 0.667, knee 12).
      {"opto", {{"peak_reduction", 0.5}}, 0.5, 0.667 * (20 * std::log10(0.5) + 20)},
      // Opto limit: slope 0.917, knee 5.
      {"opto", {{"peak_reduction", 0.5}, {"limit", 1}}, 0.5, 0.917 * (20 * std::log10(0.5) + 20)},
  };
  for (const Case& c : cases) {
    auto d = create_builtin(c.kind);
    d->prepare(48000, 1024);
    d->set_params(c.params);
    for (int block = 0; block < 1500; ++block) {  // 16 s: past the slowest release
      std::vector<float> l(512, float(c.level)), r = l;
      d->process(l, r, {});
    }
    EXPECT_NEAR(d->shared()->value(0), c.expected_db, 0.01) << c.kind;
  }
}

TEST(FetCompressor, RatioSnapsToItsFourSettings) {
  // 6 -> 8 and 16 -> 20 give the same curve as asking for 8 and 20.
  const double level = std::pow(10.0, 0.0 / 20.0);  // 10 dB over the fixed threshold
  auto reduction = [&](double ratio) {
    auto d = create_builtin("fet");
    d->prepare(48000, 1024);
    d->set_params({{"input_db", 0}, {"ratio", ratio}});
    for (int block = 0; block < 200; ++block) {
      std::vector<float> l(512, float(level)), r = l;
      d->process(l, r, {});
    }
    return d->shared()->value(0);
  };
  EXPECT_FLOAT_EQ(reduction(6), reduction(8));
  EXPECT_FLOAT_EQ(reduction(16), reduction(20));
  EXPECT_FLOAT_EQ(reduction(10), reduction(12));
  EXPECT_NEAR(reduction(8), 10.0 * (1 - 1.0 / 8), 0.01);
}

TEST(Meters, ConstantInputPublishesOnePointPerStride) {
  Compressor c;
  c.prepare(48000, 1024);
  c.set_params({});
  auto meters = c.shared();
  EXPECT_EQ(meters->meter_rate.load(), 120.0f);
  for (int i = 0; i < 10; ++i) {
    std::vector<float> l(400, 0.25f), r = l;
    c.process(l, r, {});
  }
  for (int t = 0; t < 4; ++t) EXPECT_EQ(meters->taps[t].position(), 10u) << t;
  EXPECT_EQ(read_tap_latest(meters->taps[0], 1)[0], 0.25f);
}

}  // namespace
}  // namespace vornell
