// The preset-listening test signals, the DI cache, the model scratch sizing
// and the prior-model shape check.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/dsp/amp/di_cache.h"
#include "engine/dsp/synth/listening_signals.h"

namespace vornell {
namespace {

TestSignal two_clicks(double rate, int pattern) {
  TestSignal s;
  s.left.assign(std::size_t(rate * 0.1), 0.0f);
  s.right = s.left;
  s.left[0] = s.right[0] = float(pattern);
  s.extra = 3.0;
  return s;
}

TEST(TestSignals, LengthsOrderAndSilence) {
  const auto sigs = test_signals(48000.0, &two_clicks);
  ASSERT_EQ(sigs.size(), 2u);
  EXPECT_EQ(sigs[0].name, "drums");
  EXPECT_EQ(sigs[0].left[0], 1.0f);  // the pattern asked for with 1
  EXPECT_EQ(sigs[0].left.size(), 4800u + 28800u);
  for (std::size_t i = 4800; i < sigs[0].left.size(); ++i) ASSERT_EQ(sigs[0].right[i], 0.0f);
  EXPECT_EQ(sigs[0].extra, 3.0);
  EXPECT_EQ(sigs[1].name, "voice");
  ASSERT_EQ(sigs[1].left.size(), 72000u + 24000u);
  EXPECT_EQ(sigs[1].left, sigs[1].right);
  for (std::size_t i = 72000; i < 96000; ++i) ASSERT_EQ(sigs[1].left[i], 0.0f);
}

TEST(TestSignals, VoiceIsSilentOutsideItsSyllablesAndRepeatable) {
  const std::vector<float> v = voice_phrase(48000.0, 1.5);
  ASSERT_EQ(v.size(), 72000u);
  // Before the first syllable (0.05 s) and in the gaps 0.4-0.45, 0.75-0.8
  // and 1.1-1.15 s nothing sounds.
  const std::pair<double, double> silent[] = {{0.0, 0.05}, {0.4, 0.45}, {0.75, 0.8}, {1.1, 1.15}};
  for (const auto& [a, b] : silent)
    for (std::size_t i = std::size_t(std::ceil(a * 48000)); i < std::size_t(b * 48000); ++i) ASSERT_EQ(v[i], 0.0f) << i;
  double energy = 0;
  for (float x : v) energy += double(x) * x;
  EXPECT_GT(energy, 0.0);
  EXPECT_EQ(v, voice_phrase(48000.0, 1.5));
}

TEST(TestSignals, FirstSyllableHasItsPitch) {
  // The glottal pulse train repeats at the syllable pitch: the
  // autocorrelation of the middle of syllable 1 (196 Hz, +/-1.2 % vibrato)
  // peaks at a lag of about 48000 / 196 = 245 samples.
  const std::vector<float> v = voice_phrase(48000.0, 1.5);
  const std::size_t a = 9600, len = 4800;
  std::size_t best_lag = 0;
  double best = -1;
  for (std::size_t lag = 150; lag < 400; ++lag) {
    double s = 0;
    for (std::size_t i = 0; i < len; ++i) s += double(v[a + i]) * v[a + i + lag];
    if (s > best) {
      best = s;
      best_lag = lag;
    }
  }
  EXPECT_NEAR(double(best_lag), 48000.0 / 196.0, 4.0);
}

TEST(DiCache, LookupsBeforeAndAfterStoring) {
  EXPECT_FALSE(di_reference_cache_exists());
  EXPECT_EQ(cached_di_reference("guitar.wav"), nullptr);
  EXPECT_FALSE(di_reference_cached("guitar.wav"));
  EXPECT_FALSE(di_reference_cache_exists());  // lookups make no map

  store_di_reference("guitar.wav", DiRecord{{0.1f, 0.2f}, 0.0f});
  ASSERT_TRUE(di_reference_cached("guitar.wav"));
  auto first = cached_di_reference("guitar.wav");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->level, 1e-6f);  // the level never goes below 1e-6
  EXPECT_FALSE(di_reference_cached("Guitar.wav"));
  store_di_reference("guitar.wav", DiRecord{{0.5f}, 0.3f});
  auto second = cached_di_reference("guitar.wav");
  EXPECT_EQ(second->level, 0.3f);
  EXPECT_EQ(first->samples.size(), 2u);  // an old reference keeps its record
}

TEST(ModelScratch, GrowsToTwiceTheFramesAndNeverShrinks) {
  ModelScratch s;
  reserve_model_scratch(s, 512);
  EXPECT_EQ(s.complex_work.size(), 1024u);
  EXPECT_GE(s.values.capacity(), 512u);
  s.complex_work[5] = 7.0f;
  s.values.push_back(1.0f);
  reserve_model_scratch(s, 100);
  EXPECT_EQ(s.complex_work.size(), 1024u);
  EXPECT_EQ(s.complex_work[5], 7.0f);
  reserve_model_scratch(s, 2048);
  EXPECT_EQ(s.complex_work.size(), 4096u);
  EXPECT_EQ(s.complex_work[5], 0.0f);  // a new zeroed list
  EXPECT_EQ(s.values.size(), 1u);      // values keep their contents
}

TEST(PriorModelShape, Bounds) {
  auto shape = [](std::vector<uint64_t> hidden, uint64_t in, uint64_t out, bool linear = false) {
    PriorModelShape s;
    s.hidden = std::move(hidden);
    s.input_size = in;
    s.output_size = out;
    s.linear = linear;
    return s;
  };
  const struct {
    PriorModelShape s;
    bool valid;
  } cases[] = {
      {shape({64, 64}, 16, 4), true},
      {shape(std::vector<uint64_t>(16, 8), 16, 4), true},
      {shape(std::vector<uint64_t>(17, 8), 16, 4), false},
      {shape({0}, 16, 4), false},
      {shape({4097}, 16, 4), false},
      {shape({4096}, 64, 8), true},
      {shape({}, 16, 4), false},
      {shape({}, 16, 0, true), true},
      {shape(std::vector<uint64_t>(40, 0), 16, 0, true), true},
      {shape({8}, 0, 4), false},
      {shape({8}, 65, 4), false},
      {shape({8}, 8, 9), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(prior_model_shape_valid(cases[i].s), cases[i].valid) << i;
  PriorModelShape many = shape({8}, 8, 4);
  many.count = 9;
  EXPECT_FALSE(prior_model_shape_valid(many));
}

}  // namespace
}  // namespace vornell
