// Files that are cut short or whose header makes no sense: made with the
// command-line encoders, then damaged on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/assets/decoded_audio.h"
#include "test_support.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

// A two-second stereo sine at 44.1 kHz in the file's format, made by sox or ffmpeg.
fs::path two_seconds(const test::TempDir& dir, const std::string& name) {
  const fs::path out = dir / name;
  int rc;
  if (out.extension() == ".mp3" || out.extension() == ".m4a") {
    rc = test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", out.string()});
  } else {
    rc = test::run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", out.string(), "synth", "2", "sine",
                    "440"});
  }
  EXPECT_EQ(rc, 0) << name;
  return out;
}

// Keeps the first `share` of the file's bytes.
void cut_to(const fs::path& file, double share) {
  fs::resize_file(file, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(file)) * share));
}

double decoded_seconds_in(const std::string& warning) {
  double decoded = -1, announced = -1;
  EXPECT_EQ(std::sscanf(warning.c_str(), "the file ended early: decoded %lf s of %lf s", &decoded, &announced), 2)
      << warning;
  // An MP3's header counts the encoder's padding too.
  EXPECT_NEAR(announced, 2.0, 0.05) << warning;
  return decoded;
}

TEST(DamagedFiles, ACutFileDecodesWithAWarningAndAWholeOneWithout) {
  test::TempDir dir;
  struct Case {
    const char* name;
    double keep;  // share of the bytes kept; 1 = untouched
  };
  const Case cases[] = {
      {"whole.flac", 1.0}, {"whole.mp3", 1.0}, {"whole.m4a", 1.0}, {"whole.wav", 1.0},
      {"half.flac", 0.5},  {"half.mp3", 0.5},  {"half.wav", 0.5},
  };
  for (const Case& c : cases) {
    const fs::path file = two_seconds(dir, c.name);
    if (c.keep < 1.0) cut_to(file, c.keep);
    Result<DecodedAudio> audio = decode_audio_file(file);
    ASSERT_TRUE(audio.ok()) << c.name << ": " << audio.error();
    std::optional<std::string> warning = ended_early_warning(*audio);
    if (c.keep == 1.0) {
      EXPECT_FALSE(warning.has_value()) << c.name << ": " << warning.value_or("");
      continue;
    }
    ASSERT_TRUE(warning.has_value()) << c.name << " decoded " << audio->frames() << " frames";
    const double decoded = decoded_seconds_in(*warning);
    EXPECT_NEAR(decoded, static_cast<double>(audio->frames()) / audio->sample_rate, 0.005) << c.name;
    EXPECT_GT(decoded, 0.6) << c.name;
    EXPECT_LT(decoded, 1.4) << c.name;
  }
}

// A recorder that stopped before it finished the header leaves the data size
// at 0 or 0xFFFFFFFF: the audio is all there and nothing was cut.
TEST(DamagedFiles, AnUnfinishedWavHeaderIsNoCutFile) {
  test::TempDir dir;
  for (const unsigned char fill : {0x00, 0xff}) {
    const fs::path file = two_seconds(dir, "open.wav");
    {
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      char tag[4];
      f.seekg(36);
      f.read(tag, 4);
      ASSERT_EQ(std::string(tag, 4), "data");  // sox writes the canonical 44-byte header
      const char size[4] = {char(fill), char(fill), char(fill), char(fill)};
      f.seekp(40);
      f.write(size, 4);
    }
    Result<DecodedAudio> audio = decode_audio_file(file);
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_EQ(audio->frames(), 88200u);
    EXPECT_FALSE(ended_early_warning(*audio).has_value()) << ended_early_warning(*audio).value_or("");
  }
}

TEST(DamagedFiles, AHeaderWithNoChannelsIsNamed) {
  test::TempDir dir;
  const fs::path file = two_seconds(dir, "none.wav");
  // The canonical header: the channel count is the 16-bit value at byte 22.
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(22);
    const char zero[2] = {0, 0};
    f.write(zero, 2);
  }
  Result<DecodedAudio> audio = decode_audio_file(file);
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(audio.error(), "unsupported audio file: its header gives the audio no channels");
}

}  // namespace
}  // namespace vornell
