// Loudness, range and true peak on the broadcast conformance signals
// (EBU Tech 3341 / 3342 style), against their nominal values and libebur128.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "engine/dsp/loudness.h"
#include "test_signals.h"

namespace vornell {
namespace {

using namespace vornell::testing;

struct Ref {
  ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  ~Ref() { ebur128_destroy(&st); }
  void add(const std::vector<float>& mono) {
    std::vector<float> inter(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) inter[2 * i] = inter[2 * i + 1] = mono[i];
    ebur128_add_frames_float(st, inter.data(), mono.size());
  }
};

TEST(BroadcastCases, IntegratedLoudness) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> segs;
    double expected;
  };
  const Case cases[] = {
      {"case 1", {{20, -23}}, -23},
      {"case 2", {{20, -33}}, -33},
      {"case 3", {{10, -36}, {60, -23}, {10, -36}}, -23},
      {"case 4", {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}, -23},
      {"case 5", {{20, -26}, {20.1, -20}, {20, -26}}, -23},
  };
  for (const Case& c : cases) {
    const auto s = segments(c.segs);
    LoudnessMeter ours(48000.0, true);
    ours.add(s.data(), s.data(), s.size());
    Ref ref;
    ref.add(s);
    double theirs;
    ebur128_loudness_global(ref.st, &theirs);
    EXPECT_NEAR(ours.integrated(), c.expected, 0.1) << c.name;
    EXPECT_NEAR(ours.integrated(), theirs, 0.1) << c.name;
  }
}

TEST(BroadcastCases, LoudnessRange) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> segs;
    double expected;
  };
  const Case cases[] = {
      {"range 1", {{20, -20}, {20, -30}}, 10},
      {"range 2", {{20, -20}, {20, -15}}, 5},
      {"range 3", {{20, -40}, {20, -20}}, 20},
      {"range 4", {{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}, 15},
  };
  for (const Case& c : cases) {
    const auto s = segments(c.segs);
    LoudnessMeter ours(48000.0, true);
    ours.add(s.data(), s.data(), s.size());
    Ref ref;
    ref.add(s);
    double theirs;
    ebur128_loudness_range(ref.st, &theirs);
    EXPECT_NEAR(ours.loudness_range(), c.expected, 1.0) << c.name;
    EXPECT_NEAR(ours.loudness_range(), theirs, 0.2) << c.name;
  }
}

TEST(BroadcastCases, TruePeakOfInterSamplePeaks) {
  // Tones at fractions of the rate whose samples miss their peak, with the
  // nominal true peak of each (the conformance true-peak signals).
  struct Case {
    double freq, phase_deg, amp, nominal_dbtp;
  };
  const Case cases[] = {{12000, 0, 0.5, -6.0},   {12000, 45, 0.5, -6.0},         {8000, 60, 0.5, -6.0},
                        {6000, 67.5, 0.5, -6.0}, {12000, 45, std::sqrt(2.0), 3.0}};
  for (const Case& c : cases) {
    auto s = sine(48000, c.freq, c.amp, 48000, c.phase_deg * kPi / 180.0);
    // A 100 ms fade-in: an abrupt start would ring in any interpolator.
    for (std::size_t i = 0; i < 4800; ++i) s[i] *= float(0.5 - 0.5 * std::cos(kPi * double(i) / 4800.0));
    TruePeakMeter tp;
    for (float x : s) tp.add(0, x);
    Ref ref;
    ref.add(s);
    double theirs;
    ebur128_true_peak(ref.st, 0, &theirs);
    EXPECT_LE(db(tp.peak()), c.nominal_dbtp + 0.2) << c.freq << " " << c.phase_deg;
    EXPECT_GE(db(tp.peak()), c.nominal_dbtp - 0.4) << c.freq << " " << c.phase_deg;
    EXPECT_NEAR(db(tp.peak()), db(theirs), 0.4) << c.freq << " " << c.phase_deg;
  }
}

}  // namespace
}  // namespace vornell
