// The analysis report, the closer look, the band comparison and the
// spectrogram picture on signals with known answers.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <vector>

#include "engine/analysis/report.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrum_detail.h"
#include "test_tones.h"

namespace vornell {
namespace {

using namespace vornell::testing;
using nlohmann::json;

bool has_flag(const json& report, const std::string& id, std::string* detail = nullptr) {
  for (const json& f : report["flags"])
    if (f["id"] == id) {
      if (detail) *detail = f["detail"];
      return true;
    }
  return false;
}

TEST(AnalyzeAudio, EmptyAndSilentAnswers) {
  EXPECT_EQ(analyze_audio({}, {}, 48000.0f), (json{{"empty", true}, {"note", "nothing to analyze in that range"}}));
  const std::vector<float> silence(48000, 0.0f);
  EXPECT_EQ(analyze_audio(silence, silence, 48000.0f), (json{{"duration_s", 1.0}, {"silent", true}}));
}

TEST(AnalyzeAudio, ClippingCountAndFlag) {
  for (std::size_t count : {8u, 9u}) {
    std::vector<float> l = sine(48000, 440, 0.5), r = l;
    for (std::size_t i = 0; i < count; ++i) l[1000 + i * 100] = 0.9995f;
    const json rep = analyze_audio(l, r, 48000.0f);
    EXPECT_EQ(rep["clipped_samples"], count);
    std::string detail;
    EXPECT_EQ(has_flag(rep, "clipping", &detail), count == 9);
    if (count == 9) {
      EXPECT_EQ(detail, "9 samples at full scale");
    }
  }
}

TEST(AnalyzeAudio, StereoImage) {
  const std::vector<float> l = sine(48000, 440, 0.5);
  std::vector<float> neg(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) neg[i] = -l[i];
  json rep = analyze_audio(l, neg, 48000.0f);
  EXPECT_EQ(rep["stereo"]["correlation"], -1.0);
  EXPECT_EQ(rep["stereo"]["width"], 0.0);
  std::string detail;
  ASSERT_TRUE(has_flag(rep, "phase", &detail));
  EXPECT_EQ(detail, "L/R correlation -1 — will lose level in mono");
  rep = analyze_audio(l, l, 48000.0f);
  EXPECT_EQ(rep["stereo"]["correlation"], 1.0);
  EXPECT_EQ(rep["stereo"]["width"], 0.0);
  // Channels of unequal length: measured over the shorter.
  const std::vector<float> longer = concat(l, sine(48000, 440, 0.9));
  EXPECT_EQ(analyze_audio(l, longer, 48000.0f)["duration_s"], 1.0);
}

TEST(AnalyzeAudio, FullScaleSquare) {
  std::vector<float> sq(48000);
  for (std::size_t i = 0; i < sq.size(); ++i) sq[i] = (i / 24) % 2 ? -1.0f : 1.0f;
  const json rep = analyze_audio(sq, sq, 48000.0f);
  EXPECT_EQ(rep["loudness"]["crest_db"], 0.0);
  EXPECT_TRUE(has_flag(rep, "clipping"));
  EXPECT_TRUE(has_flag(rep, "true_peak_over"));
  EXPECT_TRUE(has_flag(rep, "over_compressed"));
  EXPECT_GT(rep["loudness"]["true_peak_dbtp"].get<double>(), 0.0);
}

TEST(AnalyzeAudio, ShortInputHasNoSpectrumButAllLevels) {
  const std::vector<float> s = sine(3000, 1000, 0.5);
  const json rep = analyze_audio(s, s, 48000.0f);
  EXPECT_EQ(rep["spectrum"]["band_share_db"], json::object());
  EXPECT_EQ(rep["spectrum"]["centroid_hz"], 0.0);
  EXPECT_TRUE(rep["key_estimate"].is_null());
  EXPECT_NEAR(rep["loudness"]["peak_dbfs"].get<double>(), -6.0, 0.05);
  EXPECT_NEAR(rep["loudness"]["rms_dbfs"].get<double>(), -9.0, 0.05);
  EXPECT_NEAR(rep["loudness"]["integrated_lufs"].get<double>(), -6.0, 0.1);
}

TEST(AnalyzeAudio, SineBandShareCentroidAndResonance) {
  // A 1 kHz sine: nearly all energy in mid_500_2k, the centroid at 1 kHz,
  // and a narrow peak standing far over its neighbourhood.
  const std::vector<float> s = sine(5 * 48000, 1000, 0.5);
  const json rep = analyze_audio(s, s, 48000.0f);
  EXPECT_NEAR(rep["spectrum"]["band_share_db"]["mid_500_2k"].get<double>(), 0.0, 0.1);
  EXPECT_NEAR(rep["spectrum"]["centroid_hz"].get<double>(), 1000.0, 2.0);
  const json& res = rep["spectrum"]["band_share_db"]["resonances"];
  ASSERT_FALSE(res.empty());
  EXPECT_NEAR(res[0]["hz"].get<double>(), 1000.0, 12.0);
  EXPECT_EQ(rep["loudness"]["integrated_lufs"], -6.0);
  EXPECT_EQ(rep["loudness"]["peak_dbfs"], -6.0);
}

TEST(SpectrumDetail, FullScaleSineReadsMinusThree) {
  const std::vector<float> s = sine(3 * 48000, 1000, 1.0);
  const json d = spectrum_detail(s, s, 48000.0f);
  const json& third = d["third_octave"];
  std::size_t at_1k = 0;
  while (third["hz"][at_1k] != 1000.0) ++at_1k;
  EXPECT_EQ(third["level_dbfs"][at_1k], -3.0);
  EXPECT_EQ(third["loud_moments_over_average_db"][at_1k], 0.0);
  EXPECT_EQ(d["bands"]["mid_500_2k"]["level_dbfs"], -3.0);
  EXPECT_EQ(d["stereo"]["mid_rms_dbfs"], -3.0);
  EXPECT_EQ(d["stereo"]["side_rms_dbfs"], -120.0);
  EXPECT_EQ(d["stereo"]["left_minus_right_db"], 0.0);
  EXPECT_EQ(d["level_each_second_dbfs"], (json{-3.0, -3.0, -3.0}));
  EXPECT_EQ(d["bands"]["mid_500_2k"]["width"], 0.0);
  // At 48 kHz the 25 and 31.5 Hz bands share bin 2.
  EXPECT_EQ(third["level_dbfs"][0], third["level_dbfs"][1]);
}

TEST(SpectrumDetail, ShortInputWidthAndSilentChannel) {
  EXPECT_EQ(spectrum_detail(std::vector<float>(4095, 0.1f), std::vector<float>(4095, 0.1f), 48000.0f),
            (json{{"note", "too short for the closer look"}}));
  const std::vector<float> l = sine(72000, 1000, 1.0), silent(72000, 0.0f);
  const json d = spectrum_detail(l, silent, 48000.0f);
  EXPECT_EQ(d["bands"]["mid_500_2k"]["width"], 1.0);
  EXPECT_EQ(d["level_each_second_dbfs"].size(), 1u);  // 1.5 s
  EXPECT_NEAR(d["stereo"]["left_minus_right_db"].get<double>(), -3.0 + 120.0, 0.05);
  // Opposite channels: the mid is silent, so no hits and no width.
  std::vector<float> neg(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) neg[i] = -l[i];
  const json opposite = spectrum_detail(l, neg, 48000.0f);
  EXPECT_EQ(opposite["hits"]["count"], 0);
  EXPECT_TRUE(opposite["hits"]["median_peak_dbfs"].is_null());
  EXPECT_EQ(opposite["stereo"]["mid_rms_dbfs"], -120.0);
  EXPECT_EQ(opposite["bands"]["mid_500_2k"]["width"], 0.0);
  const std::array<BinRange, kBandCount> r = band_bin_ranges(48000.0f);
  EXPECT_EQ(r[29].lo, 2u);
  EXPECT_EQ(r[29].hi, 5u);
  EXPECT_EQ(r[35].lo, 853u);
  EXPECT_EQ(r[35].hi, 1707u);
}

TEST(CompareSpectra, ScaledAndInvertedOthers) {
  // Pink-ish noise with a steady low end, so every band has energy.
  std::vector<float> target(5 * 48000);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < target.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    target[i] = 0.2f * (float(seed >> 8) / float(1 << 24) - 0.5f) + 0.3f * float(std::sin(2 * kPi * 80.0 * i / 48000.0));
  }
  auto scaled = [&](float k) {
    std::vector<float> v(target.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = target[i] * k;
    return v;
  };
  json c = compare_spectra(target, scaled(2.0f), 48000.0f);
  EXPECT_EQ(c["bands"]["mid_500_2k"]["level_difference_db"], -6.0);
  EXPECT_EQ(c["bands"]["mid_500_2k"]["covered_share"], 0.0);
  EXPECT_EQ(c["covered_share"], 0.0);
  c = compare_spectra(target, scaled(2.1f), 48000.0f);
  EXPECT_EQ(c["bands"]["mid_500_2k"]["level_difference_db"], -6.4);
  EXPECT_EQ(c["bands"]["mid_500_2k"]["covered_share"], 1.0);
  c = compare_spectra(target, scaled(-1.0f), 48000.0f);
  EXPECT_EQ(c["low_end_correlation"], -1.0);
  EXPECT_EQ(c["third_octave"]["level_difference_db"][10], 0.0);
  c = compare_spectra(target, target, 48000.0f);
  EXPECT_EQ(c["low_end_correlation"], 1.0);
  EXPECT_EQ(compare_spectra(std::vector<float>(4095), target, 48000.0f), (json{{"note", "too short to compare"}}));
}

TEST(Spectrogram, ColoursShortInputSilenceAndThePng) {
  EXPECT_EQ(spectrogram_colour(0.5f), (std::array<std::uint8_t, 3>{127, 44, 166}));
  EXPECT_EQ(spectrogram_colour(1.0f), (std::array<std::uint8_t, 3>{255, 255, 0}));
  EXPECT_EQ(spectrogram_colour(0.0f), (std::array<std::uint8_t, 3>{0, 0, 0}));
  Result<std::vector<std::uint8_t>> short_one = compute_spectrogram(std::vector<float>(2047), 48000.0f);
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error(), "too short for a spectrogram");

  Result<std::vector<std::uint8_t>> black = spectrogram_pixels(std::vector<float>(48000), 48000.0f);
  ASSERT_TRUE(black.ok());
  for (std::uint8_t v : *black) ASSERT_EQ(v, 0);

  // A full-scale sine centred on bin 100 lights its row yellow.
  Result<std::vector<std::uint8_t>> png = compute_spectrogram(sine(96000, 100.0 * 48000 / 2048, 1.0), 48000.0f);
  ASSERT_TRUE(png.ok()) << png.error();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
  EXPECT_EQ(image.width, 900u);
  EXPECT_EQ(image.height, 360u);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  bool yellow = false;
  for (std::size_t row = 0; row < 360; ++row) {
    const std::uint8_t* p = &pixels[(row * 900 + 450) * 3];
    if (p[0] == 255 && p[1] == 255 && p[2] == 0) yellow = true;
  }
  EXPECT_TRUE(yellow);
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'M', 'a'}), "TWE=");
}

}  // namespace
}  // namespace vornell
