// The time and space effects (delay, phaser, flanger, tremolo, chorus,
// reverb) and the click instrument, checked against closed-form responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/biquad.h"
#include "engine/dsp/catalogue.h"
#include "engine/dsp/click/click_track.h"
#include "engine/dsp/denormals.h"
#include "engine/dsp/echo/styled_delay.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/modfx/modfx.h"
#include "engine/dsp/reverb/algo_reverb.h"
#include "engine/dsp/tap/device_meters.h"
#include "test_signals.h"

namespace vornell {
namespace {

using testing::kPi;

ParamMap defaults_of(std::string_view kind) {
  ParamMap m;
  for (const ParamSpec& p : find_device_spec(kind)->params) m[std::string(p.name)] = p.default_value;
  return m;
}

std::unique_ptr<BuiltinProcessor> make_device(std::string_view kind, const ParamMap& params, float rate = 48000.0f) {
  auto dev = create_builtin(kind);
  dev->prepare(rate, 1024);
  dev->set_params(params);
  return dev;
}

// Renders a mono signal through a device (both channels fed alike) and
// returns the left output.
std::vector<float> render(BuiltinProcessor& dev, std::vector<float> in, std::size_t block = 256,
                          ProcessContext ctx = {}) {
  std::vector<float> r = in;
  testing::run(dev, in, r, block, ctx);
  return in;
}

std::vector<float> impulse(std::size_t n, float amp = 1.0f) {
  std::vector<float> v(n, 0.0f);
  v[0] = amp;
  return v;
}

// Amplitude of the component at `freq` in v[start..], by least squares
// against a sine and a cosine over whole periods.
double amplitude_at(const std::vector<float>& v, double freq, std::size_t start, double rate = 48000.0) {
  const double period = rate / freq;
  const std::size_t count = std::size_t(std::floor(double(v.size() - start) / period) * period);
  double s = 0, c = 0;
  for (std::size_t i = start; i < start + count; ++i) {
    const double ph = 2.0 * kPi * freq * double(i) / rate;
    s += double(v[i]) * std::sin(ph);
    c += double(v[i]) * std::cos(ph);
  }
  return 2.0 * std::hypot(s, c) / double(count);
}

TEST(TimeDevices, RegisteredAsRealDevices) {
  for (const char* kind : {"delay", "phaser", "flanger", "tremolo", "chorus", "reverb", "click"}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(builtin_is_pass_through(kind));
  }
}

// ---------------------------------------------------------------- delay

TEST(StyledDelayTest, FeelPlacesTheFirstRepeatLateAndTheSecondOnTheGrid) {
  ParamMap p = defaults_of("delay");
  p["time_ms"] = 250;
  p["feel"] = 33;
  p["mix"] = 1;
  p["feedback"] = 0.5;
  p["low_cut"] = 20;
  p["high_cut"] = 20000;
  auto dev = make_device("delay", p);
  const auto out = render(*dev, impulse(48000));
  EXPECT_NEAR(out[15960], 1.0, 1e-3);
  for (std::size_t i = 0; i < 15959; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  auto peak_in = [&](std::size_t a, std::size_t b) {
    return std::size_t(std::max_element(out.begin() + long(a), out.begin() + long(b),
                                        [](float x, float y) { return std::abs(x) < std::abs(y); }) -
                       out.begin());
  };
  // The second repeat went once round the loop: feedback 0.5 times the
  // impulse response of the loop's high-pass then low-pass, starting back on
  // the beat grid at 2 x 12000.
  EXPECT_NEAR(double(peak_in(16100, 30000)), 24000.0, 1.0);
  Biquad hp{design_biquad(FilterKind::HighPass, 48000, 20, 0.7071068f, 0)};
  Biquad lp{design_biquad(FilterKind::LowPass, 48000, 20000, 0.7071068f, 0)};
  for (std::size_t k = 0; k < 400; ++k) {
    const float want = 0.5f * lp.process(hp.process(k == 0 ? 1.0f : 0.0f));
    ASSERT_NEAR(out[24000 + k], want, 2e-3) << k;
  }
  // The third lays back again: 3 x 12000 + 0.33 x 12000.
  EXPECT_NEAR(double(peak_in(30000, 47000)), 39960.0, 2.0);
}

struct DelayTimeCase {
  double sync;
  double time_ms;
  double bpm;
  std::size_t expected;
};

TEST(StyledDelayTest, DelayTimeFreeOrSyncedToTheTempo) {
  const DelayTimeCase cases[] = {
      {0.5, 700, 120, 12000},   // 1/8 at 120 bpm, whatever time_ms says
      {1.0, 100, 90, 32000},    // a quarter at 90 bpm
      {0.0, 100, 120, 4800},    // free
      {4.0, 350, 60, 143999},   // 4 s is beyond the lines: (216000 - 2) / 1.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ParamMap p = defaults_of("delay");
    p["sync"] = c.sync;
    p["time_ms"] = c.time_ms;
    p["mix"] = 1;
    p["feedback"] = 0;
    auto dev = make_device("delay", p);
    ProcessContext ctx;
    ctx.bpm = c.bpm;
    const auto out = render(*dev, impulse(c.expected + 64), 512, ctx);
    const std::size_t at = std::size_t(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_NEAR(double(at), double(c.expected), 1.0);
    EXPECT_GT(out[at], 0.5f);
  }
}

TEST(StyledDelayTest, MixZeroIsDryAndUnpreparedIsUntouched) {
  std::vector<float> noise = testing::pink_noise(8000, 0.5, 3);
  for (int style = 0; style <= 4; ++style) {
    SCOPED_TRACE(style);
    ParamMap p = defaults_of("delay");
    p["mix"] = 0;
    p["style"] = style;
    p["saturation"] = 0.7;
    p["wobble"] = 0.5;
    auto dev = make_device("delay", p);
    EXPECT_EQ(render(*dev, noise), noise);
  }
  StyledDelay raw;
  std::vector<float> l = noise, r = noise;
  raw.process(l, r, ProcessContext{});
  EXPECT_EQ(l, noise);
}

TEST(StyledDelayTest, DuckingHoldsTheRepeatsDownWhileTheInputIsLoud) {
  struct Case {
    double amp;
    double expected_db;
  };
  for (const Case c : {Case{0.2, 24.0}, Case{0.004, 0.0}}) {  // -14 dBFS: full; -48 dBFS: none
    ParamMap p = defaults_of("delay");
    p["duck"] = 1;
    auto dev = make_device("delay", p);
    render(*dev, testing::sine(48000, 440, c.amp));
    EXPECT_NEAR(dev->shared()->value(1), c.expected_db, 0.5) << c.amp;
  }
}

TEST(StyledDelayTest, EchoPatternOfTheDefaultsAndOfTheSpaceEcho) {
  const auto taps = delay_echo_pattern(ParamMap{}, 120, 100.0);
  ASSERT_EQ(taps.size(), 8u);  // the ninth would fall below -70 dB
  for (std::size_t v = 0; v < taps.size(); ++v) {
    EXPECT_NEAR(taps[v].time_s, 0.35 * double(v + 1), 1e-9);
    EXPECT_NEAR(taps[v].level_db, double(v) * 20.0 * std::log10(0.35), 1e-4);
  }
  ParamMap space{{"style", 3}, {"heads", 6}, {"time_ms", 300}, {"feedback", 0.5}};
  const auto s = delay_echo_pattern(space, 120, 1.85);
  ASSERT_EQ(s.size(), 6u);
  const double k = 20.0 * std::log10(1.0 / std::sqrt(3.0));
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(s[i].time_s, 0.3 * double(i + 1), 1e-9);
    EXPECT_NEAR(s[i].level_db, (i < 3 ? 0.0 : 20.0 * std::log10(0.5)) + k, 1e-3);
    EXPECT_TRUE(s[i].left && s[i].right);
  }
  ParamMap ping{{"ping_pong", 1}, {"feedback", 0}};
  const auto pp = delay_echo_pattern(ping, 120, 10.0);
  ASSERT_EQ(pp.size(), 1u);
  EXPECT_TRUE(pp[0].left);
  EXPECT_FALSE(pp[0].right);
}

TEST(StyledDelayTest, PingPongAlternatesSides) {
  ParamMap p = defaults_of("delay");
  p["style"] = 4;
  p["time_ms"] = 100;
  p["mix"] = 1;
  p["feedback"] = 0.5;
  p["low_cut"] = 20;
  p["high_cut"] = 20000;
  auto dev = make_device("delay", p);
  std::vector<float> l = impulse(12000), r = impulse(12000);
  testing::run(*dev, l, r);
  EXPECT_NEAR(l[4800], 1.0, 1e-3);  // the mono input first on the left
  EXPECT_NEAR(r[4800], 0.0, 1e-6);
  EXPECT_GT(std::abs(r[9600]) + std::abs(r[9601]), 0.4f);  // then the right
  EXPECT_LT(std::abs(l[9600]), 1e-3f);
}

TEST(StyledDelayTest, LargeTimeChangesCrossfadeInDigitalAndGlideOnTape) {
  struct Case {
    int style;
    double to_ms;
    bool jumps;
  };
  for (const Case c : {Case{0, 400, true}, Case{0, 310, false}, Case{1, 400, false}, Case{4, 400, true}}) {
    SCOPED_TRACE(std::to_string(c.style) + " to " + std::to_string(c.to_ms));
    ParamMap p = defaults_of("delay");
    p["style"] = c.style;
    p["time_ms"] = 300;
    auto dev = make_device("delay", p);
    std::vector<float> l(256), r(256);
    dev->process(l, r, ProcessContext{});
    EXPECT_NEAR(dev->shared()->value(0), 0.3f, 1e-6f);
    p["time_ms"] = c.to_ms;
    dev->set_params(p);
    dev->process(l, r, ProcessContext{});
    const float now = dev->shared()->value(0);
    if (c.jumps) {
      EXPECT_NEAR(now, c.to_ms / 1000.0, 1e-4);
    } else {
      // A glide with a 1/24 s time constant: 256 samples cover about 20 %.
      const double covered = (now - 0.3) / (c.to_ms / 1000.0 - 0.3);
      EXPECT_NEAR(covered, 1.0 - std::exp(-256.0 / 2000.0), 0.01);
    }
  }
}

TEST(StyledDelayTest, SpaceEchoHeadsAndWidth) {
  ParamMap p = defaults_of("delay");
  p["style"] = 3;
  p["heads"] = 3;  // heads 1 and 2
  p["time_ms"] = 100;
  p["feedback"] = 0;
  p["mix"] = 1;
  p["ping_pong"] = 1;  // no effect on the space echo
  auto dev = make_device("delay", p);
  std::vector<float> l = impulse(12000), r = impulse(12000);
  testing::run(*dev, l, r);
  const float g = 1.0f / std::sqrt(2.0f);
  EXPECT_NEAR(l[4800], g, 1e-5);
  EXPECT_NEAR(l[9600], g, 1e-5);
  EXPECT_NEAR(r[4800], g, 1e-5);
  double rest = 0;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (i != 4800 && i != 9600) rest += std::abs(l[i]);
  EXPECT_LT(rest, 1e-5);

  // Width 0 puts the mid of the ping-pong repeats on both sides.
  ParamMap w = defaults_of("delay");
  w["style"] = 4;
  w["width"] = 0;
  w["mix"] = 1;
  auto narrow = make_device("delay", w);
  std::vector<float> a = testing::pink_noise(40000, 0.5, 21), b = testing::pink_noise(40000, 0.5, 22);
  testing::run(*narrow, a, b);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(a[i], b[i]) << i;
}

// ---------------------------------------------------------------- phaser

// 0.5 (1 + A^N) with A the first-order all-pass whose phase is -90 degrees at
// the centre: the phaser with no sweep and no feedback at mix 0.5.
double phaser_closed_form_db(double f, double centre, int stages, double rate = 48000.0) {
  const double t = std::tan(kPi * centre / rate);
  const double a = (t - 1.0) / (t + 1.0);
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
  const std::complex<double> A = (a + z1) / (1.0 + a * z1);
  return testing::db(std::abs(0.5 * (1.0 + std::pow(A, stages))));
}

TEST(PhaserTest, StaticResponseMatchesTheAllPassChain) {
  for (int stages : {2, 4, 6, 10}) {
    ParamMap p = defaults_of("phaser");
    p["stages"] = stages;
    p["depth"] = 0;
    p["feedback"] = 0;
    p["mix"] = 0.5;
    p["center_hz"] = 1000;
    for (double f : {20.0, 150.0, 600.0, 1000.0, 2500.0, 9000.0, 21000.0}) {
      SCOPED_TRACE(std::to_string(stages) + " stages at " + std::to_string(f));
      auto dev = make_device("phaser", p);
      const auto out = render(*dev, testing::sine(48000 * 2, f, 0.5));
      const double got = testing::db(amplitude_at(out, f, 48000) / 0.5);
      const double want = phaser_closed_form_db(f, 1000, stages);
      if (want > -30.0)
        EXPECT_NEAR(got, want, 0.05);
      else
        EXPECT_LT(got, -30.0);
    }
  }
}

TEST(PhaserTest, NotchAtTheCentreIsDeepAndFarAwayIsFlat) {
  for (int stages : {2, 6, 10}) {  // the centre is an odd multiple of 180 degrees
    SCOPED_TRACE(stages);
    ParamMap p = defaults_of("phaser");
    p["stages"] = stages;
    p["depth"] = 0;
    p["feedback"] = 0;
    p["mix"] = 0.5;
    p["center_hz"] = 800;
    auto notch = make_device("phaser", p);
    const auto out = render(*notch, testing::sine(96000, 800, 0.5));
    EXPECT_LT(testing::db(amplitude_at(out, 800, 48000) / 0.5), -40.0);
    for (double f : {20.0, 20000.0}) {
      auto flat = make_device("phaser", p);
      const auto o = render(*flat, testing::sine(96000, f, 0.5));
      EXPECT_NEAR(testing::db(amplitude_at(o, f, 48000) / 0.5), 0.0, 0.5) << f;
    }
  }
}

TEST(PhaserTest, SweepStaysInsideItsRange) {
  ParamMap p = defaults_of("phaser");
  p["depth"] = 1;
  p["center_hz"] = 4000;
  p["rate_hz"] = 10;
  auto dev = make_device("phaser", p);
  float lo = 1e9f, hi = 0.0f;
  std::vector<float> l(16), r(16);
  for (int b = 0; b < 3000; ++b) {
    dev->process(l, r, ProcessContext{});
    const float f = dev->shared()->value(2);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  EXPECT_NEAR(hi, 21600.0f, 1.0f);  // 4000 x 2^2.5 is held at 0.45 fs
  EXPECT_NEAR(lo, 4000.0f / std::pow(2.0f, 2.5f), 5.0f);
}

TEST(SyncedLfoTest, LockedPhaseComesFromTheSongPosition) {
  struct Case {
    double bpm;
    uint64_t position;
    float sync;
    double phase;
    double rate_hz;
  };
  const Case cases[] = {
      {120, 144000, 4, 0.5, 0.5},  // beat 6 of a 4-beat cycle
      {120, 0, 4, 0.0, 0.5},
      {120, 36000, 1, 0.5, 2.0},   // beat 1.5 of a 1-beat cycle
      {10, 144000, 2, 0.5, 1.0 / 6.0},  // below 20 bpm the LFO takes 20: beat 1
  };
  for (const Case& c : cases) {
    SyncedLfo lfo;
    lfo.block(ProcessContext{}, 48000, 1.0f, c.sync, 5000);  // some history first
    ProcessContext ctx;
    ctx.playing = true;
    ctx.bpm = c.bpm;
    ctx.position = c.position;
    const LfoBlock b = lfo.block(ctx, 48000, 1.0f, c.sync, 256);
    EXPECT_NEAR(b.start_phase, c.phase, 1e-9) << c.position;
    EXPECT_NEAR(b.rate_hz, c.rate_hz, 1e-6) << c.position;
  }
}

TEST(SyncedLfoTest, StoppedTransportAndRateChangesKeepThePhaseRunning) {
  SyncedLfo lfo;
  ProcessContext ctx;
  ctx.playing = true;
  ctx.position = 30000;  // beat 1.25 at 120 bpm
  lfo.block(ctx, 48000, 1.0f, 4.0f, 1000);
  ctx.playing = false;  // from here the beat runs on by itself
  const LfoBlock stopped = lfo.block(ctx, 48000, 1.0f, 4.0f, 1000);
  EXPECT_NEAR(stopped.start_phase, (1.25 + 1000.0 / 24000.0) / 4.0, 1e-9);

  SyncedLfo free;
  const LfoBlock first = free.block(ProcessContext{}, 48000, 1.0f, 0.0f, 1234);
  EXPECT_EQ(first.start_phase, 0.0);
  const LfoBlock faster = free.block(ProcessContext{}, 48000, 3.0f, 0.0f, 100);
  EXPECT_NEAR(faster.start_phase, 1234.0 / 48000.0, 1e-12);  // continuous across the change
  const LfoBlock next = free.block(ProcessContext{}, 48000, 3.0f, 0.0f, 100);
  EXPECT_NEAR(next.start_phase, 1234.0 / 48000.0 + 100.0 * 3.0 / 48000.0, 1e-12);
}

// ---------------------------------------------------------------- flanger

TEST(FlangerTest, LatencyOnlyWithThroughZero) {
  struct Case {
    bool through_zero;
    float rate;
    std::size_t latency;
  };
  for (const Case c : {Case{false, 48000, 0}, Case{true, 48000, 480}, Case{true, 44100, 441}}) {
    ParamMap p = defaults_of("flanger");
    p["through_zero"] = c.through_zero ? 1 : 0;
    auto dev = make_device("flanger", p, c.rate);
    EXPECT_EQ(dev->latency(), c.latency);
  }
}

TEST(FlangerTest, ThroughZeroDelaysTheDryPathByItsLatency) {
  ParamMap p = defaults_of("flanger");
  p["through_zero"] = 1;
  p["mix"] = 0;
  p["feedback"] = 0;  // the dry path reads the loop's line, so feedback would colour it
  auto dev = make_device("flanger", p);
  const std::size_t lat = dev->latency();
  const auto in = testing::pink_noise(6000, 0.5, 9);
  const auto out = render(*dev, in, 100);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], i < lat ? 0.0f : in[i - lat]) << i;
}

TEST(FlangerTest, ThroughZeroCancelsWhereTheSweepMeetsTheDryPath) {
  ParamMap p = defaults_of("flanger");
  p["through_zero"] = 1;
  p["depth"] = 0;  // the sweep parked on the 10 ms dry path
  p["feedback"] = 0;
  p["mix"] = 0.5;
  auto dev = make_device("flanger", p);
  const auto out = render(*dev, testing::pink_noise(6000, 0.5, 4));
  EXPECT_EQ(testing::peak_of(out), 0.0);
}

TEST(FlangerTest, FixedDelayCombImpulseResponse) {
  ParamMap p = defaults_of("flanger");
  p["depth"] = 0;
  p["feedback"] = 0.5;
  p["delay_ms"] = 1;
  p["mix"] = 0.5;
  auto dev = make_device("flanger", p);
  const auto out = render(*dev, impulse(300));
  // Dry half, then the echo train: the first repeat after 48 samples, each
  // further one a loop later (the 48-sample read plus the one-sample
  // feedback state), scaled by the feedback.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  double rest = 0;
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (i >= 48 && (i - 48) % 49 == 0) {
      const int k = int((i - 48) / 49);
      EXPECT_NEAR(out[i], 0.5 * std::pow(0.5, k), 1e-6) << i;
    } else {
      rest += std::abs(out[i]);
    }
  }
  EXPECT_LT(rest, 1e-6);
}

// ---------------------------------------------------------------- tremolo

TEST(TremoloTest, PhaseFollowsTheSongPosition) {
  ParamMap p = defaults_of("tremolo");
  p["sync"] = 4;  // one cycle per 4/4 bar: 96000 samples at 120 bpm
  p["depth"] = 1;
  p["shape"] = 0;
  p["smooth_ms"] = 0;
  p["mix"] = 1;
  auto dev = make_device("tremolo", p);
  // The playhead jumps between these; the gain must follow the song position,
  // not the device's own history.
  for (uint64_t start : {uint64_t(0), uint64_t(144000), uint64_t(100000), uint64_t(7), uint64_t(50000)}) {
    SCOPED_TRACE(start);
    std::vector<float> l(2400, 1.0f), r(2400, 1.0f);
    for (std::size_t s = 0; s < l.size(); s += 240) {
      ProcessContext ctx;
      ctx.playing = true;
      ctx.bpm = 120;
      ctx.position = start + s;
      dev->process(std::span<float>(l.data() + s, 240), std::span<float>(r.data() + s, 240), ctx);
    }
    for (std::size_t i = 200; i < l.size(); ++i) {
      const double beat = double(start + i) / 24000.0;
      const double theta = beat / 4.0 - std::floor(beat / 4.0);
      const double w = std::sin(2.0 * kPi * theta - kPi / 2.0);
      ASSERT_NEAR(l[i], 1.0 - (0.5 - 0.5 * w), 2e-3) << i;
    }
  }
}

TEST(TremoloTest, HalfCycleOffsetPansAndMixZeroIsDry) {
  ParamMap p = defaults_of("tremolo");
  p["depth"] = 1;
  p["phase"] = 180;
  p["smooth_ms"] = 0;
  auto dev = make_device("tremolo", p);
  std::vector<float> l(24000, 1.0f), r(24000, 1.0f);
  testing::run(*dev, l, r);
  for (std::size_t i = 100; i < l.size(); i += 97) EXPECT_NEAR(l[i] + r[i], 1.0, 2e-3) << i;

  p["mix"] = 0;
  auto dry = make_device("tremolo", p);
  const auto noise = testing::pink_noise(4000, 0.5, 1);
  EXPECT_EQ(render(*dry, noise), noise);
}

// ---------------------------------------------------------------- chorus

TEST(ChorusTest, StillSweepIsAFixedDelayPlusHalfTheDry) {
  ParamMap p = defaults_of("chorus");
  p["depth_ms"] = 0;
  p["delay_ms"] = 12;
  p["mix"] = 1;
  p["feedback"] = 0.5;
  auto dev = make_device("chorus", p);
  const auto out = render(*dev, impulse(2000));
  // 12 ms is 576 samples; the delay is formed in 32-bit floats, so a few
  // parts in 1e5 leak into the neighbouring sample.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_NEAR(out[576], 1.0, 2e-4);
  EXPECT_NEAR(out[1152], 0.5, 2e-4);
  double rest = 0;
  for (std::size_t i = 1; i < out.size(); ++i)
    if (i % 576 != 0 && (i - 1) % 576 != 0) rest += std::abs(out[i]);
  EXPECT_LT(rest, 1e-6);

  p["mix"] = 0;
  auto dry = make_device("chorus", p);
  const auto noise = testing::pink_noise(4000, 0.5, 2);
  EXPECT_EQ(render(*dry, noise), noise);
}

// ---------------------------------------------------------------- reverb

// T60 from the Schroeder backward integral of the impulse response's energy
// (both channels): the slope of a straight line fitted from -5 to -35 dB.
double schroeder_t60(const std::vector<float>& l, const std::vector<float>& r, double rate = 48000.0) {
  std::vector<double> edc(l.size());
  double acc = 0;
  for (std::size_t i = l.size(); i-- > 0;) {
    acc += double(l[i]) * l[i] + double(r[i]) * r[i];
    edc[i] = acc;
  }
  const double total = edc[0];
  double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
  for (std::size_t i = 0; i < edc.size(); ++i) {
    const double d = 10.0 * std::log10(edc[i] / total);
    if (d > -5.0 || d < -35.0) continue;
    const double t = double(i) / rate;
    sx += t;
    sy += d;
    sxx += t * t;
    sxy += t * d;
    count += 1;
  }
  const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
  return -60.0 / slope;
}

TEST(AlgoReverbTest, DecayTimeBySchroederIntegration) {
  for (int algo = 0; algo <= 5; ++algo) {
    SCOPED_TRACE(algo);
    ParamMap p = defaults_of("reverb");
    p["algo"] = algo;
    p["decay_s"] = 2;
    p["damping"] = 0;
    p["mod_depth"] = 0;
    p["early"] = 0;
    p["mix"] = 1;
    p["predelay_ms"] = 0;
    p["low_cut"] = 20;
    if (algo == 0) {
      // The classic tank has no decay control: its comb feedback comes from
      // size. Pick the size whose mean comb (1378 samples at 44.1 kHz) falls
      // 60 dB in 2 s.
      const double g = std::pow(10.0, -3.0 * (1378.0 / 44100.0) / 2.0);
      p["size"] = (g - 0.7) / 0.28;
    }
    auto dev = make_device("reverb", p);
    std::vector<float> l = impulse(48000 * 4), r = impulse(48000 * 4);
    ScopedFlushDenormals ftz;
    testing::run(*dev, l, r, 512);
    EXPECT_NEAR(schroeder_t60(l, r), 2.0, 0.3);
  }
}

// The classic tank runs a stretch of samples filter by filter; whatever the
// block size (one sample at a time included), and at a rate where its combs
// are shorter than a stretch, the output is the same to the bit.
TEST(AlgoReverbTest, ClassicTankIsTheSameWhateverTheBlockSize) {
  for (const float rate : {48000.0f, 8000.0f}) {
    SCOPED_TRACE(rate);
    ParamMap p = defaults_of("reverb");
    p["algo"] = 0;
    p["mix"] = 0.7;
    p["size"] = 0.95;
    p["width"] = 0.4;
    p["high_cut"] = 3000;
    p["duck"] = 0.3;
    p["predelay_ms"] = 3;
    const auto noise = testing::pink_noise(12000, 0.6, 9);
    auto reference_dev = make_device("reverb", p, rate);
    const std::vector<float> reference = render(*reference_dev, noise, 1);
    for (const std::size_t block : {7u, 64u, 333u, 1024u}) {
      auto dev = make_device("reverb", p, rate);
      EXPECT_EQ(render(*dev, noise, block), reference) << block;
    }
  }
}

TEST(AlgoReverbTest, MixZeroIsExactlyDry) {
  const auto noise = testing::pink_noise(20000, 0.7, 5);
  for (int algo = 0; algo <= 5; ++algo) {
    SCOPED_TRACE(algo);
    ParamMap p = defaults_of("reverb");
    p["algo"] = algo;
    p["mix"] = 0;
    p["duck"] = 0.5;
    auto dev = make_device("reverb", p);
    EXPECT_EQ(render(*dev, noise, 333), noise);
  }
}

TEST(AlgoReverbTest, SyncedPreDelayLeavesNoWetEnergyBeforeItsSample) {
  for (int algo = 0; algo <= 5; ++algo) {
    SCOPED_TRACE(algo);
    ParamMap p = defaults_of("reverb");
    p["algo"] = algo;
    p["mix"] = 1;
    p["predelay_ms"] = 5;  // overridden by the synced value
    p["predelay_sync"] = 0.25;
    p["early"] = 0.5;
    p["size"] = 0;
    auto dev = make_device("reverb", p);
    ProcessContext ctx;
    ctx.bpm = 120;  // a sixteenth: 6000 samples
    std::vector<float> l = impulse(24000), r = impulse(24000);
    testing::run(*dev, l, r, 256, ctx);
    for (std::size_t i = 0; i < 6000; ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
    double after = 0;
    for (std::size_t i = 6000; i < l.size(); ++i) after += double(l[i]) * l[i] + double(r[i]) * r[i];
    EXPECT_GT(after, 1e-6);
  }
}

TEST(AlgoReverbTest, AlgorithmChoice) {
  struct Case {
    bool present;
    double value;
    float algorithm;
  };
  for (const Case c : {Case{false, 0, 0}, Case{true, 1, 1}, Case{true, 2.5, 3}, Case{true, 7, 5}, Case{true, -3, 0}}) {
    ParamMap p;
    if (c.present) p["algo"] = c.value;
    auto dev = make_device("reverb", p);
    std::vector<float> l(16), r(16);
    dev->process(l, r, ProcessContext{});
    EXPECT_EQ(dev->shared()->value(2), c.algorithm) << c.value;
  }
}

TEST(AlgoReverbTest, AlgorithmChangeFadesThroughSilence) {
  ParamMap p = defaults_of("reverb");
  p["algo"] = 2;
  p["mix"] = 1;
  auto dev = make_device("reverb", p);
  std::vector<float> l = testing::pink_noise(48000, 0.5, 8), r = l;
  testing::run(*dev, l, r);
  p["algo"] = 4;
  dev->set_params(p);
  // 15 ms down, the switch, 15 ms up: somewhere in between the wet is gone.
  std::vector<float> l2(2400, 0.0f), r2(2400, 0.0f);
  float smallest = 1e9f;
  for (std::size_t s = 0; s < l2.size(); s += 16) {
    dev->process(std::span<float>(l2.data() + s, 16), std::span<float>(r2.data() + s, 16), ProcessContext{});
    smallest = std::min(smallest, std::abs(l2[s + 15]) + std::abs(r2[s + 15]));
  }
  EXPECT_EQ(smallest, 0.0f);
  EXPECT_EQ(dev->shared()->value(2), 4.0f);
}

TEST(AlgoReverbTest, DuckingFollowsTheDryLevel) {
  struct Case {
    double amp;
    double expected_db;
  };
  for (const Case c : {Case{0.3, 24.0}, Case{0.003, 0.0}}) {  // about -10 dBFS and -50 dBFS peaks
    ParamMap p = defaults_of("reverb");
    p["duck"] = 1;
    auto dev = make_device("reverb", p);
    render(*dev, testing::sine(48000, 330, c.amp));
    EXPECT_NEAR(dev->shared()->value(0), c.expected_db, 0.5) << c.amp;
  }
}

// The synth rack's unit: mix 0 is dry, the pre-delay holds inside its line.
TEST(ClassicReverbUnitTest, DryAtMixZeroAndDelayedWetAtMixOne) {
  ClassicReverbUnit unit;
  unit.prepare(48000);
  unit.set_params(ParamMap{{"mix", 0.0}});
  auto noise = testing::pink_noise(4000, 0.5, 6);
  std::vector<float> l = noise, r = noise;
  unit.process(l, r);
  EXPECT_EQ(l, noise);

  ClassicReverbUnit wet;
  wet.prepare(48000);
  wet.set_params(ParamMap{{"mix", 1.0}, {"predelay_ms", 1000.0}});  // held at 11999 samples
  std::vector<float> a = impulse(16000), b = impulse(16000);
  wet.process(a, b);
  // First output: the pre-delay plus the shortest comb (1116 x 48000 / 44100).
  const std::size_t first = std::size_t(std::find_if(a.begin(), a.end(), [](float x) { return x != 0.0f; }) - a.begin());
  EXPECT_EQ(first, 11999u + 1214u);
}

// ---------------------------------------------------------------- click

struct ExpectedClick {
  uint64_t at;
  float freq;
  float amp;
};

// The beep as defined: a sine with a squared falling envelope and a 0.5 ms
// linear fade at its end.
void add_beep(std::vector<double>& out, const ExpectedClick& c, double rate = 48000.0) {
  const uint32_t total = uint32_t(0.03f * float(rate));
  for (uint32_t k = 0; k < total && c.at + k < out.size(); ++k) {
    const double t = double(k) / rate;
    const double x = double(c.freq) * t;
    const double m = double(total - k) / double(total);
    const double fade = std::min(1.0, double(total - k) / (0.0005 * rate));
    out[c.at + k] += std::sin(2.0 * kPi * (x - std::floor(x))) * m * m * c.amp * fade;
  }
}

std::vector<float> render_click(const ParamMap& p, std::size_t n, bool playing, uint64_t start = 0,
                                uint32_t num = 4, uint32_t den = 4) {
  auto dev = make_device("click", p);
  std::vector<float> l(n, 0.0f), r(n, 0.0f);
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::size_t> len(1, 1024);
  for (std::size_t s = 0; s < n;) {
    const std::size_t m = std::min(len(rng), n - s);
    ProcessContext ctx;
    ctx.playing = playing;
    ctx.bpm = 120;
    ctx.meter_num = num;
    ctx.meter_den = den;
    ctx.position = start + s;
    dev->process(std::span<float>(l.data() + s, m), std::span<float>(r.data() + s, m), ctx);
    s += m;
  }
  EXPECT_EQ(l, r);
  return l;
}

TEST(ClickTrackTest, BeatsBarsAndSubdivisionsLandOnTheirSamples) {
  struct Case {
    int subdivision;
    uint32_t num, den;
    uint64_t step;
  };
  const float level = std::pow(10.0f, -6.0f / 20.0f);
  // 120 bpm: a quarter is 24000 samples; in 17/8 the click is the eighth.
  for (const Case c : {Case{1, 4, 4, 24000}, Case{3, 4, 4, 8000}, Case{2, 4, 4, 12000}, Case{1, 17, 8, 12000},
                       Case{1, 3, 4, 24000}}) {
    SCOPED_TRACE(std::to_string(c.subdivision) + " in " + std::to_string(c.num) + "/" + std::to_string(c.den));
    ParamMap p = defaults_of("click");
    p["subdivision"] = c.subdivision;
    const std::size_t n = 420000;
    const auto got = render_click(p, n, true, 0, c.num, c.den);
    std::vector<double> want(n, 0.0);
    for (uint64_t k = 0; k * c.step < n; ++k) {
      const bool bar = k % (uint64_t(c.num) * uint64_t(c.subdivision)) == 0;
      const bool beat = k % uint64_t(c.subdivision) == 0;
      const float freq = bar ? 1600.0f : beat ? 1000.0f : 1250.0f;
      const float amp = level * (bar ? std::pow(10.0f, 6.0f / 20.0f) : beat ? 1.0f : 0.3981071f);
      add_beep(want, {k * c.step, freq, amp});
    }
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(got[i], want[i], 2e-5) << i;
  }
}

TEST(ClickTrackTest, AccentOffAndStoppedTransport) {
  ParamMap p = defaults_of("click");
  p["accent"] = 0;
  const auto got = render_click(p, 30000, true);
  std::vector<double> want(30000, 0.0);
  add_beep(want, {0, 1000.0f, std::pow(10.0f, -6.0f / 20.0f)});
  add_beep(want, {24000, 1000.0f, std::pow(10.0f, -6.0f / 20.0f)});
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5) << i;

  EXPECT_EQ(testing::peak_of(render_click(defaults_of("click"), 50000, false)), 0.0);
}

TEST(ClickTrackTest, MidSongStartFindsTheNextBeat) {
  // Starting at 1.1 s: the next clicks are beat 3 (72000) and bar 2 (96000).
  const auto got = render_click(defaults_of("click"), 60000, true, 52800);
  std::vector<double> want(60000, 0.0);
  const float level = std::pow(10.0f, -6.0f / 20.0f);
  add_beep(want, {72000 - 52800, 1000.0f, level});
  add_beep(want, {96000 - 52800, 1600.0f, level * std::pow(10.0f, 6.0f / 20.0f)});
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5) << i;
}

