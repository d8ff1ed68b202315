// Amp simulator against the product of its filters' responses in the
// small-signal region, the response-curve bands and the rig EQ.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/amp/amp_sim.h"
#include "tests/engine/dsp/test_signals.h"

namespace vornell {
namespace {

constexpr float kRate = 48000.0f;

double magnitude(const BiquadCoeffs& c, double freq) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * testing::kPi * freq / kRate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                  (1.0 + double(c.a1) * z1 + double(c.a2) * z2));
}

double level_db_of(AmpSim& a, double freq, double amp) {
  const std::size_t n = 72000;
  std::vector<float> l = testing::sine(n, freq, amp), r = l;
  testing::run(a, l, r);
  return testing::db(testing::rms_of(std::span<const float>(l.data() + 24000, n - 24000)) / (amp / std::sqrt(2.0)));
}

TEST(AmpSim, CleanSmallSignalIsTheFilterChainTimesTheShaperSlope) {
  // Clean model: tanh(drive a + 0.15) - tanh(0.15) has slope drive x
  // (1 - tanh(0.15)^2) at rest; everything else is linear filters.
  const struct {
    double freq;
    bool cab;
    double bass, treble;
  } cases[] = {{1000, true, 0, 0}, {220, true, 6, -3}, {3000, false, -6, 9}, {100, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freq);
    AmpSim a;
    a.prepare(kRate, 1024);
    a.set_params({{"model", 0}, {"gain_db", 12}, {"cab", c.cab ? 1 : 0}, {"bass", c.bass}, {"treble", c.treble},
                  {"level_db", 0}});
    double h = a.drive() * (1.0 - std::pow(std::tanh(0.15), 2.0));
    const auto& chain = a.chain(0);
    for (int k : {6, 7, 8, 9, 11, 12, 13, 14}) h *= magnitude(chain[std::size_t(k)].c, c.freq);
    if (c.cab)
      for (int k = 0; k <= 5; ++k) h *= magnitude(chain[std::size_t(k)].c, c.freq);
    EXPECT_NEAR(level_db_of(a, c.freq, 1e-4), testing::db(h), 0.05);
  }
}

TEST(AmpSim, SilenceStaysSilentInEveryModel) {
  for (int model : {0, 1, 2}) {
    SCOPED_TRACE(model);
    AmpSim a;
    a.prepare(kRate, 1024);
    a.set_params({{"model", model}, {"gain_db", 48}, {"level_db", 12}});
    std::vector<float> l(96000, 0.0f), r(96000, 0.0f);
    testing::run(a, l, r);
    EXPECT_LT(testing::peak_of(std::span<const float>(l.data() + 48000, 48000)), 1e-5);
  }
}

TEST(AmpSim, ParameterMapping) {
  const struct {
    ParamMap params;
    int model;
    float level_db;
    bool cab;
  } cases[] = {
      {{}, 1, -6.0f, true},  // an absent level is -6 dB, not the catalogue's -10
      {{{"model", 1.5}, {"level_db", -10}}, 2, -10.0f, true},
      {{{"model", -1}, {"cab", 0}}, 0, -6.0f, false},
      {{{"model", 0.4}, {"cab", 0.6}, {"level_db", 1e9}}, 0, 12.0f, true},
  };
  for (const auto& c : cases) {
    AmpSim a;
    a.prepare(kRate, 1024);
    a.set_params(c.params);
    EXPECT_EQ(a.model(), c.model);
    EXPECT_NEAR(20.0 * std::log10(a.level()), c.level_db, 1e-4);
    EXPECT_EQ(a.cab_on(), c.cab);
  }
}

TEST(AmpSim, WaveTapGetsOneMonoEntryPerSampleAndValuesArePeaks) {
  AmpSim a;
  a.prepare(kRate, 1024);
  a.set_params({{"model", 2}});
  std::vector<float> l = testing::sine(300, 440, 0.5), r(300, 0.0f);
  const uint64_t before = a.shared()->taps[0].position();
  testing::run(a, l, r, 300);
  EXPECT_EQ(a.shared()->taps[0].position() - before, 300u);
  EXPECT_FLOAT_EQ(a.shared()->taps[0].slot(299), (l[299] + r[299]) * 0.5f);
  EXPECT_NEAR(a.shared()->value(0), 0.5f, 1e-3);
  EXPECT_NEAR(a.shared()->value(2), std::max(testing::peak_of(l), testing::peak_of(r)), 1e-6);
}

TEST(AmpCurveBands, ToneStackAloneOrWithTheCabinet) {
  const auto off = amp_curve_bands(20.0f, -3.0f, 1.0f, 2.0f, false);
  ASSERT_EQ(off.size(), 4u);
  EXPECT_EQ(off[0].kind, 3);
  EXPECT_EQ(off[0].gain_db, 20.0f);  // not clamped here
  EXPECT_EQ(off[1].freq_hz, 650.0f);
  EXPECT_EQ(off[3].q, 0.9f);
  const auto on = amp_curve_bands(0, 0, 0, 0, true);
  ASSERT_EQ(on.size(), 10u);
  const struct {
    uint8_t kind;
    float freq, q, gain;
  } cab[] = {{1, 85, 0.9f, 0}, {2, 115, 1.2f, 3}, {2, 420, 1.0f, -3.5f},
             {2, 2700, 1.3f, 4}, {0, 5200, 0.8f, 0}, {0, 6000, 0.6f, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(on[4 + i].kind, cab[i].kind);
    EXPECT_EQ(on[4 + i].freq_hz, cab[i].freq);
    EXPECT_EQ(on[4 + i].q, cab[i].q);
    EXPECT_EQ(on[4 + i].gain_db, cab[i].gain);
  }
}

TEST(RigGraphicEq, SilentBeforePrepareFlatAtZeroAndNoRedesignOnSameGains) {
  RigGraphicEq eq;
  std::vector<float> l(64, 0.5f), r(64, 0.5f);
  testing::run(eq, l, r);
  EXPECT_EQ(testing::peak_of(l), 0.0);

  eq.prepare(kRate, 1024);
  std::vector<float> in = testing::pink_noise(2000, 0.5, 3), a = in, b = in;
  testing::run(eq, a, b);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(a[i], in[i], 1e-6);

  const int designs = eq.designs();
  eq.set_params({{"low", 3}, {"mid", -2}, {"high", 1}});
  EXPECT_EQ(eq.designs(), designs + 1);
  eq.set_params({{"low", 3}, {"mid", -2}, {"high", 1}});
  EXPECT_EQ(eq.designs(), designs + 1);
}

TEST(RigGraphicEq, LowShelfGainAtLowFrequency) {
  RigGraphicEq eq;
  eq.set_params({{"low", 6}});
  eq.prepare(kRate, 1024);  // designs with the stored gains
  std::vector<float> l = testing::sine(96000, 30, 0.1), r = l;
  testing::run(eq, l, r);
  EXPECT_NEAR(testing::db(testing::rms_of(std::span<const float>(l.data() + 48000, 48000)) / (0.1 / std::sqrt(2.0))),
              6.0, 0.3);
}

}  // namespace
}  // namespace vornell
