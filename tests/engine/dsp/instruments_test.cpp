// Basic Synth and Drum Kit: pitch by FFT, voice stealing, choke, and
// deterministic renders.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/drums/drum_kit.h"
#include "engine/dsp/synth/basic_synth.h"
#include "tests/engine/dsp/test_signals.h"

namespace vornell {
namespace {

constexpr float kRate = 48000.0f;

MidiEvent note_on(uint8_t note, uint8_t vel = 100, uint32_t offset = 0) { return {offset, 0x90, note, vel, 3}; }
MidiEvent note_off(uint8_t note, uint32_t offset = 0) { return {offset, 0x80, note, 0, 3}; }
MidiEvent controller(uint8_t cc, uint32_t offset = 0) { return {offset, 0xB0, cc, 0, 3}; }

// Renders n frames; `events` go with the first block.
std::vector<float> render(BuiltinProcessor& d, std::size_t n, std::vector<MidiEvent> events = {},
                          std::size_t block = 512) {
  std::vector<float> l(n, 0.3f), r(n, 0.3f);  // input is replaced
  for (std::size_t s = 0; s < n; s += block) {
    const std::size_t m = std::min(block, n - s);
    ProcessContext ctx;
    if (s == 0) ctx.events = events;
    d.process(std::span<float>(l.data() + s, m), std::span<float>(r.data() + s, m), ctx);
  }
  return l;
}

// Frequency of the strongest spectral peak (Hann window, parabolic
// interpolation of the log magnitude), measured with FFTW.
double peak_frequency(const std::vector<float>& x) {
  const int n = int(x.size());
  std::vector<float> in(std::size_t(n), 0.0f);
  for (int i = 0; i < n; ++i) in[std::size_t(i)] = x[std::size_t(i)] * float(0.5 - 0.5 * std::cos(2 * testing::kPi * i / n));
  std::vector<std::complex<float>> out(std::size_t(n / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftwf_complex*>(out.data()), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  int best = 1;
  for (int k = 1; k < n / 2; ++k)
    if (std::abs(out[std::size_t(k)]) > std::abs(out[std::size_t(best)])) best = k;
  const double a = std::log(std::abs(out[std::size_t(best - 1)])), b = std::log(std::abs(out[std::size_t(best)])),
               c = std::log(std::abs(out[std::size_t(best + 1)]));
  const double delta = 0.5 * (a - c) / (a - 2 * b + c);
  return (best + delta) * kRate / n;
}

// ----------------------------------------------------------------- Basic Synth

BasicSynth make_synth(ParamMap p = {}) {
  BasicSynth s;
  s.prepare(kRate, 1024);
  s.set_params(p);
  return s;
}

TEST(BasicSynth, NoteSixtyNineIsFourHundredFortyHertzForEveryWave) {
  for (int wave : {0, 1, 2, 3}) {
    SCOPED_TRACE(wave);
    BasicSynth s = make_synth({{"wave", wave}, {"cutoff", 18000}, {"sustain", 1}});
    std::vector<float> out = render(s, 65536 + 4800, {note_on(69, 127)});
    out.erase(out.begin(), out.begin() + 4800);
    EXPECT_NEAR(peak_frequency(out), 440.0, 0.5);
  }
}

TEST(BasicSynth, SineAtFullVelocityHasTheOutputGainAsItsAmplitude) {
  BasicSynth s = make_synth({{"wave", 2}, {"cutoff", 18000}, {"sustain", 1}, {"gain_db", 0}});
  std::vector<float> out = render(s, 24000, {note_on(57, 127)});
  std::vector<float> tail(out.begin() + 12000, out.end());
  EXPECT_NEAR(testing::peak_of(tail), 1.0, 0.01);  // 220 Hz is flat under an 18 kHz low-pass
}

TEST(BasicSynth, SeventeenthNoteStealsTheOldestVoice) {
  BasicSynth s = make_synth();
  std::vector<MidiEvent> ev;
  for (uint8_t k = 0; k < 16; ++k) ev.push_back(note_on(uint8_t(40 + k), 100, k * 10u));
  render(s, 400, ev, 400);
  for (const SynthVoice& v : s.voices()) ASSERT_NE(v.stage, BasicSynth::kIdle);
  const std::size_t oldest = 0;  // note 40 went to the first idle voice
  ASSERT_EQ(s.voices()[oldest].note, 40);
  render(s, 1, {note_on(70)}, 1);
  EXPECT_EQ(s.voices()[oldest].note, 70);
  EXPECT_EQ(s.voices()[oldest].stage, BasicSynth::kAttack);
  EXPECT_LT(s.voices()[oldest].level, 0.01f);  // restarted from 0, no fade
  for (const SynthVoice& v : s.voices()) EXPECT_NE(v.note, 40);
}

TEST(BasicSynth, OneNoteOffReleasesEveryVoiceOfThatNote) {
  BasicSynth s = make_synth();
  render(s, 256, {note_on(60), note_on(60, 90, 10)});
  int sounding = 0;
  for (const SynthVoice& v : s.voices()) sounding += v.stage != BasicSynth::kIdle;
  EXPECT_EQ(sounding, 2);
  render(s, 1, {note_off(60)}, 1);
  int releasing = 0;
  for (const SynthVoice& v : s.voices()) releasing += v.stage == BasicSynth::kRelease;
  EXPECT_EQ(releasing, 2);
}

TEST(BasicSynth, AllNotesOffReleasesRatherThanCuts) {
  BasicSynth s = make_synth({{"release_ms", 100}});
  render(s, 2000, {note_on(60)});
  render(s, 1, {controller(120)}, 1);
  EXPECT_EQ(s.voices()[0].stage, BasicSynth::kRelease);
  EXPECT_GT(s.voices()[0].level, 0.1f);
  // The release falls about 60 dB per release_ms.
  render(s, 9600);
  EXPECT_EQ(s.voices()[0].stage, BasicSynth::kIdle);
}

TEST(BasicSynth, EventBeyondTheBlockAppliesAfterIt) {
  BasicSynth s = make_synth();
  std::vector<float> out = render(s, 256, {note_on(60, 100, 5000)}, 256);
  EXPECT_EQ(testing::peak_of(out), 0.0);
  EXPECT_EQ(s.voices()[0].stage, BasicSynth::kAttack);
  EXPECT_EQ(s.shared()->value(0), 1.0f);
}

TEST(BasicSynth, SilenceWithoutNotes) {
  BasicSynth s = make_synth();
  std::vector<float> out = render(s, 1024);
  EXPECT_EQ(testing::peak_of(out), 0.0);
  EXPECT_EQ(s.shared()->value(0), 0.0f);
  EXPECT_EQ(s.shared()->value(1), 0.0f);
}

// ------------------------------------------------------------------- Drum Kit

DrumKitSynth make_kit(ParamMap p = {}) {
  DrumKitSynth k;
  k.prepare(kRate, 1024);
  if (!p.empty()) k.set_params(p);
  return k;
}

TEST(DrumKit, RenderResetRenderIsBitIdentical) {
  DrumKitSynth k = make_kit({{"kit", 2}, {"drive", 0.6}});
  const std::vector<MidiEvent> hits = {note_on(36, 120), note_on(38, 100, 7), note_on(39, 90, 30),
                                       note_on(46, 80, 100), note_on(49, 110, 400), note_on(42, 70, 3000)};
  const std::vector<float> first = render(k, 24000, hits, 333);
  k.reset();
  const std::vector<float> second = render(k, 24000, hits, 333);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_GT(testing::peak_of(first), 0.01);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << i;
}

TEST(DrumKit, ClosedHatChokesTheOpenHat) {
  // Unchoked, the open hat rings well past 2000 samples; choked it falls by
  // 0.995 per sample from 0.999 and ends once the choke is below 1e-4
  // (about 1837 samples).
  DrumKitSynth free = make_kit();
  render(free, 2500, {note_on(46, 127)});
  EXPECT_TRUE(free.voices()[5].active);

  DrumKitSynth choked = make_kit();
  render(choked, 2500, {note_on(46, 127), note_on(44, 60, 10)});
  EXPECT_FALSE(choked.voices()[5].active);
}

TEST(DrumKit, NotesMapToPadsAndTheRestAreIgnored) {
  const struct {
    uint8_t note;
    int pad;
  } cases[] = {{35, 0}, {36, 0}, {37, 3}, {38, 1}, {40, 1}, {39, 2}, {41, 6}, {43, 6}, {42, 4}, {44, 4},
               {45, 7}, {47, 7}, {46, 5}, {48, 8}, {50, 8}, {49, 9}, {57, 9}, {51, 10}, {53, 10}, {59, 10},
               {56, 11}, {52, -1}, {54, -1}, {55, -1}, {58, -1}, {34, -1}, {60, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.note));
    const auto pad = drum_pad_for_note(c.note);
    EXPECT_EQ(pad ? int(*pad) : -1, c.pad);
  }
  DrumKitSynth k = make_kit();
  const std::vector<float> out = render(k, 1024, {note_on(52), note_on(58), note_on(60), note_off(36)});
  EXPECT_EQ(testing::peak_of(out), 0.0);
  for (const DrumPad& pad : DRUM_PADS) {
    SCOPED_TRACE(pad.id);
    const auto mapped = drum_pad_for_note(pad.note);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(DRUM_PADS[*mapped].id, pad.id);  // every pad's own note plays it
  }
}

TEST(DrumKit, NoteOffChangesNothing) {
  DrumKitSynth a = make_kit(), b = make_kit();
  const std::vector<float> plain = render(a, 4000, {note_on(38)});
  const std::vector<float> with_off = render(b, 4000, {note_on(38), note_off(38, 20)});
  // Splitting the render at the event's offset only changes rounding.
  ASSERT_EQ(plain.size(), with_off.size());
  EXPECT_GT(testing::peak_of(plain), 0.05);
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(plain[i], with_off[i], 1e-5) << i;
}

TEST(DrumKit, LevelsAreKeptInsideTheCatalogueRange) {
  // -60 dB from a map is held at the row's minimum, so a group is turned
  // down rather than silenced.
  DrumKitSynth held = make_kit({{"kick_db", -60}, {"gain_db", -60}});
  DrumKitSynth at_min = make_kit({{"kick_db", -24}, {"gain_db", -36}});
  EXPECT_EQ(render(held, 2000, {note_on(36, 127)}), render(at_min, 2000, {note_on(36, 127)}));
  DrumKitSynth quiet = make_kit({{"kick_db", -24}, {"gain_db", -36}}), loud = make_kit();
  EXPECT_LT(testing::peak_of(render(quiet, 4000, {note_on(36, 127)})),
            testing::peak_of(render(loud, 4000, {note_on(36, 127)})) / 10.0);
}

TEST(DrumKit, SecondHitFadesTheFirstOverNinetySixSamples) {
  DrumKitSynth k = make_kit();
  render(k, 200, {note_on(36, 127)}, 200);
  const float before = k.voices()[0].last_out;
  ASSERT_NE(before, 0.0f);
  render(k, 1, {note_on(36, 127)}, 1);
  EXPECT_EQ(k.voices()[0].fade_left, 95u);
  EXPECT_EQ(k.voices()[0].fade_from, before);
  EXPECT_EQ(k.voices()[0].counter, 1u);
}

TEST(DrumKit, ClapNoiseComesAsThreeBursts) {
  // Noise amplitude 1 - (counter mod B) / B for the first 3 B samples, with
  // B = 0.011 x 48000 = 528; the envelope does not move during them.
  DrumKitSynth k = make_kit();
  render(k, 3 * 528, {note_on(39, 127)}, 3 * 528);
  EXPECT_EQ(k.voices()[2].noise_env, 1.0f);
  render(k, 10, {}, 10);
  EXPECT_LT(k.voices()[2].noise_env, 1.0f);
}

TEST(DrumKit, KitsChangeThePadDefinitions) {
  EXPECT_EQ(drum_pad_def(0, 0).pitch_start_hz, 150.0f);
  EXPECT_EQ(drum_pad_def(0, 1).pitch_end_hz, 41.0f);
  EXPECT_EQ(drum_pad_def(0, 2).click_level, 0.9f);
  EXPECT_EQ(drum_pad_def(0, 3).pitch_start_hz, 130.0f);
  EXPECT_FLOAT_EQ(drum_pad_def(6, 1).pitch_end_hz, 86.0f * 0.85f);
  EXPECT_FLOAT_EQ(drum_pad_def(9, 2).metal_hz, 47.0f * 1.12f);
  EXPECT_FLOAT_EQ(drum_pad_def(4, 3).noise_hz, 8000.0f * 0.62f);
  EXPECT_EQ(drum_pad_def(11, 1).pitch_start_hz, 345.0f);  // Deep keeps the Studio perc
}

TEST(DrumKit, KickBodyStartsAtItsStartPitch) {
  // The sweep starts at pitch_start_hz: the first zero crossing of the body
  // after the 1.2 ms click is about half a period of ~150 Hz later.
  DrumKitSynth k = make_kit({{"drive", 0}});
  render(k, 1, {note_on(36, 127)}, 1);
  EXPECT_NEAR(k.voices()[0].body_phase, 150.0f / kRate, 1e-6);
}

}  // namespace
}  // namespace vornell
