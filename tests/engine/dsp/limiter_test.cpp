// The limiter measured from outside: output true peak read by libebur128 and
// by ffmpeg's ebur128 filter (a real child process on a WAV file), and the
// shape of its gain around a single click.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/dsp/builtin/dynamics.h"
#include "ebur128_reference.h"
#include "test_signals.h"
#include "tests/engine/assets/test_support.h"

namespace vornell {
namespace {

using namespace vornell::testing;

struct Stereo {
  std::string name;
  std::vector<float> l, r;
};

// A drum loop: kicks (a falling sine), snares (tone and noise) and hats
// (differentiated noise) every eighth note at 120 bpm, peaking near 1.
Stereo drums(double rate, double seconds, uint32_t seed) {
  const std::size_t n = std::size_t(rate * seconds), step = std::size_t(rate * 0.25);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  Stereo s{"drums", std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t hit = 0; hit * step < n; ++hit) {
    const std::size_t start = hit * step;
    double phase = 0.0, prev = 0.0;
    for (std::size_t i = 0; start + i < n && i < step; ++i) {
      const double t = double(i) / rate;
      double v = 0.0, hat = 0.0;
      if (hit % 4 == 0) {
        phase += 2 * kPi * (50.0 + 100.0 * std::exp(-t / 0.03)) / rate;
        v = 0.95 * std::sin(phase) * std::exp(-t / 0.12);
      } else if (hit % 4 == 2) {
        v = (0.5 * std::sin(2 * kPi * 190.0 * t) + 0.35 * noise(rng)) * std::exp(-t / 0.06);
      }
      const double w = noise(rng);
      hat = 0.25 * (w - prev) * std::exp(-t / 0.02);
      prev = w;
      s.l[start + i] += float(v + hat);
      s.r[start + i] += float(v - 0.6 * hat);
    }
  }
  return s;
}

Stereo white(double rate, double seconds, uint32_t seed) {
  const std::size_t n = std::size_t(rate * seconds);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.3);
  Stereo s{"noise", std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    s.l[i] = float(noise(rng));
    s.r[i] = float(noise(rng));
  }
  return s;
}

// Exponential sweep from 20 Hz to 0.45 of the rate, the right channel a
// quarter turn ahead.
Stereo sweep(double rate, double seconds) {
  const std::size_t n = std::size_t(rate * seconds);
  const double f0 = 20.0, f1 = 0.45 * rate, k = std::log(f1 / f0) / seconds;
  Stereo s{"sweep", std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate, ph = 2 * kPi * f0 * (std::exp(k * t) - 1.0) / k;
    s.l[i] = float(0.9 * std::sin(ph));
    s.r[i] = float(0.9 * std::sin(ph + kPi / 2));
  }
  return s;
}

// The largest per-frame true peak (linear) ffmpeg's ebur128 filter reads in a
// WAV file, over both channels; negative when ffmpeg could not be run.
double ffmpeg_true_peak(const std::filesystem::path& wav, const std::filesystem::path& meta) {
  const int rc = test::run({"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y", "-i", wav.string(),
                            "-af", "ebur128=peak=true:metadata=1,ametadata=mode=print:file=" + meta.string(), "-f",
                            "null", "-"});
  if (rc != 0) return -1.0;
  std::ifstream in(meta);
  std::string line;
  double peak = -1.0;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (line.rfind("lavfi.r128.true_peaks_ch", 0) != 0 || eq == std::string::npos) continue;
    peak = std::max(peak, std::stod(line.substr(eq + 1)));
  }
  return peak;
}

TEST(LimiterTruePeak, OutputStaysUnderTheCeilingAsTheStandardMeasuresIt) {
  const double ceiling_db = -1.0;
  test::TempDir dir;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (Stereo sig : {drums(rate, 3.0, 5), white(rate, 3.0, 9), sweep(rate, 3.0)}) {
      SCOPED_TRACE(sig.name + " at " + std::to_string(int(rate)) + " Hz");
      Limiter lim;
      lim.prepare(float(rate), 1024);
      lim.set_params({{"gain_db", 12.0}, {"ceiling_db", ceiling_db}});
      run(lim, sig.l, sig.r, 333);
      Ebur128 ref{unsigned(rate)};
      ref.add(sig.l, sig.r);
      const double lib_db = db(std::max(ref.true_peak(0), ref.true_peak(1)));
      EXPECT_LE(lib_db, ceiling_db + 0.1);
      EXPECT_GT(lib_db, ceiling_db - 1.5);  // it limits, it does not bury the signal
      const auto wav = dir / (sig.name + std::to_string(int(rate)) + ".wav");
      ASSERT_TRUE(write_wav_file(wav, std::vector<std::vector<float>>{sig.l, sig.r}, rate, 32).ok());
      const double ff = ffmpeg_true_peak(wav, dir / (sig.name + std::to_string(int(rate)) + ".txt"));
      ASSERT_GT(ff, 0.0) << "ffmpeg did not measure " << wav;
      // ffmpeg prints three decimals of the linear peak.
      EXPECT_LE(db(ff), ceiling_db + 0.1);
    }
  }
}

TEST(LimiterTruePeak, GainRampsDownAcrossTheLookAheadBeforeAClick) {
  // A steady 0.5 under the ceiling with one full-scale sample: the output is
  // the delayed input times the gain, so out / 0.5 is the gain itself.
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    Limiter lim;
    lim.prepare(rate, 1024);
    lim.set_params({{"ceiling_db", -1.0}, {"release_ms", 50.0}});
    const std::size_t lat = lim.latency(), click = std::size_t(rate * 0.1);
    std::vector<float> l(std::size_t(rate * 0.3), 0.5f), r = l;
    l[click] = r[click] = 1.0f;
    run(lim, l, r, 64);
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    std::vector<double> gain(l.size(), 1.0);
    for (std::size_t i = lat; i < l.size(); ++i) gain[i] = l[i] / (i == click + lat ? 1.0 : 0.5);
    double lowest = 1.0;
    for (double g : gain) lowest = std::min(lowest, g);
    EXPECT_LE(lowest, ceiling + 1e-6);  // the click itself meets the ceiling
    EXPECT_GT(lowest, 0.8 * ceiling);
    EXPECT_LE(std::abs(l[click + lat]), ceiling);
    // The fall from 10 % to 90 % of its depth takes at least the 1.2 ms a
    // one-pole attack of that time constant would, and ends by the click.
    const double depth = 1.0 - lowest;
    std::size_t t10 = 0, t90 = 0;
    for (std::size_t i = 0; i < gain.size(); ++i) {
      if (!t10 && gain[i] < 1.0 - 0.1 * depth) t10 = i;
      if (!t90 && gain[i] < 1.0 - 0.9 * depth) t90 = i;
    }
    ASSERT_GT(t90, t10);
    EXPECT_GE(double(t90 - t10), 0.0012 * rate);
    EXPECT_LE(t90, click + lat);
    // Samples on either side of the click carry no larger gain step than the ramp.
    double steepest = 0.0;
    for (std::size_t i = lat + 1; i < gain.size(); ++i) steepest = std::max(steepest, gain[i - 1] - gain[i]);
    EXPECT_LT(steepest, 4.0 * depth / (0.005 * rate));
  }
}

}  // namespace
}  // namespace vornell