// ---------------------------------------------------------------- all kinds

// Values outside the catalogue ranges (and non-finite ones) behave exactly as
// the range ends (or the default for NaN): a feedback of 10 cannot run away.
TEST(TimeDevices, OutOfRangeParametersActAsTheRangeEnds) {
  for (const char* kind : {"delay", "phaser", "flanger", "tremolo", "chorus", "reverb", "click"}) {
    SCOPED_TRACE(kind);
    const DeviceSpec* spec = find_device_spec(kind);
    ParamMap wild, edge;
    for (std::size_t k = 0; k < spec->params.size(); ++k) {
      const ParamSpec& row = spec->params[k];
      const std::string name(row.name);
      switch (k % 3) {
        case 0:
          wild[name] = row.max + 1e6;
          edge[name] = row.max;
          break;
        case 1:
          wild[name] = -INFINITY;
          edge[name] = row.min;
          break;
        default:
          wild[name] = std::nan("");
          edge[name] = row.default_value;
      }
    }
    if (std::string_view(kind) != "click") {
      wild["feedback"] = 10.0;
      edge["feedback"] = find_param_spec(*spec, "feedback") ? find_param_spec(*spec, "feedback")->max : 0.0;
    }
    auto a = make_device(kind, wild);
    auto b = make_device(kind, edge);
    std::vector<float> la = testing::pink_noise(48000, 0.8, 11), ra = la, lb = la, rb = la;
    ProcessContext ctx;
    ctx.playing = true;
    ScopedFlushDenormals ftz;
    testing::run(*a, la, ra, 480, ctx);
    testing::run(*b, lb, rb, 480, ctx);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
    for (float x : la) ASSERT_TRUE(std::isfinite(x));
  }
}

