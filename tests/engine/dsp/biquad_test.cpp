#include "engine/dsp/biquad.h"
#include "engine/dsp/delay_sizes.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "test_signals.h"

namespace vornell {
namespace {

using testing::kPi;

// |H(e^jw)| of the designed section, evaluated straight from its coefficients.
double digital_db(const BiquadCoeffs& c, double f, double fs) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                                 (1.0 + double(c.a1) * z1 + double(c.a2) * z2);
  return 20.0 * std::log10(std::abs(h));
}

// The analogue prototype of each kind, evaluated at the bilinear-warped
// frequency (warping fixed at f0): the theory the digital design must match.
double prototype_db(FilterKind kind, double f0, double q, double gain_db, double f, double fs) {
  const double omega = std::tan(kPi * f / fs) / std::tan(kPi * f0 / fs);
  const std::complex<double> s(0.0, omega);
  const double A = std::pow(10.0, gain_db / 40.0);
  std::complex<double> h;
  switch (kind) {
    case FilterKind::LowPass: h = 1.0 / (s * s + s / q + 1.0); break;
    case FilterKind::HighPass: h = s * s / (s * s + s / q + 1.0); break;
    case FilterKind::BandPass: h = (s / q) / (s * s + s / q + 1.0); break;
    case FilterKind::Bell: h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); break;
    case FilterKind::LowShelf:
      h = A * (s * s + (std::sqrt(A) / q) * s + A) / (A * s * s + (std::sqrt(A) / q) * s + 1.0);
      break;
    case FilterKind::HighShelf:
      h = A * (A * s * s + (std::sqrt(A) / q) * s + 1.0) / (s * s + (std::sqrt(A) / q) * s + A);
      break;
  }
  return 20.0 * std::log10(std::abs(h));
}

TEST(DesignBiquad, BellAtItsCentreEqualsItsGain) {
  struct Case {
    float fs, f0, q, gain;
  };
  const Case cases[] = {{48000, 1000, 1.0f, 6},    {48000, 100, 0.5f, -12}, {44100, 5000, 4.0f, 3},
                        {96000, 12000, 0.7f, 15},  {48000, 60, 2.0f, -3},   {48000, 18000, 1.5f, 9}};
  for (const Case& c : cases) {
    const BiquadCoeffs k = design_biquad(FilterKind::Bell, c.fs, c.f0, c.q, c.gain);
    EXPECT_NEAR(digital_db(k, c.f0, c.fs), c.gain, 0.01) << c.fs << " " << c.f0 << " " << c.gain;
  }
}

TEST(DesignBiquad, ButterworthLowPassIsThreeDecibelsDownAtCutoff) {
  for (float f0 : {100.0f, 1000.0f, 5000.0f, 15000.0f}) {
    const BiquadCoeffs k = design_biquad(FilterKind::LowPass, 48000, f0, 0.7071f, 0);
    EXPECT_NEAR(digital_db(k, f0, 48000), -3.0103, 0.01) << f0;
    const BiquadCoeffs h = design_biquad(FilterKind::HighPass, 48000, f0, 0.7071f, 0);
    EXPECT_NEAR(digital_db(h, f0, 48000), -3.0103, 0.01) << f0;
  }
}

TEST(DesignBiquad, ZeroDecibelGainKindsAreFlat) {
  for (FilterKind kind : {FilterKind::Bell, FilterKind::LowShelf, FilterKind::HighShelf}) {
    const BiquadCoeffs k = design_biquad(kind, 48000, 800, 0.9f, 0);
    for (double f : {20.0, 200.0, 800.0, 3000.0, 20000.0}) EXPECT_NEAR(digital_db(k, f, 48000), 0.0, 1e-4);
  }
}

TEST(DesignBiquad, BandPassPeaksAtZeroDecibels) {
  const BiquadCoeffs k = design_biquad(FilterKind::BandPass, 48000, 2000, 3.0f, 0);
  EXPECT_NEAR(digital_db(k, 2000, 48000), 0.0, 0.01);
}

TEST(DesignBiquad, ClampsFrequencyAndQ) {
  const auto same = [](const BiquadCoeffs& a, const BiquadCoeffs& b) {
    const auto close = [](float x, float y) { return std::abs(x - y) <= 1e-6f * std::max(1.0f, std::abs(x)); };
    return close(a.b0, b.b0) && close(a.b1, b.b1) && close(a.b2, b.b2) && close(a.a1, b.a1) && close(a.a2, b.a2);
  };
  EXPECT_TRUE(same(design_biquad(FilterKind::LowPass, 48000, 30000, 1, 0),
                   design_biquad(FilterKind::LowPass, 48000, 0.49f * 48000, 1, 0)));
  EXPECT_TRUE(same(design_biquad(FilterKind::HighPass, 48000, 2, 1, 0),
                   design_biquad(FilterKind::HighPass, 48000, 10, 1, 0)));
  const BiquadCoeffs zero_q = design_biquad(FilterKind::Bell, 48000, 1000, 0, 6);
  EXPECT_TRUE(same(zero_q, design_biquad(FilterKind::Bell, 48000, 1000, 0.05f, 6)));
  EXPECT_TRUE(std::isfinite(zero_q.b0) && std::isfinite(zero_q.a1));
}

