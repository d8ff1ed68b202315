// Phase-vocoder band set-up: window, sizes, initial state, transforms and
// the crossfade weights between neighbouring bands.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/vocoder/pvoc_band.h"

namespace vornell {
namespace {

TEST(PvocBand, SizesWindowAndInitialState) {
  FftPlanner planner;
  PvocBand b = PvocBand::make(4096, 2, 0, std::vector<float>(2049, 1.0f), 0, planner);
  EXPECT_EQ(b.bins, 2049u);
  EXPECT_EQ(b.window.size(), 4096u);
  EXPECT_EQ(b.window[0], 0.0f);
  EXPECT_FLOAT_EQ(b.window[2048], 1.0f);
  EXPECT_FLOAT_EQ(b.window[1024], 0.5f);
  ASSERT_EQ(b.spectra.size(), 2u);
  ASSERT_EQ(b.outputs.size(), 2u);
  EXPECT_EQ(b.outputs[0].size(), 4096u);
  EXPECT_EQ(b.window_sum.size(), 4096u);
  EXPECT_EQ(b.phase_a[7], std::complex<float>(1.0f, 0.0f));
  EXPECT_EQ(b.position, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(b.frames, 0u);
  PvocBand c = PvocBand::make(1024, 1, 256, std::vector<float>(513, 1.0f), 10, planner);
  EXPECT_EQ(c.outputs[0].size(), 1280u);
  EXPECT_EQ(c.first_bin, 10u);
  EXPECT_EQ(c.forward, planner.plan(1024, true));  // plans are shared
}

TEST(PvocBand, TransformsRoundTripAndFindATone) {
  FftPlanner planner;
  PvocBand b = PvocBand::make(256, 1, 0, std::vector<float>(129, 1.0f), 0, planner);
  for (std::size_t i = 0; i < 256; ++i)
    b.scratch_a[i] = {float(std::cos(2.0 * 3.14159265358979 * 8.0 * double(i) / 256.0)), 0.0f};
  b.forward->execute(b.scratch_a.data(), b.scratch_b.data());
  EXPECT_NEAR(std::abs(b.scratch_b[8]), 128.0, 1e-3);
  EXPECT_NEAR(std::abs(b.scratch_b[9]), 0.0, 1e-3);
  std::vector<std::complex<float>> back(256);
  b.inverse->execute(b.scratch_b.data(), back.data());
  for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(back[i].real() / 256.0f, b.scratch_a[i].real(), 1e-5);
}

TEST(PvocBand, NeighbouringWeightsCrossfadeToOne) {
  const double rate = 48000, xover = 1000;
  const auto low = pvoc_band_weights(4096, rate, std::nullopt, xover);
  const auto high = pvoc_band_weights(4096, rate, xover, std::nullopt);
  const double width = rate / 4096;
  for (std::size_t k = 0; k < low.size(); ++k) {
    const double f = double(k) * width;
    EXPECT_NEAR(low[k] + high[k], 1.0, 1e-6) << f;
    if (f < 850) {
      EXPECT_EQ(low[k], 1.0f);
    }
    if (f > 1150) {
      EXPECT_EQ(low[k], 0.0f);
    }
  }
  EXPECT_EQ(pvoc_first_bin(4096, rate, std::nullopt), 0u);
  EXPECT_EQ(pvoc_first_bin(1024, rate, xover), std::size_t(std::ceil(1150.0 / (48000.0 / 1024.0))));
}

}  // namespace
}  // namespace vornell
