#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "engine/assets/decoded_audio.h"
#include "engine/assets/resample.h"
#include "test_support.h"

namespace vornell {
namespace {

using test::TempDir;

constexpr double kRate = 44100.0;
constexpr size_t kFrames = 44100;

class DecodeFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    left_ = test::grid_sine(440.0, kRate, kFrames, 0.5);
    right_ = test::grid_sine(440.0, kRate, kFrames, 0.25);
    test::write_raw_f32(*dir_ / "stereo.f32", {left_, right_});
    six_.clear();
    for (int c = 0; c < 6; ++c) six_.push_back(test::grid_sine(110.0 * (c + 1), kRate, 4410, 0.1 * (c + 1)));
    test::write_raw_f32(*dir_ / "six.f32", six_);
    const std::string script = std::string(VORNELL_SOURCE_DIR) + "/tests/engine/assets/make_fixtures.sh";
    ASSERT_EQ(test::run({"bash", script, dir_->path().string()}), 0) << "fixture script failed";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path file(const std::string& name) { return *dir_ / name; }

  static TempDir* dir_;
  static std::vector<float> left_, right_;
  static std::vector<std::vector<float>> six_;
};

TempDir* DecodeFixtures::dir_ = nullptr;
std::vector<float> DecodeFixtures::left_;
std::vector<float> DecodeFixtures::right_;
std::vector<std::vector<float>> DecodeFixtures::six_;

double max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
  }
  return worst;
}

TEST_F(DecodeFixtures, LosslessFormatsMatchTheSource) {
  struct Case {
    const char* file;
    double tolerance;
  };
  const Case cases[] = {
      {"wav_s24.wav", 1.2e-7},   {"wav_f32.wav", 1.2e-7},   {"wav_f64.wav", 1.2e-7},
      {"aiff_s24.aiff", 1.2e-7}, {"aifc_f32.aifc", 1.2e-7}, {"flac_s24.flac", 1.2e-7},
      {"alac_s24.m4a", 1.2e-7},  {"caf_s24.caf", 1.2e-7},   {"mkv_f32.mkv", 1.2e-7},
      {"mkv_flac.mkv", 1.2e-7},  {"video_first.mkv", 1.2e-7},  // the audio is the second track
      {"wav_s16.wav", 1.0 / 32768}, {"aiff_s16.aiff", 1.0 / 32768},
      {"wav_u8.wav", 1.0 / 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto audio = decode_audio_file(file(c.file));
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_EQ(audio->sample_rate, kRate);
    ASSERT_EQ(audio->channels.size(), 2u);
    ASSERT_EQ(audio->channels[0].size(), kFrames);
    ASSERT_EQ(audio->channels[1].size(), kFrames);
    EXPECT_LE(max_difference(audio->channels[0], left_), c.tolerance);
    EXPECT_LE(max_difference(audio->channels[1], right_), c.tolerance);
  }
}

TEST_F(DecodeFixtures, LossyFormatsKeepThePitchAndTheChannels) {
  const char* files[] = {"mp3.mp3", "aac.m4a", "vorbis.ogg", "vorbis.webm", "wav_adpcm.wav", "mp3_named.wav"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto audio = decode_audio_file(file(name));
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_EQ(audio->sample_rate, kRate);
    ASSERT_EQ(audio->channels.size(), 2u);
    ASSERT_GE(audio->frames(), 40000u);
    const auto l = test::spectrum(audio->channels[0], 4096, 32768, kRate);
    const auto r = test::spectrum(audio->channels[1], 4096, 32768, kRate);
    EXPECT_NEAR(l.peak_hz(), 440.0, 2.0);
    EXPECT_NEAR(r.peak_hz(), 440.0, 2.0);
    // Left was written at twice the level of right: the channels stay in order.
    EXPECT_NEAR(test::db(l.at(440.0) / r.at(440.0)), 6.02, 1.0);
  }
}

TEST_F(DecodeFixtures, KeepsOnlyTheFirstTwoOfSixChannels) {
  auto audio = decode_audio_file(file("six.wav"));
  ASSERT_TRUE(audio.ok()) << audio.error();
  ASSERT_EQ(audio->channels.size(), 2u);
  ASSERT_EQ(audio->frames(), six_[0].size());
  EXPECT_LE(max_difference(audio->channels[0], six_[0]), 1.2e-7);
  EXPECT_LE(max_difference(audio->channels[1], six_[1]), 1.2e-7);
}

TEST_F(DecodeFixtures, MonoFileGivesOneChannel) {
  auto audio = decode_audio_file(file("mono.wav"));
  ASSERT_TRUE(audio.ok()) << audio.error();
  ASSERT_EQ(audio->channels.size(), 1u);
  EXPECT_LE(max_difference(audio->channels[0], left_), 1.2e-7);
  EXPECT_EQ(&second_or_only_channel(audio->channels), &audio->channels[0]);
  const auto part = mono_range(*audio, 100, 200);
  ASSERT_EQ(part.size(), 100u);
  for (size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], audio->channels[0][100 + i]);
}

