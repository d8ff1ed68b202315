// Halftime and stutter on a ramp: cubic interpolation reproduces a straight
// line exactly, so every playback position shows up as a sample value.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/vocal_rhythm/halftime.h"
#include "tests/engine/dsp/test_signals.h"

namespace vornell {
namespace {

constexpr float kRate = 48000.0f;
constexpr double kScale = 1e-5;  // ramp step per sample

struct Rendered {
  std::vector<float> in, out;
};

// Plays a ramp through the device from song position 0 at 120 bpm.
Rendered play_ramp(HalftimeStutter& d, std::size_t n, std::size_t block = 256, bool playing = true) {
  Rendered r;
  r.in.resize(n);
  for (std::size_t i = 0; i < n; ++i) r.in[i] = float(double(i) * kScale);
  r.out = r.in;
  std::vector<float> right = r.in;
  for (std::size_t s = 0; s < n; s += block) {
    const std::size_t m = std::min(block, n - s);
    ProcessContext ctx;
    ctx.playing = playing;
    ctx.bpm = 120.0;
    ctx.position = s;
    d.process(std::span<float>(r.out.data() + s, m), std::span<float>(right.data() + s, m), ctx);
  }
  return r;
}

TEST(Halftime, HalfSpeedPlaysTheWindowFromItsStart) {
  // One beat at 120 bpm = 24000 samples; at sample e of the window the
  // output is the input of sample e / 2.
  HalftimeStutter d;
  d.set_params({{"mode", 0}, {"length_beats", 1}, {"mix", 1}});
  const Rendered r = play_ramp(d, 24000);
  EXPECT_EQ(r.out[0], r.in[0]);
  for (std::size_t e : {1u, 2u, 101u, 12000u, 23999u}) EXPECT_NEAR(r.out[e], double(e) * 0.5 * kScale, 1e-7) << e;
}

TEST(Halftime, StutterWithASliceAsLongAsTheWindowPlaysItUnchanged) {
  HalftimeStutter d;
  d.set_params({{"mode", 1}, {"length_beats", 1}, {"slice_beats", 1}});
  const Rendered r = play_ramp(d, 60000);
  // Outside the equal-power crossfade (4 ms = 192 samples) at each window
  // start, where two copies of the same signal meet, the output is the input.
  for (std::size_t i = 0; i < r.in.size(); ++i)
    if (i % 24000 >= 192 || i < 24000) {
      ASSERT_NEAR(r.out[i], r.in[i], 1e-6) << i;
    }
}

TEST(Halftime, StutterRepeatsTheFirstSlice) {
  // Slice 0.25 beat of a 1-beat window = 6000 samples.
  HalftimeStutter d;
  d.set_params({{"mode", 1}, {"length_beats", 1}, {"slice_beats", 0.25}, {"smooth_ms", 1}});
  const Rendered r = play_ramp(d, 24000);
  for (std::size_t e : {100u, 5999u, 6100u, 13000u, 23000u})
    EXPECT_NEAR(r.out[e], double(e % 6000) * kScale, 1e-7) << e;
}

TEST(Halftime, ReversePlaysEachSliceBackwards) {
  HalftimeStutter d;
  d.set_params({{"mode", 2}, {"length_beats", 1}, {"slice_beats", 0.25}, {"smooth_ms", 1}});
  const Rendered r = play_ramp(d, 24000);
  // Slice S plays 2 S L - e - 1 (clamped to the first recorded sample).
  for (std::size_t e : {6100u, 9000u, 11999u, 12100u, 17999u})
    EXPECT_NEAR(r.out[e], double(2 * (e / 6000) * 6000 - e - 1) * kScale, 1e-7) << e;
  EXPECT_EQ(r.out[100], r.in[0]);  // before the first recorded sample: clamped
}

TEST(Halftime, TapeStopStartsAtTheInputAndSlows) {
  HalftimeStutter d;
  d.set_params({{"mode", 3}, {"length_beats", 1}});
  const Rendered r = play_ramp(d, 24000);
  EXPECT_EQ(r.out[0], r.in[0]);
  const double e = 12000, len = 24000, rr = 1.0 - e / len;
  const double pos = (1.0 - std::pow(rr, 2.5)) * len / 2.5;
  EXPECT_NEAR(r.out[12000], pos * kScale * std::sqrt(std::pow(rr, 1.5)), 1e-6);
}

TEST(Halftime, PatternPicksWindowsAndAnUnhitWindowIsDry) {
  // Pattern 2: only the second of every eight windows.
  HalftimeStutter d;
  d.set_params({{"mode", 0}, {"length_beats", 0.25}, {"pattern", 2}});
  const Rendered r = play_ramp(d, 24000);
  // Window 0 (samples 0..5999) fades from wet 1 to dry with 5 ms: by its
  // end the output is the input.
  EXPECT_NEAR(r.out[5999], r.in[5999], 1e-6);
  // Window 1 (6000..11999) plays at half speed once wet has come back.
  EXPECT_NEAR(r.out[11999], (6000.0 + 5999.0 * 0.5) * kScale, 2e-6);
  // Window 2 onwards dry again.
  EXPECT_NEAR(r.out[23999], r.in[23999], 1e-6);
}

TEST(Halftime, PatternZeroOrInactiveIsExactlyDry) {
  for (const ParamMap& p : {ParamMap{{"pattern", 0}}, ParamMap{{"active", 0}}}) {
    HalftimeStutter d;
    d.set_params(p);
    const Rendered r = play_ramp(d, 48000);
    EXPECT_EQ(d.wet(), 0.0f);
    EXPECT_EQ(r.out.back(), r.in.back());
  }
}

TEST(Halftime, TooLongWindowIsShortenedAndReported) {
  HalftimeStutter d;
  d.set_params({{"length_beats", 8}});
  std::vector<float> l(64, 0.0f), r(64, 0.0f);
  ProcessContext ctx;
  ctx.bpm = 20.0;  // 8 beats = 24 s, longer than 0.45 of the 6 s history
  ctx.playing = true;
  d.process(l, r, ctx);
  EXPECT_TRUE(d.too_long());
  EXPECT_EQ(d.shared()->value(5), 1.0f);
  const double n = 524288.0;  // 6 s at 48 kHz, next power of two
  EXPECT_NEAR(d.shared()->value(4), 0.45 * (n - 1) / 48000.0, 1e-4);
}

TEST(Halftime, ReadAtClampsAndInterpolates) {
  HalftimeStutter d;
  const Rendered r = play_ramp(d, 1000, 256, false);
  (void)r;
  const double w = double(d.written());
  // The last sample written is at written - 1 = input 999.
  EXPECT_NEAR(d.read_at(w - 1).first, 999 * kScale, 1e-7);
  EXPECT_NEAR(d.read_at(w - 10.5).first, 989.5 * kScale, 1e-7);
  EXPECT_NEAR(d.read_at(std::nan("")).first, 0.0, 1e-9);  // lo: the first recorded sample
  EXPECT_NEAR(d.read_at(-1e9).first, 0.0, 1e-9);
}

TEST(Halftime, ResetForgetsTheHistory) {
  HalftimeStutter d;
  d.set_params({{"mode", 0}, {"length_beats", 1}});
  play_ramp(d, 5000);
  d.reset();
  const Rendered r = play_ramp(d, 24000);
  EXPECT_NEAR(r.out[12000], 6000 * kScale, 1e-7);
}

}  // namespace
}  // namespace vornell

