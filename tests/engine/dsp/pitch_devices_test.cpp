// The pitch device objects: Vocal Tune settings, detector set-up and
// latency; the Ruvev Avavavo's engine map, rings and its drive/mix stage;
// the vocoder's settings, front end and music functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/pitch/key_scale.h"
#include "engine/dsp/pitch/vocal_tune.h"
#include "engine/dsp/pitch/voice_shifter.h"
#include "engine/dsp/vocoder/calvex.h"
#include "tests/engine/dsp/test_signals.h"

namespace vornell {
namespace {

using Mask = std::array<uint8_t, 12>;
constexpr Mask kCMajor = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};

// ----------------------------------------------------------------- Vocal Tune

TEST(VocalTune, EmptyMapGivesTheDefaults) {
  VocalTune t;
  t.set_params({});
  const VocalTuneSettings& s = t.settings();
  EXPECT_EQ(s.voice, 1);
  EXPECT_EQ(s.note_mask, kCMajor);
  EXPECT_EQ(s.speed_ms, 20.0f);
  EXPECT_EQ(s.humanize, 0.3f);
  EXPECT_EQ(s.vibrato, 1.0f);
  EXPECT_EQ(s.amount, 1.0f);
  EXPECT_EQ(s.ref_offset_st, 0.0f);
  EXPECT_EQ(s.formant_ratio, 1.0f);
  EXPECT_EQ(s.mix, 1.0f);
  EXPECT_EQ(s.output_gain, 1.0f);
  EXPECT_EQ(s.range_low, 24.0f);
  EXPECT_EQ(s.range_high, 108.0f);
  EXPECT_EQ(t.latency(), 0u);
}

TEST(VocalTune, KeyAndScaleFromTheProjectOrItsOwn) {
  const struct {
    ParamMap params;
    Mask mask;
  } cases[] = {
      {{{"_pkey", 9}}, Mask{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},                // A chromatic
      {{{"_pkey", -1}, {"key", 2}, {"scale", 1}}, Mask{1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0}},  // D minor
      {{{"scale", 13}, {"note_cs", 2}, {"key", 5}}, Mask{1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{{"key", 14.7}, {"scale", -3}, {"follow_project", 0}, {"_pkey", 4}}, Mask{0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    VocalTune t;
    t.set_params(cases[i].params);
    EXPECT_EQ(t.settings().note_mask, cases[i].mask);
  }
}

TEST(VocalTune, HardTuneOverridesFourSettingsOnly) {
  VocalTune t;
  t.set_params({{"hard_tune", 1}, {"speed_ms", 80}, {"amount", 0.2}, {"transpose", 3}, {"tolerance", 20},
                {"reference_hz", 415}, {"voice", 2.5}});
  const VocalTuneSettings& s = t.settings();
  EXPECT_EQ(s.speed_ms, 0.0f);
  EXPECT_EQ(s.amount, 1.0f);
  EXPECT_EQ(s.humanize, 0.0f);
  EXPECT_EQ(s.vibrato, 0.0f);
  EXPECT_EQ(s.transpose_st, 3.0f);
  EXPECT_NEAR(s.tolerance_st, 0.2f, 1e-6);
  EXPECT_NEAR(s.ref_offset_st, -1.0128, 1e-3);
  EXPECT_EQ(s.voice, 3);
}

TEST(VocalTune, DetectorSetUpAndLatencyByVoice) {
  VocalTune t;
  EXPECT_EQ(t.history_length(), 16384u);
  EXPECT_EQ(t.detector().decimation, 4u);
  EXPECT_EQ(t.detector().rate, 12000.0f);
  const struct {
    int voice;
    uint32_t lo, hi;
    std::size_t latency;
  } cases[] = {{1, 16, 134, 768}, {0, 27, 200, 960}, {2, 10, 86, 480}, {3, 10, 200, 960}};
  for (const auto& c : cases) {
    t.set_params({{"voice", c.voice}, {"mode", 1}});
    EXPECT_EQ(t.detector().min_lag, c.lo);
    EXPECT_EQ(t.detector().max_lag, c.hi);
    EXPECT_EQ(t.latency(), c.latency);
    EXPECT_EQ(t.shared()->value(5), float(c.latency));
  }
  t.set_params({{"mode", 0}});
  EXPECT_EQ(t.latency(), 0u);
  t.prepare(44100.0f, 1024);
  t.set_params({{"mode", 1}});
  EXPECT_EQ(t.detector().rate, 11025.0f);
  EXPECT_EQ(t.detector().min_lag, 15u);
  EXPECT_EQ(t.detector().max_lag, 123u);
  EXPECT_EQ(t.latency(), 706u);
}

TEST(VocalTune, InterpolationRowsSumToOneAndRowEndsAreUnitImpulses) {
  VocalTune t;
  for (std::size_t r = 0; r < VocalTune::kInterpRows; r += 32) {
    double sum = 0;
    for (float w : t.interp_row(r)) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-5);
  }
  EXPECT_NEAR(t.interp_row(0)[3], 1.0f, 1e-6);
  EXPECT_NEAR(t.interp_row(256)[4], 1.0f, 1e-6);
  EXPECT_NEAR(t.interp_row(256)[3], 0.0f, 1e-6);
}

TEST(VocalTune, PassesTheVoiceDelayedByItsReportedLatency) {
  for (int mode : {0, 1}) {
    VocalTune t;
    t.prepare(48000.0f, 1024);
    t.set_params({{"mode", mode}, {"voice", 2}});
    const std::size_t lat = t.latency();
    std::vector<float> in = testing::pink_noise(3000, 0.5, 11), l = in, r = in;
    testing::run(t, l, r, 100);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(l[i], i < lat ? 0.0f : in[i - lat]) << i;
  }
}

TEST(VocalTune, HeldMidiNotesArePublishedAsPitchClasses) {
  VocalTune t;
  const MidiEvent ev[] = {{0, 0x90, 60, 100, 3}, {0, 0x90, 64, 100, 3}, {0, 0x90, 72, 100, 3}, {0, 0x80, 72, 0, 3}};
  std::vector<float> l(16, 0.0f), r(16, 0.0f);
  ProcessContext ctx;
  ctx.events = ev;
  t.process(l, r, ctx);
  EXPECT_EQ(t.held_notes(), 2u);
  EXPECT_EQ(t.shared()->value(8), float((1 << 0) | (1 << 4)));
}

// ------------------------------------------------------------- Ruvev Avavavo

double entry(const VoiceShifter& v, const char* name) { return v.tune_params().at(name); }

TEST(VoiceShifter, EngineMapFollowsQuantizeAndRobot) {
  VoiceShifter v;
  EXPECT_EQ(v.tune_params().size(), 29u);
  EXPECT_EQ(entry(v, "amount"), 0.0);
  EXPECT_EQ(entry(v, "hard_tune"), 0.0);
  EXPECT_EQ(entry(v, "mix"), 1.0);
  EXPECT_EQ(v.latency(), 0u);

  v.set_params({{"pitch", -12}, {"quantize", 1}});
  EXPECT_EQ(entry(v, "transpose"), -12.0);
  EXPECT_EQ(entry(v, "detune"), 1200.0);
  EXPECT_EQ(entry(v, "speed_ms"), 12.0);
  v.set_params({{"pitch", 20}, {"quantize", 1}});
  EXPECT_EQ(entry(v, "transpose"), 12.0);
  EXPECT_EQ(entry(v, "detune"), -1200.0);
  EXPECT_NEAR(v.engine().settings().ref_offset_st, -12.0f, 1e-5);  // the engine gets it unclamped

  v.set_params({{"robot", 1}, {"robot_note", 2}, {"scale", 4}});
  EXPECT_EQ(entry(v, "scale"), 13.0);
  EXPECT_EQ(entry(v, "follow_project"), 0.0);
  EXPECT_EQ(entry(v, "hard_tune"), 1.0);
  EXPECT_EQ(entry(v, "vibrato"), 0.0);
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(entry(v, kNoteSwitches[k].data()), k == 2 ? 1.0 : 0.0);
  EXPECT_EQ(v.engine().settings().note_mask, (Mask{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  v.set_params({{"robot", 0}, {"scale", 4}});
  EXPECT_EQ(entry(v, "scale"), 4.0);
  EXPECT_EQ(entry(v, "note_d"), 1.0);  // left as it was
  v.set_params({{"robot", 1}, {"robot_note", 11.7}});
  EXPECT_EQ(entry(v, "note_b"), 1.0);
}

TEST(VoiceShifter, ProjectKeyIsKeptUntilANewOneArrives) {
  VoiceShifter v;
  v.set_params({{"_pkey", 7}, {"_pscale", 1}});
  v.set_params({{"pitch", 3}});
  EXPECT_EQ(entry(v, "_pkey"), 7.0);
  EXPECT_EQ(entry(v, "_pscale"), 1.0);
  v.set_params({{"_pkey", 5}});
  EXPECT_EQ(entry(v, "_pscale"), 2.0);
}

TEST(VoiceShifter, RingLengthsAndLatencyFromTheEngine) {
  VoiceShifter v;
  v.prepare(48000.0f, 256);
  EXPECT_EQ(v.ring_length(), 4096u);
  v.prepare(192000.0f, 4096);
  EXPECT_EQ(v.ring_length(), 16384u);
  v.prepare(48000.0f, 1024);
  v.set_params({{"mode", 1}, {"voice", 2}});
  EXPECT_EQ(v.latency(), 480u);
}

TEST(VoiceShifter, DefaultsPassTheVoiceAndMixBlendsAlignedDry) {
  VoiceShifter v;
  v.prepare(48000.0f, 1024);
  v.set_params({{"mode", 1}, {"voice", 2}, {"mix", 0.5}, {"output_db", -6}});
  std::vector<float> in = testing::pink_noise(24000, 0.5, 5), l = in, r = in;
  testing::run(v, l, r, 128);
  // Engine output and dry ring are both the input 480 samples late, so any
  // mix gives the delayed input, times the trim once its 20 ms glide from
  // the prepared value has settled.
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (std::size_t i = 12000; i < in.size(); ++i) ASSERT_NEAR(l[i], in[i - 480] * g, 1e-4) << i;
}

TEST(VoiceShifter, DriveIsSmoothSaturationOfBoundedGain) {
  VoiceShifter v;
  v.prepare(48000.0f, 1024);
  v.set_params({{"drive_db", 30}});
  EXPECT_EQ(v.drive_db(), 24.0f);  // held at the top of its row
  std::vector<float> l = testing::sine(48000, 200, 0.9), r = l;
  testing::run(v, l, r);
  // Full drive: 0.25 / tanh(0.25 k) x tanh-like slope, bounded by about
  // 0.25 / tanh(0.25 k) for k = 10^(24/20).
  const double k = std::pow(10.0, 24.0 / 20.0);
  const double bound = 0.25 / std::tanh(0.25 * k) * 1.0001;
  EXPECT_LT(testing::peak_of(std::span<const float>(l.data() + 24000, 24000)), bound);
  EXPECT_GT(testing::peak_of(std::span<const float>(l.data() + 24000, 24000)), 0.2);
}

// ------------------------------------------------------------------- Vocoder

TEST(CalvexVocoder, SettingsAreClampedAndDefaultsAreHarmonyInCMajor) {
  CalvexVocoder c;
  c.set_params({});
  EXPECT_EQ(c.settings().scale_mask, kCMajor);
  EXPECT_EQ(c.settings().bands, 20u);
  EXPECT_EQ(c.settings().wave, 3u);
  EXPECT_EQ(c.settings().notes, 3u);
  EXPECT_EQ(c.settings().chord, 3u);
  c.set_params({{"bands", 40}, {"glide_ms", 0}, {"attack_ms", 0.1}, {"release_ms", 1}, {"octave", -5}});
  EXPECT_EQ(c.settings().bands, 32u);
  EXPECT_EQ(c.settings().glide_ms, 1.0f);
  EXPECT_EQ(c.settings().attack_ms, 0.5f);
  EXPECT_EQ(c.settings().release_ms, 5.0f);
  EXPECT_EQ(c.settings().octave, -2);
  c.set_params({{"bands", 3}});
  EXPECT_EQ(c.settings().bands, 8u);
}

TEST(CalvexVocoder, KeyAndScale) {
  const struct {
    ParamMap params;
    Mask mask;
  } cases[] = {
      {{{"follow_project", 0}, {"key", 2}, {"scale", 1}}, Mask{1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0}},
      {{{"_pkey", -1}, {"key", 2}, {"scale", 1}}, Mask{1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0}},
      {{{"_pkey", 7}}, Mask{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    CalvexVocoder v;
    v.set_params(c.params);
    EXPECT_EQ(v.settings().scale_mask, c.mask);
  }
}

TEST(CalvexVocoder, ChordsAndNearestNotes) {
  const Mask chromatic = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const Mask blues = {1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
  const struct {
    int32_t root;
    uint64_t kind;
    Mask mask;
    std::vector<int32_t> notes;
  } cases[] = {
      {60, 3, kCMajor, {60, 64, 67}},       {60, 4, kCMajor, {60, 64, 67, 71}}, {60, 5, kCMajor, {60, 67, 76}},
      {62, 3, kCMajor, {62, 65, 69}},       {61, 3, chromatic, {61, 65, 68}},   {61, 4, chromatic, {61, 65, 68, 72}},
      {60, 3, blues, {60, 65, 67}},         {60, 0, kCMajor, {60}},             {60, 9, kCMajor, {60}},
      {60, 1, kCMajor, {60, 72}},           {60, 2, kCMajor, {60, 67, 72}},     {-3, 3, kCMajor, {-3, 0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const ChordNotes got = build_chord(c.root, c.kind, c.mask);
    EXPECT_EQ(std::vector<int32_t>(got.notes.begin(), got.notes.begin() + got.count), c.notes);
  }
  EXPECT_EQ(nearest_scale_note(61.0f, kCMajor), 60);
  EXPECT_EQ(nearest_scale_note(61.6f, kCMajor), 62);
  EXPECT_EQ(nearest_scale_note(61.4f, Mask{}), 61);
}

TEST(CalvexVocoder, FrontEndByRate) {
  const struct {
    float rate;
    uint32_t decimation, lo, hi, frame;
  } cases[] = {{44100, 4, 11, 170, 880}, {96000, 8, 12, 185, 1920}, {8000, 1, 8, 124, 160}, {48000, 4, 12, 185, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    CalvexVocoder v;
    v.prepare(c.rate, 1024);
    EXPECT_EQ(v.detector().decimation, c.decimation);
    EXPECT_EQ(v.detector().min_lag, c.lo);
    EXPECT_EQ(v.detector().max_lag, c.hi);
    EXPECT_EQ(16 * v.frame_chunks(), c.frame);
  }
  // At 8 kHz the two top all-pass centres are both held at 0.4 x rate.
  CalvexVocoder v;
  v.prepare(8000.0f, 1024);
  const double w = 2.0 * testing::kPi * 3200.0 / 8000.0;
  EXPECT_NEAR(v.allpass()[3].b1 * (1.0 + std::sin(w) / 3.0), -2.0 * std::cos(w), 1e-5);
  EXPECT_NEAR(v.allpass()[4].b1 * (1.0 + std::sin(w) / 3.4), -2.0 * std::cos(w), 1e-5);
}

TEST(CalvexVocoder, AllPassSectionsHaveUnitMagnitude) {
  CalvexVocoder v;
  for (const BiquadCoeffs& c : v.allpass())
    for (double f : {50.0, 700.0, 5000.0}) {
      const std::complex<double> z1 = std::polar(1.0, -2.0 * testing::kPi * f / 48000.0), z2 = z1 * z1;
      const double m = std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                                (1.0 + double(c.a1) * z1 + double(c.a2) * z2));
      EXPECT_NEAR(m, 1.0, 1e-5);
    }
}

TEST(CalvexVocoder, CarrierVoicesStartFreeWithFixedPhases) {
  CalvexVocoder v;
  for (const CarrierVoice& cv : v.voices()) EXPECT_EQ(cv.held_note, 255);
  EXPECT_EQ(v.voices()[0].phases[0], 0.2609991f);
  EXPECT_EQ(v.voices()[7].phases[4], 0.2869743f);
  EXPECT_EQ(v.designed_bands(), 20u);
  v.set_params({{"bands", 24}});
  EXPECT_EQ(v.designed_bands(), 20u);  // a new count waits for the processing's fade
  v.set_params({{"bands", 20}, {"low_hz", 100}});
  EXPECT_EQ(v.layout().count, 20u);
  EXPECT_NEAR(v.layout().analysis_hz[0], 100.0 * std::pow(9000.0 / 100.0, 0.5 / 20.0), 0.01);
}

}  // namespace
}  // namespace vornell
