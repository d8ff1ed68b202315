// Decoding and conversion speed. The MP3 case runs beside the ffmpeg command
// line doing the same work on the same file (target: at most 1.5x its time);
// the converter alone should run at least 200x real time on stereo.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/decoded_audio.h"
#include "engine/assets/resample.h"

extern char** environ;

namespace {

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ten minutes of stereo pink noise at 44.1 kHz as a 192 kbit/s MP3, made once
// and kept in the temporary folder for later runs.
const std::string& mp3_file() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vornell-bench-assets-" + std::to_string(::getuid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "ten_minutes.mp3";
    if (!std::filesystem::exists(file)) {
      const auto part = dir / "ten_minutes.part.mp3";
      const int rc = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                          "-filter_complex",
                          "anoisesrc=d=600:c=pink:r=44100:a=0.2:seed=1[a];"
                          "anoisesrc=d=600:c=pink:r=44100:a=0.2:seed=2[b];[a][b]amerge=inputs=2",
                          "-c:a", "libmp3lame", "-b:a", "192k", part.string()});
      if (rc != 0) {
        std::fprintf(stderr, "could not make the MP3 with ffmpeg\n");
        std::exit(1);
      }
      std::filesystem::rename(part, file);
    }
    return file.string();
  }();
  return path;
}

void BM_DecodeAndConvertMp3(benchmark::State& state) {
  const std::string& file = mp3_file();
  size_t frames = 0;
  for (auto _ : state) {
    auto loaded = vornell::load_audio_resampled(file, 48000.0);
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    frames = loaded->first->frames();
    benchmark::DoNotOptimize(loaded->first->channels.data());
  }
  state.counters["seconds_of_audio"] = static_cast<double>(frames) / 48000.0;
}
BENCHMARK(BM_DecodeAndConvertMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegCommandLineMp3(benchmark::State& state) {
  const std::string& file = mp3_file();
  for (auto _ : state) {
    if (run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", file, "-ar",
             "48000", "-f", "f32le", "/dev/null"}) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
}
BENCHMARK(BM_FfmpegCommandLineMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DecodeMp3Only(benchmark::State& state) {
  const std::string& file = mp3_file();
  for (auto _ : state) {
    auto audio = vornell::decode_audio_file(file);
    benchmark::DoNotOptimize(audio.ok());
  }
}
BENCHMARK(BM_DecodeMp3Only)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The converter alone on 60 s of stereo; "x_real_time" is seconds of audio
// converted per second of wall time.
void convert(benchmark::State& state, double in, double out) {
  const size_t n = static_cast<size_t>(in * 60);
  std::vector<std::vector<float>> stereo(2, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) {
    stereo[0][i] = static_cast<float>(0.5 * std::sin(0.01 * i));
    stereo[1][i] = static_cast<float>(0.5 * std::sin(0.013 * i));
  }
  for (auto _ : state) {
    auto y = vornell::resample_channels(stereo, in, out);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["x_real_time"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(convert, stereo_44100_to_48000, 44100.0, 48000.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(convert, stereo_96000_to_48000, 96000.0, 48000.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(convert, stereo_48000_to_44100, 48000.0, 44100.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(convert, stereo_44100_to_47999_3, 44100.0, 47999.3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
