#include "engine/dsp/extras/vocal_rider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/factory.h"
#include "engine/dsp/tap/device_meters.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

double from_db(double d) { return std::pow(10.0, d / 20.0); }

// A rider prepared at `rate` with the given parameters over the defaults.
std::unique_ptr<BuiltinProcessor> rider(float rate, ParamMap params = {}) {
  auto d = create_builtin("rider");
  d->prepare(rate, 512);
  d->set_params(params);
  return d;
}

// Feeds a constant (both channels) one sample at a time and returns the ride
// in dB after every sample, read from the device's readout.
std::vector<double> ride_trace(BuiltinProcessor& d, float level, std::size_t n) {
  std::vector<double> out(n);
  auto meters = d.shared();
  for (std::size_t i = 0; i < n; ++i) {
    float l = level, r = level;
    d.process(std::span<float>(&l, 1), std::span<float>(&r, 1), {});
    out[i] = meters->value(0);
  }
  return out;
}

TEST(Rider, SteadyLevelIsRiddenTowardTheTargetWithinTheRange) {
  // A steady level L settles at clamp(target - L, -range, +range). DC with the
  // detector high-pass off has an exact power; a 1 kHz sine through it almost.
  struct Case {
    const char* what;
    double level_db, target, range;
    bool sine;
  };
  const Case cases[] = {
      {"quiet voice limited by the range", -30, -18, 6, false},
      {"quiet voice fully lifted", -30, -18, 18, false},
      {"loud voice brought down", -6, -18, 18, false},
      {"loud voice limited by the range", -6, -24, 6, false},
      {"range 0 never rides", -30, -18, 0, false},
      {"sine through the voice filter", -30, -18, 6, true},
      {"louder sine through the voice filter", -12, -20, 12, true},
  };
  for (float rate : {44100.0f, 96000.0f})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(rate)));
      const double want = std::clamp(c.target - c.level_db, -c.range, c.range);
      auto d = rider(rate, {{"target_db", c.target}, {"range_db", c.range}, {"voice_only", c.sine ? 1.0 : 0.0}});
      const std::size_t n = std::size_t(4.0 * rate);  // 16 time constants of 250 ms
      std::vector<float> l = c.sine ? sine(n, 1000.0, std::sqrt(2.0) * from_db(c.level_db), rate)
                                    : std::vector<float>(n, float(from_db(c.level_db)));
      std::vector<float> r = l;
      run(*d, l, r);
      EXPECT_NEAR(d->shared()->value(0), want, 0.02);
      EXPECT_EQ(d->shared()->value(1), 0.0f);  // a voice above the gate
      EXPECT_NEAR(d->shared()->value(2), c.level_db, 0.02);
      // The output sits at the level plus the ride.
      const std::size_t tail = std::size_t(0.5 * rate);
      EXPECT_NEAR(db(rms_of(std::span<const float>(l).last(tail))), c.level_db + want, 0.03);
    }
}

TEST(Rider, RidesAtTheSpeedOfSpeedMs) {
  // From silence a steady quiet level asks for the whole range at once, so
  // the ride is a one-pole approach: range x (1 - exp(-t / speed)).
  for (float rate : {44100.0f, 48000.0f, 96000.0f})
    for (double speed : {50.0, 250.0, 1000.0}) {
      SCOPED_TRACE(std::to_string(int(rate)) + " Hz, " + std::to_string(speed) + " ms");
      auto d = rider(rate, {{"speed_ms", speed}, {"voice_only", 0.0}});
      const std::vector<double> g = ride_trace(*d, float(from_db(-30)), std::size_t(3 * speed * 1e-3 * rate));
      for (double tau : {0.5, 1.0, 2.0}) {
        const std::size_t k = std::size_t(tau * speed * 1e-3 * rate);
        EXPECT_NEAR(g[k], 6.0 * (1.0 - std::exp(-tau)), 0.03) << tau << " time constants";
      }
    }
}

TEST(Rider, UnderTheGateABoostFadesAndACutHolds) {
  const float rate = 48000.0f;
  const std::size_t release = std::size_t(0.040 * rate);
  {
    auto d = rider(rate, {{"voice_only", 0.0}, {"gate_db", -50.0}});
    ride_trace(*d, float(from_db(-30)), std::size_t(3 * rate));  // boosted to +6
    const std::vector<double> g = ride_trace(*d, 0.0f, std::size_t(1.0 * rate));
    std::size_t start = 0;
    while (start + 1 < g.size() && g[start + 1] == g[start]) ++start;  // held until the gate closes
    ASSERT_GT(start, 0u);
    ASSERT_LT(start + release, g.size());
    EXPECT_NEAR(g[start], 6.0, 0.02);
    EXPECT_NEAR(g[start + release] / g[start], std::exp(-1.0), 0.01);
    EXPECT_EQ(g.back(), 0.0);  // snapped to exactly 0
    EXPECT_EQ(d->shared()->value(1), 1.0f);
  }
  {
    auto d = rider(rate, {{"voice_only", 0.0}, {"range_db", 12.0}});
    ride_trace(*d, float(from_db(-10)), std::size_t(3 * rate));
    const double cut = d->shared()->value(0);
    EXPECT_NEAR(cut, -8.0, 0.02);
    const std::vector<double> g = ride_trace(*d, float(from_db(-70)), std::size_t(1.0 * rate));
    // The ride moves a little while the level falls toward the gate, then
    // breath never brings the cut back up.
    EXPECT_NEAR(g.back(), cut, 0.2);
    for (std::size_t i = std::size_t(0.1 * rate); i < g.size(); ++i) ASSERT_EQ(g[i], g.back()) << i;
  }
}

