// The analysis report, the closer look, the band comparison and the
// spectrogram picture on signals with known answers.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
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

TEST(AnalyzeAudio, FiveStrongestResonancesAndTheKeyOfATriad) {
  // Six bin-centred sines well apart: five of them are reported, the one
  // standing highest over its neighbourhood first.
  const double bin = 48000.0 / 4096.0;
  const int bins[6] = {40, 90, 200, 400, 700, 900};
  std::vector<float> s(5 * 48000, 0.0f);
  for (int i = 0; i < 6; ++i) {
    const std::vector<float> tone = sine(s.size(), bins[i] * bin, 0.2 / (i + 1));
    for (std::size_t k = 0; k < s.size(); ++k) s[k] += tone[k];
  }
  const json res = analyze_audio(s, s, 48000.0f)["spectrum"]["band_share_db"]["resonances"];
  ASSERT_EQ(res.size(), 5u);
  for (const json& r : res)
    EXPECT_TRUE(std::any_of(std::begin(bins), std::end(bins),
                            [&](int b) { return std::fabs(r["hz"].get<double>() - b * bin) <= 1.0; }))
        << r;
  for (int i = 1; i < 5; ++i) EXPECT_GE(res[i - 1]["above_neighbours_db"], res[i]["above_neighbours_db"]);

  // C, E and G over two octaves read as C major.
  std::vector<float> triad(5 * 48000, 0.0f);
  for (double midi : {48.0, 52.0, 55.0, 60.0, 64.0, 67.0}) {
    const std::vector<float> tone = sine(triad.size(), 440.0 * std::pow(2.0, (midi - 69.0) / 12.0), 0.1);
    for (std::size_t k = 0; k < triad.size(); ++k) triad[k] += tone[k];
  }
  const json key = analyze_audio(triad, triad, 48000.0f)["key_estimate"];
  EXPECT_EQ(key["key"], "C");
  EXPECT_EQ(key["scale"], "major");
}

TEST(AnalyzeAudio, ProblemFlagsFireOnTheirSignals) {
  auto mix = [](std::initializer_list<std::pair<double, double>> tones) {  // (Hz, amplitude)
    std::vector<float> out(4 * 48000, 0.0f);
    for (auto [hz, amp] : tones) {
      const std::vector<float> t = sine(out.size(), hz, amp);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] += t[i];
    }
    return out;
  };
  // Steady noise 45 dB down under a tone that comes and goes every 100 ms.
  std::vector<float> noisy = mix({{1000, 0.0}});
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < noisy.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = 0.01f * (float(seed >> 8) / float(1 << 24) - 0.5f) * 3.46f;
    const float tone = (i / 4800) % 2 ? 0.5f * float(std::sin(2 * kPi * 1000.0 * double(i) / 48000.0)) : 0.0f;
    noisy[i] = noise + tone;
  }
  struct Case {
    const char* flag;
    std::vector<float> signal;
  };
  const Case cases[] = {
      {"muddy", mix({{350, 0.5}, {1000, 0.1}})},
      {"sub_heavy", mix({{40, 0.5}})},
      {"harsh", mix({{3000, 0.5}})},
      {"sibilant_or_bright", mix({{7000, 0.5}})},
      {"dull", mix({{200, 0.5}})},
      {"very_quiet", mix({{1000, 0.01}})},
      {"noisy", noisy},
  };
  for (const Case& c : cases) {
    const json rep = analyze_audio(c.signal, c.signal, 48000.0f);
    EXPECT_TRUE(has_flag(rep, c.flag)) << c.flag << " " << rep["flags"];
  }
  std::string detail;
  ASSERT_TRUE(has_flag(analyze_audio(cases[5].signal, cases[5].signal, 48000.0f), "very_quiet", &detail));
  EXPECT_EQ(detail, "-40 LUFS");
  // A mid-band tone at a sensible level, with a little top, raises none.
  const std::vector<float> clean = mix({{1000, 0.3}, {7000, 0.005}, {12000, 0.005}});
  for (const Case& c : cases) EXPECT_FALSE(has_flag(analyze_audio(clean, clean, 48000.0f), c.flag)) << c.flag;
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
