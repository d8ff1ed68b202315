// Waveform columns from peak data (closed-form envelopes), the level of
// detail, fade handle placement and crossfade curves.
#include <gtest/gtest.h>

#include <cmath>

#include "app/arrangement/clip_paint.h"
#include "app/arrangement/peaks.h"

namespace vornell {
namespace {

// A ramp 0..1 over n columns, min = -max.
PeakData ramp(size_t n) {
  PeakData p;
  for (size_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(i) / static_cast<float>(n - 1);
    p.max.push_back(v);
    p.min.push_back(-v);
  }
  return p;
}

TEST(Waveform, ColumnsFollowThePeakEnvelope) {
  // 100 columns over 10 s drawn into 100 px (one entry per pixel), 0..10 s.
  const Box target{0, 0, 100, 42};  // centre 21, half height 20
  auto cols = waveform_columns(target, target, ramp(100), 10.0, 0.0, 10.0, 1.0f);
  ASSERT_EQ(cols.size(), 101u);  // both visible ends included
  for (size_t x = 11; x < 100; x += 11) {
    // The column's slice is entry x; a slice ending on an entry's border may
    // touch the next one.
    EXPECT_LE(cols[x].top, 21 - static_cast<float>(x) / 99.0f * 20 + 1e-4f) << x;
    EXPECT_GE(cols[x].top, 21 - static_cast<float>(x + 1) / 99.0f * 20 - 1e-4f) << x;
    EXPECT_NEAR(cols[x].bottom - 21, 21 - cols[x].top, 1e-4) << x;
  }
  // A gain of 0 draws a 1 px line through the middle; gain 4 clips at full height.
  for (const WaveColumn& c : waveform_columns(target, target, ramp(100), 10.0, 0.0, 10.0, 0.0f)) {
    EXPECT_FLOAT_EQ(c.top, 20.5f);
    EXPECT_FLOAT_EQ(c.bottom, 21.5f);
  }
  EXPECT_FLOAT_EQ(waveform_columns(target, target, ramp(100), 10.0, 0.0, 10.0, 4.0f).back().top, 1.0f);
  // Zoomed in far: every column still reads one entry.
  auto zoomed = waveform_columns(target, target, ramp(100), 10.0, 5.0, 0.01, 1.0f);
  ASSERT_FALSE(zoomed.empty());
  EXPECT_NEAR(zoomed.front().top, 21 - 50.0f / 99 * 20, 1e-4);
  // Only the visible part is drawn; nothing for empty or degenerate input.
  EXPECT_EQ(waveform_columns(target, Box{40, 0, 60, 42}, ramp(100), 10, 0, 10, 1).size(), 21u);
  EXPECT_TRUE(waveform_columns(target, target, PeakData{}, 10, 0, 10, 1).empty());
  EXPECT_TRUE(waveform_columns(target, target, ramp(100), 0, 0, 10, 1).empty());
  EXPECT_TRUE(waveform_columns(Box{0, 0, 0.5f, 42}, target, ramp(100), 10, 0, 10, 1).empty());
}

TEST(Waveform, CoarseLevelsKeepTheEnvelopeAndBoundTheWork) {
  // 20,000 columns of a ramp over 100 s drawn into 100 px: the coarse level
  // gives the same envelope as the fine one.
  auto levels = build_peak_levels(ramp(20000));
  ASSERT_GT(levels->levels.size(), 5u);
  EXPECT_EQ(levels->levels[1].max.size(), 10000u);
  const Box target{0, 0, 100, 42};
  auto fine = waveform_columns(target, target, levels->levels[0], 100, 0, 100, 1);
  auto coarse = waveform_columns(target, target, *levels, 100, 0, 100, 1);
  ASSERT_EQ(fine.size(), coarse.size());
  // A coarse entry spans 64 fine ones here: the envelope moves by under 0.1 px.
  for (size_t i = 0; i < fine.size(); ++i) EXPECT_NEAR(fine[i].top, coarse[i].top, 0.1f) << i;
  EXPECT_EQ(peak_columns_for(1.0), 2000u);
  EXPECT_EQ(peak_columns_for(10.0), 4000u);
  EXPECT_EQ(peak_columns_for(600.0), 20000u);
  EXPECT_EQ(peak_columns_for(0.0), 4000u);
}

TEST(ClipPaint, FadeHandlesAndCrossfadeCurves) {
  const Box clip{100, 10, 300, 60};
  FadeHandles h = fade_handle_positions(clip, 0.5, 0.0, 100);
  EXPECT_FLOAT_EQ(h.fade_in_x, 150);
  EXPECT_FLOAT_EQ(h.fade_out_x, 296);  // no fade: 4 px inside the edge
  EXPECT_FLOAT_EQ(h.y, 15);
  FadeHandles narrow = fade_handle_positions(Box{100, 10, 106, 60}, 0, 0, 100);
  EXPECT_GE(narrow.fade_in_x, 102);
  EXPECT_LE(narrow.fade_in_x, 104);
  auto straight = crossfade_curve_points(Box{0, 0, 24, 24}, false, true);
  ASSERT_EQ(straight.size(), 25u);
  for (size_t k = 0; k < 25; ++k) EXPECT_NEAR(straight[k].y, 24 - straight[k].x, 1e-4);
  auto power = crossfade_curve_points(Box{0, 0, 24, 24}, true, false);
  // Equal power: the two curves' squares sum to 1 at every point.
  auto rise = crossfade_curve_points(Box{0, 0, 24, 24}, true, true);
  for (size_t k = 0; k < 25; ++k) {
    const double a = (24 - power[k].y) / 24, b = (24 - rise[k].y) / 24;
    EXPECT_NEAR(a * a + b * b, 1.0, 1e-5);
  }
}

}  // namespace
}  // namespace vornell
