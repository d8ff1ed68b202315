// The live spectrum curve and the tap traces against closed-form levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panels/devices/spectrum.h"

namespace vornell {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;

void write_sine(SignalTap& tap, double hz, double amplitude, std::size_t n, std::size_t& phase) {
  for (std::size_t i = 0; i < n; ++i, ++phase) tap.write(float(amplitude * std::sin(2 * kPi * hz * double(phase) / kRate)));
}

SpectrumSlot fresh_slot() {
  SpectrumSlot s;
  s.analyzer = std::make_unique<SpectrumAnalyzer>(kPanelAnalyzerSize);
  return s;
}

// An axis whose middle point of 201 lies exactly on `hz`.
FreqAxis axis_centred_on(double hz) { return FreqAxis{0, 400, hz / 10, hz * 10}; }

// A tone playing into a tap while a 201-point curve centred on it follows.
struct ToneFixture {
  explicit ToneFixture(double hz) : hz(hz), axis(axis_centred_on(hz)) { write_sine(tap, hz, 1.0, 16384, phase); }
  void frames(SpectrumSlot& slot, int count, double tilt = 0, double dt = 1.0 / 60) {
    for (int frame = 0; frame < count; ++frame) {
      write_sine(tap, hz, 1.0, std::size_t(kRate * dt), phase);
      update_spectrum_curve(slot, tap, kRate, axis, 201, dt, tilt);
    }
  }
  double hz;
  FreqAxis axis;
  SignalTap tap{16384};
  std::size_t phase = 0;
};

TEST(SpectrumCurve, AFullScaleToneConvergesToItsBandPowerAverage) {
  // From 1 kHz up the curve averages power over a twelfth of an octave
  // either side; the windowed tone's power (1.5 in full-scale units, by
  // Parseval, whatever the bin alignment) spread over the band's bins.
  ToneFixture tone(1000);
  SpectrumSlot slot = fresh_slot();
  ASSERT_NEAR(spectrum_point_hz(tone.axis, 100, 201), 1000, 1e-6);
  tone.frames(slot, 120);
  const double n = kPanelAnalyzerSize;
  const double a = std::floor(1000 * 0.944 * n / kRate), b = std::ceil(1000 * 1.059 * n / kRate);
  EXPECT_NEAR(slot.curve[100], 10 * std::log10(1.5 / (b - a)), 0.2);
}

TEST(SpectrumCurve, ABinCentredLowToneReadsZeroDecibels) {
  // Low down the band is narrower than 1.5 bins: the curve reads the bin.
  const double hz = 10 * kRate / double(kPanelAnalyzerSize);  // bin 10
  ToneFixture tone(hz);
  SpectrumSlot slot = fresh_slot();
  tone.frames(slot, 120);
  EXPECT_NEAR(slot.curve[100], 0.0, 0.5);
  // Tilt moves a point by its octaves from 1 kHz.
  SpectrumSlot tilted = fresh_slot();
  tone.frames(tilted, 120, 3);
  EXPECT_NEAR(tilted.curve[100] - slot.curve[100], 3 * std::log2(hz / 1000), 0.2);
}

TEST(SpectrumCurve, ANewCurveRisesByThirtyTimesTheStepAndAnIdleTapFallsTwentySixDecibelsASecond) {
  ToneFixture tone(1000);
  SignalTap& tap = tone.tap;
  const FreqAxis axis = tone.axis;
  SpectrumSlot slot = fresh_slot();
  // The first frame: from -140 a fraction 30 dt of the way to the target.
  const double dt = 0.01;
  update_spectrum_curve(slot, tap, kRate, axis, 201, dt, 0);
  ASSERT_EQ(slot.curve.size(), 201u);
  const double target = -11.25;  // the band average of the test above
  EXPECT_NEAR(slot.curve[100], -140 + (target + 140) * 30 * dt, 0.3);
  tone.frames(slot, 200, 0, dt);
  const float settled = slot.curve[100];
  // The tap stops: for 0.15 s the curve holds, then it falls 26 dB/s.
  std::vector<float> seen;
  for (int frame = 0; frame < 700; ++frame) {
    update_spectrum_curve(slot, tap, kRate, axis, 201, dt, 0);
    seen.push_back(slot.curve[100]);
  }
  EXPECT_NEAR(seen[10], settled, 0.01);
  EXPECT_NEAR(seen[16] - seen[17], 26 * dt, 1e-3);
  EXPECT_NEAR(seen[100] - seen[200], 26.0, 1e-2);
  EXPECT_FLOAT_EQ(seen.back(), kSpectrumFloorDb);
  for (float v : slot.curve) EXPECT_GE(v, kSpectrumFloorDb);
  // A new point count starts again from the floor.
  update_spectrum_curve(slot, tap, kRate, axis, 64, dt, 0);
  for (float v : slot.curve) EXPECT_FLOAT_EQ(v, kSpectrumFloorDb);
}

TEST(SpectrumCurve, ATapShorterThanTheWindowIsPaddedWithZerosInFront) {
  // A quarter of the window of full-scale tone: a quarter of the power at
  // best, never more, and well above the floor.
  SignalTap tap(16384);
  std::size_t phase = 0;
  write_sine(tap, 1000, 1.0, kPanelAnalyzerSize / 4, phase);
  SpectrumSlot slot = fresh_slot();
  const FreqAxis axis = axis_centred_on(1000);
  // A step of a whole second takes the curve straight to the target.
  update_spectrum_curve(slot, tap, kRate, axis, 201, 1.0, 0);
  EXPECT_LT(slot.curve[100], -11.25);
  EXPECT_GT(slot.curve[100], -60);
}

TEST(TapTraces, LevelsMapBetweenFloorAndCeilingAndFillsStopAtTheBottom) {
  TapTraceView v;
  v.rect = ImRect(10, 100, 110, 200);
  v.floor = -84;
  v.ceiling = 0;
  const std::vector<float> samples{0.0f, 1.0f, float(std::pow(10.0, -42.0 / 20))};
  const std::vector<ImVec2> pts = tap_trace_points(v, samples);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_FLOAT_EQ(pts[0].x, 10);
  EXPECT_FLOAT_EQ(pts[2].x, 110);
  EXPECT_FLOAT_EQ(pts[0].y, 200);  // silence sits on the floor
  EXPECT_FLOAT_EQ(pts[1].y, 100);  // full scale at the ceiling
  EXPECT_NEAR(pts[2].y, 150, 1e-3);

  TapTraceView gr = v;
  gr.floor = -60;
  gr.ceiling = 6;  // a span of 66
  const std::vector<float> reduction{0.0f, 33.0f, 500.0f, -3.0f};
  const std::vector<ImVec2> fill = tap_fill_points(gr, reduction);
  EXPECT_FLOAT_EQ(fill[0].y, 100);
  EXPECT_NEAR(fill[1].y, 150, 1e-3);
  EXPECT_FLOAT_EQ(fill[2].y, 200);  // cut at the bottom edge
  EXPECT_FLOAT_EQ(fill[3].y, 100);  // negative values count as none
}

}  // namespace
}  // namespace vornell