TEST(DesignBiquad, RandomDesignsMatchTheAnaloguePrototype) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> kind_d(0, 5);
  std::uniform_real_distribution<double> logf(std::log(80.0), std::log(16000.0));
  std::uniform_real_distribution<double> q_d(0.3, 6.0);
  std::uniform_real_distribution<double> g_d(-18.0, 18.0);
  for (int trial = 0; trial < 300; ++trial) {
    const FilterKind kind = FilterKind(kind_d(rng));
    const double f0 = std::exp(logf(rng));
    const double q = q_d(rng);
    const double g = g_d(rng);
    const BiquadCoeffs k = design_biquad(kind, 48000, float(f0), float(q), float(g));
    for (double f = 30; f < 23000; f *= 1.37) {
      const double theory = prototype_db(kind, double(float(f0)), double(float(q)), double(float(g)), f, 48000);
      if (theory < -60) continue;  // deep stop band: float coefficients, not the design, decide there
      EXPECT_NEAR(digital_db(k, f, 48000), theory, 0.02)
          << "kind " << int(kind) << " f0 " << f0 << " q " << q << " g " << g << " at " << f;
    }
  }
}

// The section's sample loop against SoX's biquad effect on the same
// coefficients: an impulse response through both.
TEST(BiquadSection, ImpulseResponseMatchesSox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("vornell_biquad_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::size_t n = 2048;
  std::vector<float> impulse(n, 0.0f);
  impulse[0] = 0.25f;  // well inside the file format's full scale
  {
    std::ofstream f(dir / "in.f32", std::ios::binary);
    f.write(reinterpret_cast<const char*>(impulse.data()), std::streamsize(n * sizeof(float)));
  }
  const BiquadCoeffs designs[] = {design_biquad(FilterKind::Bell, 48000, 1000, 2, 9),
                                  design_biquad(FilterKind::LowPass, 48000, 300, 0.7071f, 0),
                                  design_biquad(FilterKind::HighShelf, 48000, 6000, 0.8f, -6)};
  for (const BiquadCoeffs& c : designs) {
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "sox -t f32 -r 48000 -c 1 '%s' -t f32 '%s' biquad %.9g %.9g %.9g 1 %.9g %.9g 2>/dev/null",
                  (dir / "in.f32").c_str(), (dir / "out.f32").c_str(), double(c.b0), double(c.b1), double(c.b2),
                  double(c.a1), double(c.a2));
    ASSERT_EQ(std::system(cmd), 0);
    std::vector<float> theirs(n);
    std::ifstream f(dir / "out.f32", std::ios::binary);
    f.read(reinterpret_cast<char*>(theirs.data()), std::streamsize(n * sizeof(float)));
    ASSERT_EQ(f.gcount(), std::streamsize(n * sizeof(float)));
    Biquad b;
    b.c = c;
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(b.process(impulse[i]), theirs[i], 2e-5) << i;
  }
  std::filesystem::remove_all(dir);
}

// The stored side taps with a centre of 0.5 / w form a half-band low-pass of
// unit DC gain: flat well below a quarter of the rate, deep stop band above.
TEST(HalfbandFilter, IsAHalfBandLowPass) {
  HalfbandFilter h;
  double side = 0;
  for (float t : h.taps) side += t;
  const double centre = 0.5 * (1.0 - 2.0 * side) / 0.5;  // 0.5 / w, since 2 sum + 0.5 / w = 1
  auto response = [&](double f_over_fs) {
    double r = centre;
    for (int i = 0; i < HalfbandFilter::kTaps; ++i)
      r += 2.0 * h.taps[i] * std::cos(2.0 * kPi * f_over_fs * (2 * i + 1));
    return 20.0 * std::log10(std::abs(r));
  };
  EXPECT_NEAR(response(0.0), 0.0, 1e-5);
  EXPECT_NEAR(response(0.05), 0.0, 0.01);
  EXPECT_NEAR(response(0.25), 20.0 * std::log10(centre), 1e-4);  // odd taps vanish at fs / 4
  EXPECT_LT(response(0.45), -60.0);
}

TEST(DelayLines, SynthUnitLineSizes) {
  EXPECT_EQ(stereo_delay_unit_length(48000), 4096u);
  EXPECT_EQ(stereo_delay_unit_length(96000), 8192u);
  EXPECT_EQ(stereo_delay_unit_length(44100), 4096u);
  EXPECT_EQ(tape_delay_length(48000), 105608u);
  const auto spring = spring_reverb_lengths(48000);
  EXPECT_EQ(spring[0], 148u);  // 3.1 ms
  EXPECT_EQ(spring[5], 667u);  // 13.9 ms
  EXPECT_EQ(spring[6], 1790u);
  EXPECT_EQ(spring[7], 2107u);
  EXPECT_EQ(spring_reverb_lengths(500)[0], 2u);  // 1.55 samples is made 2
  EXPECT_EQ(next_power_of_two(1), 1u);
}

}  // namespace
}  // namespace vornell