TEST(TimeDevices, ResetRendersLikeANewDevice) {
  struct Case {
    const char* kind;
    const char* name;  // one setting that takes another path, or nullptr
    double value;
  };
  const Case cases[] = {
      {"delay", nullptr, 0},      {"delay", "style", 3},    {"delay", "wobble", 0.8},
      {"phaser", nullptr, 0},     {"flanger", nullptr, 0},  {"flanger", "through_zero", 1},
      {"tremolo", nullptr, 0},    {"reverb", "algo", 0},    {"reverb", "algo", 5},
      {"click", nullptr, 0},      {"click", "sound", 2},  // the tick's seeded noise burst
  };
  for (const Case& c : cases) {
    const char* kind = c.kind;
    SCOPED_TRACE(std::string(kind) + " " + (c.name ? c.name : ""));
    ParamMap p = defaults_of(kind);
    if (c.name) p[c.name] = c.value;
    auto fresh = make_device(kind, p);
    auto used = make_device(kind, p);
    ProcessContext ctx;
    ctx.playing = true;
    std::vector<float> l = testing::pink_noise(30000, 0.5, 12), r = l;
    testing::run(*used, l, r, 256, ctx);
    used->reset();
    std::vector<float> la = testing::pink_noise(20000, 0.5, 13), ra = la, lb = la, rb = la;
    testing::run(*fresh, la, ra, 256, ctx);
    testing::run(*used, lb, rb, 256, ctx);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
  }
}

}  // namespace
}  // namespace vornell
