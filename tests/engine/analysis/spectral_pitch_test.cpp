// Spectral frames, onsets and the pitch track on signals with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/pitch_track.h"
#include "engine/analysis/spectral.h"
#include "test_tones.h"

namespace vornell {
namespace {

using namespace vornell::testing;

TEST(SpectralFrames, FrameCountsAndMagnitudeOfABinCentredSine) {
  struct Case {
    std::size_t length, frames;
  };
  for (Case c : {Case{1023, 0}, Case{1024, 1}, Case{1279, 1}, Case{1280, 2}}) {
    const SpectralFrames f = stft_magnitudes(std::vector<float>(c.length, 0.1f), 1024, 256);
    EXPECT_EQ(f.frames.size(), c.frames) << c.length;
    for (const auto& fr : f.frames) EXPECT_EQ(fr.size(), 513u);
  }
  // A sine of amplitude a on bin k under a periodic Hann window of N: a·N/4
  // in bin k, a·N/8 in each neighbour, nothing further out.
  const std::size_t n = 1024, k = 40;
  const std::vector<float> s = sine(4096, double(k) * 48000.0 / double(n), 0.5);
  const SpectralFrames f = stft_magnitudes(s, n, 512);
  ASSERT_EQ(f.frames.size(), 7u);
  for (const auto& fr : f.frames) {
    EXPECT_NEAR(fr[k], 0.5 * n / 4, 0.01);
    EXPECT_NEAR(fr[k + 1], 0.5 * n / 8, 0.01);
    EXPECT_NEAR(fr[k + 3], 0.0, 0.01);
  }
}

TEST(Onsets, ClicksArePlacedOnTheirBlockAndKeptApart) {
  std::vector<float> one(48000, 0.0f);
  one[30000] = 1.0f;
  EXPECT_EQ(detect_onsets(one, 48000.0f, 1.0f), (std::vector<std::uint64_t>{29984}));

  struct Case {
    std::size_t gap_samples, expected;
  };
  for (Case c : {Case{240, 1}, Case{4800, 2}}) {  // 5 ms, 100 ms
    std::vector<float> two(48000, 0.0f);
    two[20000] = 1.0f;
    two[20000 + c.gap_samples] = 1.0f;
    EXPECT_EQ(detect_onsets(two, 48000.0f, 1.0f).size(), c.expected) << c.gap_samples;
  }
  // Under four frames, silence, and a NaN sensitivity find nothing or behave.
  EXPECT_TRUE(detect_onsets(std::vector<float>(1791, 0.5f), 48000.0f, 1.0f).empty());
  EXPECT_TRUE(detect_onsets(std::vector<float>(48000, 0.0f), 48000.0f, 1.0f).empty());
  EXPECT_EQ(detect_onsets(one, 48000.0f, std::nanf("")).size(), 1u);
}

TEST(PitchTrack, SineGivesItsFrequencyAndOneNote) {
  const std::vector<float> s = sine(48000, 440.0, 0.5);
  const PitchTrack t = detect_pitch_hz(s, 48000.0f);
  EXPECT_EQ(t.hop, 256u);
  ASSERT_EQ(t.hz.size(), 180u);
  for (float hz : t.hz) EXPECT_NEAR(hz, 440.0f, 0.5f);
  const std::vector<PitchNote> notes = pitch_track_to_notes(t, 48000.0f);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].midi, 69);
  EXPECT_NEAR(notes[0].sung_midi, 69.0f, 0.02f);
  EXPECT_NEAR(notes[0].cents_from_semitone, 0.0f, 2.0f);
  EXPECT_EQ(notes[0].start_frame, 0u);
  EXPECT_EQ(notes[0].end_frame, 180u);
  EXPECT_EQ(notes[0].end_sample, 180u * 256u);
}

TEST(PitchTrack, ShortSignalsAndLagRange) {
  EXPECT_TRUE(detect_pitch_hz(std::vector<float>{0.5f}, 48000.0f).hz.empty());
  EXPECT_EQ(detect_pitch_hz(std::vector<float>{0.5f, -0.5f}, 48000.0f).hz, std::vector<float>{0.0f});
  // 1000 samples are one frame with lags up to 499: 200 Hz is found, 80 Hz
  // (a period of 600 samples) is not.
  EXPECT_NEAR(detect_pitch_hz(sine(1000, 200.0, 0.5), 48000.0f).hz.at(0), 200.0f, 1.0f);
  EXPECT_EQ(detect_pitch_hz(sine(1000, 80.0, 0.5), 48000.0f).hz.at(0), 0.0f);
  // Silence is unvoiced.
  for (float hz : detect_pitch_hz(std::vector<float>(8000, 0.0f), 48000.0f).hz) EXPECT_EQ(hz, 0.0f);
}

TEST(PitchNotes, MinimumLengthSplitsAndTrim) {
  auto track = [](std::vector<float> hz) {
    PitchTrack t;
    t.hz = std::move(hz);
    return t;
  };
  auto held = [](std::size_t n, float hz) { return std::vector<float>(n, hz); };
  EXPECT_TRUE(pitch_track_to_notes(track(concat(held(12, 440), {0})), 48000.0f).empty());
  EXPECT_EQ(pitch_track_to_notes(track(concat(held(13, 440), {0})), 48000.0f).size(), 1u);
  // An unvoiced frame splits; a semitone step starts a new note.
  EXPECT_EQ(pitch_track_to_notes(track(concat(concat(held(20, 440), {0}), held(20, 440))), 48000.0f).size(), 2u);
  const std::vector<PitchNote> step =
      pitch_track_to_notes(track(concat(held(20, 440), held(20, 440 * std::pow(2.0f, 1.0f / 12)))), 48000.0f);
  ASSERT_EQ(step.size(), 2u);
  EXPECT_EQ(step[0].midi, 69);
  EXPECT_EQ(step[1].midi, 70);
  EXPECT_EQ(step[1].start_frame, 20u);
  // A slow slide of half a semitone stays one note.
  std::vector<float> slide(60);
  for (std::size_t i = 0; i < slide.size(); ++i) slide[i] = 440.0f * std::pow(2.0f, 0.5f * float(i) / 59.0f / 12.0f);
  EXPECT_EQ(pitch_track_to_notes(track(slide), 48000.0f).size(), 1u);
  // Held steady: no drift, no vibrato.
  const std::vector<PitchNote> steady = pitch_track_to_notes(track(held(48, 440)), 48000.0f);
  ASSERT_EQ(steady.size(), 1u);
  EXPECT_NEAR(steady[0].drift_cents, 0.0f, 1e-3f);
  EXPECT_NEAR(steady[0].vibrato_cents, 0.0f, 1e-3f);
}

TEST(PitchNotes, SmoothingIsA180msMovingAverage) {
  // At 48 kHz the half-width is 16 frames: a step from 0 to 1 at frame 50
  // reads 17/33 at frame 50 and the ends average what lies inside.
  std::vector<float> v(100, 0.0f);
  for (std::size_t i = 50; i < 100; ++i) v[i] = 1.0f;
  const std::vector<float> s = smooth_pitch_curve(v, 256, 48000.0f);
  ASSERT_EQ(s.size(), 100u);
  EXPECT_NEAR(s[50], 17.0f / 33.0f, 1e-6f);
  EXPECT_NEAR(s[99], 1.0f, 1e-6f);
  EXPECT_NEAR(s[0], 0.0f, 1e-6f);
  EXPECT_EQ(smooth_pitch_curve(v, 100000, 48000.0f), v);  // half-width 0
}

}  // namespace
}  // namespace vornell