TEST_F(DecodeFixtures, ErrorsAreSentences) {
  const std::filesystem::path dir = dir_->path();
  test::write_text(file("notes.txt"), "these are not the samples you are looking for\n");
  // A canonical 16-bit header whose data chunk is empty.
  std::vector<unsigned char> empty = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E',
                                      'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                      0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                                      'd', 'a', 't', 'a', 0, 0, 0, 0};
  test::write_bytes(file("empty_data.wav"), empty);
  auto whole = test::read_bytes(file("wav_s24.wav"));
  test::write_bytes(file("header_cut.wav"), std::vector<unsigned char>(whole.begin(), whole.begin() + 20));
  ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
  // Lists that would make the demuxer open other files if it were allowed to.
  test::write_text(file("list.m3u8"),
                   "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nwav_s24.wav\n#EXT-X-ENDLIST\n");
  test::write_text(file("list.ffconcat"), "ffconcat version 1.0\nfile 'wav_s24.wav'\n");

  struct Case {
    std::string file;
    std::string error;  // whole sentence, or its beginning when `prefix`
    bool prefix;
  };
  const std::string missing = (dir / "missing.wav").string();
  const Case cases[] = {
      {"missing.wav", "cannot open " + missing + ": No such file or directory", false},
      {"", "cannot open " + dir.string() + ": Is a directory", false},
      {"pipe.wav", "cannot open " + (dir / "pipe.wav").string() + ": not a regular file", false},
      {"notes.txt", "unsupported audio file: ", true},
      {"empty_data.wav", "file decoded to zero samples", false},
      {"header_cut.wav", "unsupported audio file: ", true},
      {"list.m3u8", "unsupported audio file: ", true},
      {"list.ffconcat", "unsupported audio file: ", true},
      {"video_only.mkv", "no audio track in file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto audio = decode_audio_file(c.file.empty() ? dir : file(c.file));
    ASSERT_FALSE(audio.ok());
    if (c.prefix) {
      EXPECT_EQ(audio.error().rfind(c.error, 0), 0u) << audio.error();
    } else {
      EXPECT_EQ(audio.error(), c.error);
    }
  }
}

TEST_F(DecodeFixtures, FileCutOffInTheMiddleDecodesUpToTheCut) {
  auto whole = test::read_bytes(file("wav_s24.wav"));
  const auto good = decode_audio_file(file("wav_s24.wav"));
  ASSERT_TRUE(good.ok());
  const size_t header = whole.size() - kFrames * 6;
  const size_t keep_frames = 10000;
  whole.resize(header + keep_frames * 6 + 4);  // and part of the next frame
  test::write_bytes(file("cut.wav"), whole);
  auto audio = decode_audio_file(file("cut.wav"));
  ASSERT_TRUE(audio.ok()) << audio.error();
  ASSERT_EQ(audio->frames(), keep_frames);
  for (size_t i = 0; i < keep_frames; ++i) ASSERT_EQ(audio->channels[0][i], good->channels[0][i]);
}

TEST_F(DecodeFixtures, DecodedLengthIsCapped) {
  auto audio = decode_audio_file(file("flac_s24.flac"), 1000);
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(audio.error(), "audio file is too long: more than 1000 frames");
  EXPECT_TRUE(decode_audio_file(file("flac_s24.flac"), kFrames).ok());
}

TEST_F(DecodeFixtures, ConvertedLengthIsCappedToo) {
  // The file decodes within the cap, but at a higher rate its audio would not fit.
  auto up = load_audio_resampled(file("flac_s24.flac"), 48000.0, kFrames);
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error(), "audio file is too long: more than " + std::to_string(kFrames) + " frames");
  auto down = load_audio_resampled(file("flac_s24.flac"), 22050.0, kFrames);
  ASSERT_TRUE(down.ok()) << down.error();
  EXPECT_EQ(down->first->frames(), kFrames / 2);
  // The frame count the converter gives, decided before anything is converted.
  EXPECT_EQ(resampled_length(1000, 8000, 48000), 6000u);
  EXPECT_EQ(resampled_length(1000, 48000, 48000.3), 1000u);  // within half a hertz: unchanged
  EXPECT_EQ(resampled_length(1000, 100, 48000), 1000u);      // a ratio the converter refuses
  EXPECT_EQ(resample_channels({std::vector<float>(1000)}, 8000, 48000)[0].size(), resampled_length(1000, 8000, 48000));
}

