// Loudness where the level changes, against ffmpeg's ebur128 filter run as a
// real child process on a WAV file written to disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <unistd.h>

#include "engine/analysis/loudness_stats.h"
#include "engine/assets/wav_writer.h"
#include "test_tones.h"

namespace vornell {
namespace {

using namespace vornell::testing;

struct FfmpegReading {
  double integrated = 0, range = 0;
};

std::optional<FfmpegReading> ffmpeg_ebur128(const std::filesystem::path& wav) {
  const std::string cmd = "ffmpeg -hide_banner -nostats -i '" + wav.string() + "' -af ebur128 -f null - 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char buf[4096];
  while (std::size_t got = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, got);
  if (pclose(pipe) != 0) return std::nullopt;
  // The summary at the end: "I:  -23.0 LUFS" and "LRA:  10.0 LU".
  std::smatch m;
  FfmpegReading r;
  const std::string summary = text.substr(text.rfind("Summary:"));
  if (!std::regex_search(summary, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) return std::nullopt;
  r.integrated = std::stod(m[1]);
  if (!std::regex_search(summary, m, std::regex(R"(LRA:\s+(-?[0-9.]+) LU)"))) return std::nullopt;
  r.range = std::stod(m[1]);
  return r;
}

TEST(FfmpegReference, LevelChangesReadTheSameAsFfmpegsMeter) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vornell-loudness-" + std::to_string(::getpid()));
  const std::vector<std::vector<std::pair<double, double>>> cases = {
      {{20, -26}, {20.1, -20}, {20, -26}},
      {{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}},
      {{10, -20}, {50, -42}},
  };
  int index = 0;
  for (const auto& segs : cases) {
    const std::vector<float> s = segments(segs);
    const std::filesystem::path wav = dir / ("case" + std::to_string(index++) + ".wav");
    ASSERT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{s, s}, 48000.0, 32).ok());
    const std::optional<FfmpegReading> ref = ffmpeg_ebur128(wav);
    ASSERT_TRUE(ref.has_value()) << "ffmpeg did not measure " << wav;
    const LoudnessStats ours = integrated_loudness(s, s, 48000.0f);
    EXPECT_NEAR(ours.integrated_lufs, ref->integrated, 1.0);
    EXPECT_NEAR(ours.loudness_range_lu, ref->range, 1.0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vornell