#include "engine/dsp/modfx/song_time.h"

namespace vornell {
namespace {

double one_beat_per_second(const TempoMap&, double seconds) { return seconds; }

TEST(Halftime, WindowsFollowTheInstalledTempoMapLookup) {
  const SecondsToBeatFn saved_beat = song_seconds_to_beat();
  const NextGridLineFn saved_grid = song_next_grid_line();
  auto window_at_one_second = [](bool with_map) {
    HalftimeStutter d;
    d.set_params({{"length_beats", 1}});
    std::vector<float> l(1, 0.0f), r(1, 0.0f);
    ProcessContext ctx;
    ctx.playing = true;
    ctx.bpm = 120.0;
    ctx.position = 48000;
    static const int stand_in = 0;  // the look-up never reads the map
    if (with_map) ctx.tempo_map = reinterpret_cast<const TempoMap*>(&stand_in);
    d.process(l, r, ctx);
    return d.shared()->value(2);
  };
  install_song_time(&one_beat_per_second, saved_grid);
  EXPECT_EQ(window_at_one_second(true), 1.0f);   // beat 1 on the map
  EXPECT_EQ(window_at_one_second(false), 2.0f);  // no map: 120 bpm
  install_song_time(saved_beat, saved_grid);
}

}  // namespace
}  // namespace vornell