TEST_F(DecodeFixtures, LoadResampledConvertsToTheTargetRate) {
  auto loaded = load_audio_resampled(file("wav_s24.wav"), 48000.0);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->second, 44100.0);
  EXPECT_EQ(loaded->first->sample_rate, 48000.0);
  ASSERT_EQ(loaded->first->channels.size(), 2u);
  EXPECT_EQ(loaded->first->frames(), 48000u);
  EXPECT_NEAR(test::spectrum(loaded->first->channels[0], 4096, 32768, 48000.0).peak_hz(), 440.0, 0.5);

  // Within half a hertz the samples pass through; the recorded rate is the target.
  auto same = load_audio_resampled(file("wav_s24.wav"), 44100.3);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->first->sample_rate, 44100.3);
  EXPECT_EQ(same->first->channels[0], left_);

  auto missing = load_audio_resampled(file("nothing.wav"), 48000.0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot open " + file("nothing.wav").string() + ": No such file or directory");
}

TEST(LoadAudioResampled, LongStereoFileMatchesTheOneCallConversion) {
  // Long enough for the channels to be converted side by side.
  TempDir dir;
  const size_t n = (size_t{1} << 20) + 12345;
  const std::vector<std::vector<float>> source = {test::sine(440, 44100, n, 0.5), test::sine(1234, 44100, n, 0.3)};
  test::write_raw_f32(dir / "long.f32", source);
  ASSERT_EQ(test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "f32le", "-ar",
                       "44100", "-ac", "2", "-i", (dir / "long.f32").string(), "-c:a", "pcm_f32le",
                       (dir / "long.wav").string()}),
            0);
  auto loaded = load_audio_resampled(dir / "long.wav", 48000);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const auto expected = resample_channels(source, 44100, 48000);
  ASSERT_EQ(loaded->first->channels.size(), 2u);
  EXPECT_EQ(loaded->first->channels[0], expected[0]);
  EXPECT_EQ(loaded->first->channels[1], expected[1]);

  // At the file's own rate both channels come through as they are.
  auto same = load_audio_resampled(dir / "long.wav", 44100);
  ASSERT_TRUE(same.ok()) << same.error();
  ASSERT_EQ(same->first->channels.size(), 2u);
  EXPECT_EQ(same->first->channels[0], source[0]);
  EXPECT_EQ(same->first->channels[1], source[1]);
}

TEST(MonoRange, MixesTwoChannelsAndClampsTheRange) {
  DecodedAudio stereo;
  stereo.channels = {{1.0f, 0.5f, 0.0f, -1.0f}, {0.0f, 0.5f, 1.0f, 1.0f}, {9.0f, 9.0f, 9.0f, 9.0f}};
  stereo.sample_rate = 48000;
  EXPECT_EQ(mono_range(stereo, 0, 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f}));
  EXPECT_EQ(mono_range(stereo, 2, 100), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_TRUE(mono_range(stereo, 7, 100).empty());
  EXPECT_TRUE(mono_range(stereo, 3, 1).empty());
  EXPECT_TRUE(mono_range(DecodedAudio{}, 0, 10).empty());
  EXPECT_EQ(&second_or_only_channel(stereo.channels), &stereo.channels[1]);
}

}  // namespace
}  // namespace vornell
