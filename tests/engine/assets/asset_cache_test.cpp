#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/assets/asset_cache.h"
#include "engine/assets/wav_writer.h"
#include "test_support.h"

namespace vornell {
namespace {

DecodedAudio audio_of(std::vector<std::vector<float>> channels) {
  DecodedAudio a;
  a.channels = std::move(channels);
  a.sample_rate = 48000;
  return a;
}

TEST(AssetPeaks, ColumnCounts) {
  struct Case {
    size_t frames;
    uint64_t asked;
    size_t columns;
  };
  const Case cases[] = {
      {1000, 0, 1},                   // 0 asks for one column over everything
      {4, 10, 4},                     // never more columns than frames
      {0, 10, 1},                     // no frames: one empty column
      {48000 * 600, 100000, 20000},   // a 10-minute asset: at most 20000
      {1000, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.asked) + " asked");
    const auto p = asset_peaks(audio_of({std::vector<float>(c.frames, 0.25f)}), c.asked);
    ASSERT_EQ(p.min.size(), c.columns);
    ASSERT_EQ(p.max.size(), c.columns);
    for (size_t i = 0; i < c.columns; ++i) {
      EXPECT_EQ(p.min[i], c.frames ? 0.25f : 0.0f);
      EXPECT_EQ(p.max[i], c.frames ? 0.25f : 0.0f);
    }
  }
}

TEST(AssetPeaks, ColumnsCoverTheirFramesAcrossChannels) {
  // Four frames in four columns: one frame each.
  auto p = asset_peaks(audio_of({{0.1f, -0.2f, 0.3f, -0.4f}}), 10);
  EXPECT_EQ(p.min, (std::vector<float>{0.1f, -0.2f, 0.3f, -0.4f}));
  EXPECT_EQ(p.max, p.min);

  // Left +0.5 and right -0.5 throughout: every column spans both.
  p = asset_peaks(audio_of({std::vector<float>(1000, 0.5f), std::vector<float>(1000, -0.5f)}), 64);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(p.min[i], -0.5f);
    EXPECT_EQ(p.max[i], 0.5f);
  }

  // Ten frames in three columns: [0,3) [3,6) [6,10).
  p = asset_peaks(audio_of({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}), 3);
  EXPECT_EQ(p.min, (std::vector<float>{0, 3, 6}));
  EXPECT_EQ(p.max, (std::vector<float>{2, 5, 9}));

  // Values that are not numbers are skipped; a column of nothing else reads 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  p = asset_peaks(audio_of({{nan, 0.7f, nan, nan}}), 2);
  EXPECT_EQ(p.min, (std::vector<float>{0.7f, 0.0f}));
  EXPECT_EQ(p.max, (std::vector<float>{0.7f, 0.0f}));

  // No channels at all: k zeros.
  p = asset_peaks(DecodedAudio{}, 5);
  EXPECT_EQ(p.min, std::vector<float>(1, 0.0f));
}

TEST(AssetPeaksCommand, LooksUpTheCacheAndReadsBins) {
  AssetCache cache;
  cache["ast_abcdef"] = std::make_shared<DecodedAudio>(audio_of({std::vector<float>(100000, 0.5f)}));
  struct Case {
    nlohmann::json args;
    std::string error;  // empty: success
    size_t columns;
  };
  const Case cases[] = {
      {{{"asset", "ast_abcdef"}}, "", 2000},
      {{{"asset", "ast_abcdef"}, {"bins", 10.9}}, "", 10},
      {{{"asset", "ast_abcdef"}, {"bins", -5}}, "", 1},
      {{{"asset", "ast_abcdef"}, {"bins", 1e30}}, "", 20000},
      {{{"asset", "ast_zzzzzz"}}, "no such asset", 0},
      {nlohmann::json::object(), "missing 'asset'", 0},
      {{{"asset", "ast_abcdef"}, {"bins", "many"}}, "'bins' must be a number", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = asset_peaks_command(cache, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE((*r)["min"].is_array());
    EXPECT_EQ((*r)["min"].size(), c.columns);
    EXPECT_EQ((*r)["max"].size(), c.columns);
    EXPECT_EQ((*r)["max"][0].get<float>(), 0.5f);
  }
}

TEST(LoadMissingAssets, LoadsAtTheEngineRateAndWarnsAboutMissingAudio) {
  test::TempDir dir;
  ASSERT_TRUE(write_wav_file(dir / "a.wav", std::vector<std::vector<float>>{test::sine(440, 44100, 44100, 0.5)}, 44100, 32).ok());
  AssetCache cache;
  auto kept = std::make_shared<DecodedAudio>(audio_of({{0.0f}}));
  cache["ast_kept00"] = kept;
  const std::vector<AssetSource> sources = {
      {"ast_aaaaaa", dir / "a.wav"}, {"ast_kept00", dir / "a.wav"}, {"ast_gone00", dir / "gone.wav"}};
  const auto warnings = load_missing_assets(cache, sources, 48000);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "missing audio " + (dir / "gone.wav").string() + ": cannot open " +
                             (dir / "gone.wav").string() + ": No such file or directory");
  ASSERT_TRUE(cache.count("ast_aaaaaa"));
  EXPECT_EQ(cache["ast_aaaaaa"]->sample_rate, 48000);
  EXPECT_EQ(cache["ast_aaaaaa"]->frames(), 48000u);
  EXPECT_EQ(cache["ast_kept00"], kept);  // already there: not loaded again
  EXPECT_FALSE(cache.count("ast_gone00"));
}

}  // namespace
}  // namespace vornell
