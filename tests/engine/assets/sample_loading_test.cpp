#include <gtest/gtest.h>

#include <thread>

#include "engine/assets/pcm.h"
#include "engine/assets/sample_loading.h"
#include "engine/assets/wav_writer.h"
#include "test_support.h"

namespace vornell {
namespace {

using test::TempDir;

void write_tone(const std::filesystem::path& path, double rate, size_t frames, int channels = 1) {
  std::vector<std::vector<float>> ch;
  for (int c = 0; c < channels; ++c) ch.push_back(test::sine(440.0 * (c + 1), rate, frames, 0.5));
  ASSERT_TRUE(write_wav_file(path, ch, rate, 32).ok());
}

TEST(Pcm, StoresBlocksScaledToTheirPeak) {
  std::vector<float> quiet(600), loud(600);
  for (size_t i = 0; i < 600; ++i) {
    quiet[i] = (i < 256 ? 0.001f : 0.8f) * std::sin(0.01f * i);
    loud[i] = 0.9f * std::cos(0.02f * i);
  }
  const Pcm pcm = Pcm::from_channels({quiet, loud}, 44100.0f);
  EXPECT_EQ(pcm.channels, 2u);
  EXPECT_EQ(pcm.frames, 600u);
  EXPECT_EQ(pcm.sample_rate, 44100.0f);
  ASSERT_EQ(pcm.scales[0].size(), 3u);
  for (size_t i = 0; i < 600; ++i) {
    // Within half a step of the block's own scale: the quiet block keeps its detail.
    const float step0 = pcm.scales[0][i / 256];
    EXPECT_NEAR(pcm.sample(0, i), quiet[i], step0 * 0.5f + 1e-9f);
    EXPECT_NEAR(pcm.sample(1, i), loud[i], pcm.scales[1][i / 256] * 0.5f + 1e-9f);
  }
  EXPECT_EQ(pcm.sample(2, 0), 0.0f);
  EXPECT_EQ(pcm.sample(0, 600), 0.0f);
}

TEST(Pcm, KeepsOneChannelWhenTheFirstTwoAreEqual) {
  const std::vector<float> a = {0.1f, 0.2f, 0.3f};
  std::vector<float> b = a;
  b[1] += 5e-8f;
  EXPECT_EQ(Pcm::from_channels({a, b}, 48000).channels, 1u);
  b[1] += 1e-6f;
  EXPECT_EQ(Pcm::from_channels({a, b}, 48000).channels, 2u);
  const Pcm empty = Pcm::from_channels({}, 48000);
  EXPECT_EQ(empty.channels, 0u);
  EXPECT_EQ(empty.frames, 0u);
}

TEST(DecodeToPcm, KeepsTwelveRecentFilesUnlessStillInUse) {
  TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 14; ++i) {
    files.push_back(dir / ("s" + std::to_string(i) + ".wav"));
    write_tone(files.back(), 22050, 300);
  }
  std::vector<SharedRecentSample> held;
  std::vector<std::weak_ptr<const RecentSample>> seen;
  for (int i = 0; i < 13; ++i) {
    auto e = decode_to_pcm(files[i]);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ((*e)->pcm.sample_rate, 22050.0f);  // no conversion
    held.push_back(*e);
    seen.push_back(*e);
  }
  // All 13 in use: all stay; asking again gives the same entry.
  auto again = decode_to_pcm(files[0]);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get(), held[0].get());
  again = Result<SharedRecentSample>(SharedRecentSample());

  held.clear();
  auto fourteenth = decode_to_pcm(files[13]);
  ASSERT_TRUE(fourteenth.ok());
  // Back to 12: the two oldest went, the others are still kept by the list.
  EXPECT_TRUE(seen[0].expired());
  EXPECT_TRUE(seen[1].expired());
  for (int i = 2; i < 13; ++i) EXPECT_FALSE(seen[i].expired()) << i;

  auto missing = decode_to_pcm(dir / "none.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot open " + (dir / "none.wav").string() + ": No such file or directory");
}

TEST(LoadSampleCached, SharesOneStorePerFileAndWholeRate) {
  TempDir dir;
  write_tone(dir / "hi.wav", 96000, 9600);
  write_tone(dir / "lo.wav", 22050, 2205);
  auto a = load_sample_cached(dir / "hi.wav", 48000);
  auto b = load_sample_cached(dir / "hi.wav", 48000.4);
  auto c = load_sample_cached(dir / "hi.wav", 44100);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_NE(a->get(), c->get());
  EXPECT_EQ((*a)->sample_rate, 48000.0f);  // converted down
  EXPECT_EQ((*a)->frames, 4800u);
  EXPECT_EQ((*c)->sample_rate, 44100.0f);

  auto lo = load_sample_cached(dir / "lo.wav", 48000);
  ASSERT_TRUE(lo.ok());
  EXPECT_EQ((*lo)->sample_rate, 22050.0f);  // never converted up
  EXPECT_EQ((*lo)->frames, 2205u);

  // Once nothing holds the store, the next load makes a new one.
  std::weak_ptr<const Pcm> old = *a;
  a = Result<SharedPcm>(SharedPcm());
  b = Result<SharedPcm>(SharedPcm());
  EXPECT_TRUE(old.expired());
  auto fresh = load_sample_cached(dir / "hi.wav", 48000);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ((*fresh)->frames, 4800u);

  EXPECT_FALSE(load_sample_cached(dir / "none.wav", 48000).ok());
}

TEST(LoadSampleResampled, ConvertsEitherWayAndReportsTheFileRate) {
  TempDir dir;
  write_tone(dir / "lo.wav", 22050, 2205, 2);
  auto r = load_sample_resampled(dir / "lo.wav", 44100);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->second, 22050.0);
  EXPECT_EQ(r->first->sample_rate, 44100.0f);
  EXPECT_EQ(r->first->frames, 4410u);
  EXPECT_EQ(r->first->channels, 2u);
}

TEST(SampleLoadWorker, SixThreadsLoadThirtyFilesAndKeepFailures) {
  TempDir dir;
  SampleLoadJob<CachedSampleResult> job;
  for (int i = 0; i < 30; ++i) {
    const auto path = dir / ("k" + std::to_string(i) + ".wav");
    if (i != 17) write_tone(path, 48000, 480 + i);  // k17 is missing
    job.files.push_back(path);
  }
  job.rate = 48000;
  job.total = job.files.size();
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t) workers.emplace_back([&] { run_sample_load_worker(job); });
  for (auto& w : workers) w.join();
  EXPECT_EQ(job.results.size(), 30u);
  EXPECT_EQ(job.done.load(), 30u);
  EXPECT_EQ(job.progress->load(), 1.0f);
  for (int i = 0; i < 30; ++i) {
    const auto& r = job.results.at(job.files[i].string());
    if (i == 17) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "cannot open " + job.files[i].string() + ": No such file or directory");
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ((*r)->frames, static_cast<size_t>(480 + i));
    }
  }

  SampleLoadJob<ResampledSampleResult> resampled;
  resampled.files = {dir / "k0.wav", dir / "k1.wav"};
  resampled.rate = 96000;
  resampled.total = 2;
  run_sample_load_worker(resampled);
  ASSERT_TRUE(resampled.results.at((dir / "k1.wav").string()).ok());
  EXPECT_EQ(resampled.results.at((dir / "k1.wav").string())->first->frames, 962u);
  EXPECT_EQ(resampled.results.at((dir / "k1.wav").string())->second, 48000.0);
}

}  // namespace
}  // namespace vornell