TEST(Rider, AFallingLevelHoldsTheRideWhileFastAndSlowLevelsDisagree) {
  // After a drop of D dB the fast (8 ms) and slow (30 ms) powers fall as
  // r + (1 - r) exp(-t / T) with r = 10^(-D/10); while they are more than
  // 6 dB apart the ride holds.
  const float rate = 48000.0f;
  auto d = rider(rate, {{"voice_only", 0.0}, {"range_db", 18.0}, {"gate_db", -80.0}});
  ride_trace(*d, float(from_db(-18)), std::size_t(2 * rate));  // at the target: no ride
  EXPECT_NEAR(d->shared()->value(0), 0.0, 0.01);
  const double drop = 22.0, r = std::pow(10.0, -drop / 10.0);
  const std::vector<double> g = ride_trace(*d, float(from_db(-18 - drop)), std::size_t(3 * rate));
  auto apart = [&](double t) {
    const double fast = r + (1 - r) * std::exp(-t / 0.008), slow = r + (1 - r) * std::exp(-t / 0.030);
    return std::abs(10 * std::log10(fast / slow));
  };
  std::size_t held = 0;
  for (std::size_t i = 1; i < std::size_t(0.2 * rate); ++i) {
    const double t = double(i) / rate;
    if (apart(t) > 6.3 && apart(t - 1.0 / rate) > 6.3) {
      EXPECT_EQ(g[i], g[i - 1]) << "moved at " << t * 1e3 << " ms";
      ++held;
    }
  }
  EXPECT_GT(held, std::size_t(0.01 * rate));  // the closed form holds it for well over 10 ms
  EXPECT_NEAR(g.back(), 18.0, 0.05);          // then the quiet passage is lifted by the range
}

TEST(Rider, VoiceFilterIgnoresRumbleAndOffsets) {
  // A large DC offset on a -30 dB voice: heard through the 80 Hz high-pass it
  // is gone (ride +12); heard plain, the power is 0.25 + 0.001 and the voice
  // is cut by 12 dB.
  for (double voice_only : {1.0, 0.0}) {
    auto d = rider(48000.0f, {{"voice_only", voice_only}, {"range_db", 18.0}, {"target_db", -18.0}});
    std::vector<float> l = sine(48000 * 4, 1000.0, std::sqrt(2.0) * from_db(-30));
    for (float& x : l) x += 0.5f;
    std::vector<float> r = l;
    run(*d, l, r);
    const double level = voice_only > 0.5 ? -30.0 : 10 * std::log10(0.25 + 0.001);
    EXPECT_NEAR(d->shared()->value(0), std::clamp(-18.0 - level, -18.0, 18.0), 0.05) << voice_only;
  }
}

TEST(Rider, OutputTrimGlidesWithoutAClick) {
  const float rate = 48000.0f;
  auto d = rider(rate, {{"range_db", 0.0}});
  std::vector<float> l(4800, 0.5f), r = l;
  run(*d, l, r);
  EXPECT_FLOAT_EQ(l.back(), 0.5f);
  d->set_params({{"range_db", 0.0}, {"output_db", -12.0}});
  l.assign(4800, 0.5f);
  r = l;
  run(*d, l, r, 64);
  const double target = from_db(-12);
  double max_step = 0.0;
  float prev = 0.5f;
  for (std::size_t n = 0; n < l.size(); ++n) {
    // 0.2 % of the remaining difference per sample.
    const double want = 0.5 * (target + (1.0 - target) * std::pow(0.998, double(n + 1)));
    ASSERT_NEAR(l[n], want, 2e-4) << n;
    max_step = std::max(max_step, double(std::abs(l[n] - prev)));
    prev = l[n];
  }
  EXPECT_LT(max_step, 0.5 * (1.0 - target) * 0.0021);
}

TEST(Rider, MetersAndReadoutsFollowThePreparedRate) {
  auto d = create_builtin("rider");
  EXPECT_EQ(d->latency(), 0u);
  auto meters = d->shared();
  ASSERT_NE(meters, nullptr);
  ASSERT_EQ(meters->taps.size(), 3u);
  // Unprepared it runs as at 48 kHz with a history point every 400 samples.
  std::vector<float> l(4000, 0.1f), r = l;
  run(*d, l, r);
  EXPECT_EQ(meters->taps[0].position(), 10u);
  EXPECT_GT(meters->value(0), 0.0f);
  d->prepare(44100.0f, 256);
  EXPECT_FLOAT_EQ(meters->meter_rate.load(), 44100.0f / 368.0f);
  // An empty block rewrites the readouts from the cleared state.
  d->process({}, {}, {});
  EXPECT_EQ(meters->value(0), 0.0f);
  EXPECT_EQ(meters->value(1), 1.0f);
  EXPECT_NEAR(meters->value(2), -140.0, 1e-3);  // the power floor, 1e-14
  // The gain-reduction history keeps the ride of the interval's last sample.
  l.assign(368 * 4, float(from_db(-30)));
  r = l;
  run(*d, l, r, 368);
  const float last_ride = meters->value(0);
  EXPECT_EQ(meters->taps[2].slot(meters->taps[2].position() - 1), last_ride);
}

}  // namespace
}  // namespace vornell
