// The export file writer: WAV bytes, quantization and dither, FLAC through
// the reference tools, rate conversion, failures, and the file report.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "ebur128_reference.h"
#include "engine/assets/decoded_audio.h"
#include "engine/assets/resample.h"
#include "engine/export/report.h"
#include "engine/export/writer.h"
#include "export_support.h"

namespace vornell {
namespace {

using exporttest::le16;
using exporttest::le32;
using exporttest::read_bytes;
using exporttest::Ran;
using exporttest::run;
using exporttest::sine;
using exporttest::TempDir;
using nlohmann::json;

ExportFormat wav(uint16_t bits, bool dither = true) {
  ExportFormat f;
  f.bit_depth = bits;
  f.dither = dither;
  return f;
}

// The value of one "name: value" line of sox's stats output for the first column.
double sox_stat(const std::string& stats, const std::string& name) {
  const size_t at = stats.find(name);
  if (at == std::string::npos) return NAN;
  return std::atof(stats.c_str() + at + name.size());
}

// Amplitude of one frequency by a windowed DFT (Blackman-Harris), for a
// frequency on an exact bin of the length.
double amplitude_at(const std::vector<float>& x, double freq, double rate) {
  const size_t n = x.size();
  double re = 0, im = 0, wsum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = 2.0 * M_PI * double(i) / double(n);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    const double ph = 2.0 * M_PI * freq * double(i) / rate;
    re += w * x[i] * std::cos(ph);
    im -= w * x[i] * std::sin(ph);
    wsum += w;
  }
  return 2.0 * std::hypot(re, im) / wsum;
}

// Largest windowed spectrum amplitude (dBFS) above `from` Hz.
double loudest_above(const std::vector<float>& x, double from, double rate) {
  const int n = static_cast<int>(x.size());
  std::vector<float> in(x.size());
  double wsum = 0;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * M_PI * double(i) / double(n);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    in[i] = static_cast<float>(x[i] * w);
    wsum += w;
  }
  std::vector<fftwf_complex> out(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  double loudest = -300.0;
  for (int k = 0; k <= n / 2; ++k) {
    if (double(k) * rate / n < from) continue;
    const double a = 2.0 * std::hypot(out[k][0], out[k][1]) / wsum;
    loudest = std::max(loudest, 20.0 * std::log10(std::max(a, 1e-15)));
  }
  return loudest;
}

TEST(ExportWav, HeaderLayoutWithTags) {
  TempDir dir;
  std::vector<float> l = {0.5f, -0.25f, 0.0f}, r = {0.125f, 1.0f, -1.0f};
  ExportFormat f = wav(24);
  f.tags.title = "Song";
  Result<WrittenFile> w = write_export_tags(dir / "a.wav", l, r, 48000, f, false);
  ASSERT_TRUE(w.ok()) << w.error();
  const std::string b = read_bytes(dir / "a.wav");
  const uint32_t d = 3 * 3 * 2;
  ASSERT_EQ(b.size(), 8u + 20 + 16 + 26 + d);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(b, 4), 20u + 16 + 26 + d);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);
  EXPECT_EQ(le16(b, 22), 2);
  EXPECT_EQ(le32(b, 24), 48000u);
  EXPECT_EQ(le32(b, 28), 48000u * 6);
  EXPECT_EQ(le16(b, 32), 6);
  EXPECT_EQ(le16(b, 34), 24);
  EXPECT_EQ(b.substr(36, 4), "LIST");
  EXPECT_EQ(le32(b, 40), 18u);
  EXPECT_EQ(b.substr(44, 18), std::string("INFOINAM\x06\0\0\0Song\0\0", 18));
  EXPECT_EQ(b.substr(62, 4), "data");
  EXPECT_EQ(le32(b, 66), d);
  // 0.5 -> 0x400000, 0.125 -> 0x100000, then -0.25 and +1.0 (clamped to 0x7FFFFF).
  EXPECT_EQ(b.substr(70, 12), std::string("\0\0\x40\0\0\x10\0\0\xE0\xFF\xFF\x7F", 12));
  EXPECT_EQ(w->frames, 3u);
  EXPECT_EQ(w->bytes, b.size());
  EXPECT_FALSE(std::filesystem::exists(dir / "a.wav.part"));

  // An odd text length gets one zero byte, an even one two, all in order.
  ExportFormat all = wav(16);
  all.tags = {"Odd", "Even", "Al", "2024", "3/12"};
  ASSERT_TRUE(write_export_tags(dir / "b.wav", l, r, 44100, all, false).ok());
  const std::string t = read_bytes(dir / "b.wav");
  EXPECT_EQ(t.substr(36, 8), std::string("LIST\x46\0\0\0", 8));
  EXPECT_EQ(t.substr(44, 70), std::string("INFOINAM\x04\0\0\0Odd\0IART\x06\0\0\0Even\0\0IPRD\x04\0\0\0Al\0\0"
                                          "ICRD\x06\0\0\0" "2024\0\0ITRK\x06\0\0\0" "3/12\0\0",
                                          70));
}

TEST(ExportWav, FloatHasFactChunkAndKeepsOverloads) {
  TempDir dir;
  std::vector<float> l = {1.5f, NAN}, r = {-0.5f, INFINITY};
  Result<WrittenFile> w = write_export_tags(dir / "f.wav", l, r, 48000, wav(32), false);
  ASSERT_TRUE(w.ok()) << w.error();
  const std::string b = read_bytes(dir / "f.wav");
  EXPECT_EQ(le32(b, 16), 18u);
  EXPECT_EQ(le16(b, 20), 3);
  EXPECT_EQ(le16(b, 36), 0);
  EXPECT_EQ(b.substr(38, 4), "fact");
  EXPECT_EQ(le32(b, 42), 4u);
  EXPECT_EQ(le32(b, 46), 2u);
  EXPECT_EQ(b.substr(50, 4), "data");
  EXPECT_EQ(le32(b, 4), 20u + 18 + 12 + 16);
  float s[4];
  std::memcpy(s, b.data() + 58, sizeof s);
  EXPECT_EQ(s[0], 1.5f);
  EXPECT_EQ(s[1], -0.5f);
  EXPECT_EQ(s[2], 0.0f);  // not-a-number written as silence
  EXPECT_EQ(s[3], 0.0f);
  ASSERT_EQ(w->warnings.size(), 1u);
  EXPECT_EQ(w->warnings[0], "2 samples were not a number (NaN or infinite) and written as silence");
}

TEST(ExportWav, SixteenBitWithoutDitherIsPlainRounding) {
  TempDir dir;
  std::vector<float> l, r;
  for (int i = 0; i < 2000; ++i) {
    l.push_back(static_cast<float>(std::sin(i * 0.37) * 1.2));
    r.push_back(static_cast<float>(i) / 2000.0f - 1.0f);
  }
  l[0] = 1.0f;
  l[1] = -1.0f;
  ASSERT_TRUE(write_export_tags(dir / "p.wav", l, r, 48000, wav(16, false), false).ok());
  const std::string b = read_bytes(dir / "p.wav");
  ASSERT_EQ(b.size(), 44u + 2000 * 4);
  for (size_t i = 0; i < l.size(); ++i) {
    for (int c = 0; c < 2; ++c) {
      const double x = (c == 0 ? l : r)[i];
      const double want = std::clamp(std::round(x * 32768.0), -32768.0, 32767.0);
      const int16_t got = static_cast<int16_t>(le16(b, 44 + 4 * i + 2 * c));
      ASSERT_EQ(got, want) << i << " " << c;
    }
  }
  EXPECT_EQ(static_cast<int16_t>(le16(b, 44)), 32767);
  EXPECT_EQ(static_cast<int16_t>(le16(b, 48)), -32768);
}

TEST(ExportWav, DitherOfSilenceAndOfAQuietSine) {
  TempDir dir;
  const size_t n = 48000 * 4;
  std::vector<float> silent(n, 0.0f);
  ASSERT_TRUE(write_export_tags(dir / "d.wav", silent, silent, 48000, wav(16), false).ok());
  Ran stats = run({"sox", (dir / "d.wav").string(), "-n", "remix", "1", "stats"});
  ASSERT_EQ(stats.status, 0) << stats.out;
  EXPECT_NEAR(sox_stat(stats.out, "RMS lev dB"), -96.3, 1.0);
  // Every sample within one step of zero, and both signs used.
  const std::string d = read_bytes(dir / "d.wav");
  int low = 0, high = 0;
  for (size_t at = 44; at + 1 < d.size(); at += 2) {
    const int v = static_cast<int16_t>(le16(d, at));
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_EQ(low, -1);
  EXPECT_EQ(high, 1);

  ASSERT_TRUE(write_export_tags(dir / "z.wav", silent, silent, 48000, wav(16, false), false).ok());
  Ran zero = run({"sox", (dir / "z.wav").string(), "-n", "stats"});
  EXPECT_EQ(sox_stat(zero.out, "Max level"), 0.0) << zero.out;
  EXPECT_EQ(sox_stat(zero.out, "Min level"), 0.0);

  // A sine at -100 dBFS is a third of a step: plain rounding loses it.
  const std::vector<float> quiet = sine(1000.0, 48000, n, 1e-5);
  for (bool dither : {true, false}) {
    const std::string name = dither ? "q1.wav" : "q0.wav";
    ASSERT_TRUE(write_export_tags(dir / name, quiet, quiet, 48000, wav(16, dither), false).ok());
    Result<DecodedAudio> back = decode_audio_file(dir / name);
    ASSERT_TRUE(back.ok());
    const double a = amplitude_at(back->channels[0], 1000.0, 48000);
    if (dither) {
      EXPECT_NEAR(20 * std::log10(a), -100.0, 1.0);
    } else {
      EXPECT_LT(a, 1e-9);
    }
  }
}

TEST(ExportWav, RateConversionKeepsTheBandAndDropsWhatCannotBeHeld) {
  TempDir dir;
  const size_t n = 48000 * 2;
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0) +
                              0.5 * std::sin(2 * M_PI * 23000.0 * i / 48000.0));
  }
  ExportFormat f = wav(32);
  f.sample_rate = 44100;
  Result<WrittenFile> w = write_export_tags(dir / "r.wav", x, x, 48000, f, false);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->sample_rate, 44100.0);
  EXPECT_NEAR(double(w->frames), std::round(n * 44100.0 / 48000.0), 1.0);
  Result<DecodedAudio> back = decode_audio_file(dir / "r.wav");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->sample_rate, 44100.0);
  // The middle 1.5 s, away from the edges: an exact number of 1 kHz cycles.
  std::vector<float> mid(back->channels[0].begin() + 4410, back->channels[0].begin() + 4410 + 66150);
  EXPECT_NEAR(20 * std::log10(amplitude_at(mid, 1000.0, 44100)), 20 * std::log10(0.5), 0.1);
  EXPECT_LT(loudest_above(mid, 20000.0, 44100), -70.0);
}

TEST(ExportWav, FailuresLeaveTheOldFileAndNoPart) {
  TempDir dir;
  const std::filesystem::path target = dir / "keep.wav";
  { std::ofstream(target) << "older take"; }
  // Noise, so that not even FLAC makes it small.
  std::vector<float> big(48000 * 4);
  uint32_t seed = 1;
  for (float& x : big) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  // The file system refuses to grow the file past 64 KiB.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &small);
  Result<WrittenFile> wav_result = write_export_tags(target, big, big, 48000, wav(24), false);
  ExportFormat flac = wav(24);
  flac.format = ExportFileFormat::flac;
  Result<WrittenFile> flac_result = write_export_tags(dir / "keep.flac", big, big, 48000, flac, false);
  ExportFormat mp3;
  mp3.format = ExportFileFormat::mp3;
  Result<WrittenFile> mp3_result = write_export_tags(dir / "keep.mp3", big, big, 48000, mp3, false);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &before, nullptr);

  ASSERT_FALSE(wav_result.ok());
  EXPECT_EQ(wav_result.error(), "cannot write " + (dir / "keep.wav.part").string() + ": File too large");
  ASSERT_FALSE(flac_result.ok());
  EXPECT_EQ(flac_result.error().rfind("FLAC encoding failed: ", 0), 0u) << flac_result.error();
  // The MP3 is written in one piece, and its error names the final path.
  ASSERT_FALSE(mp3_result.ok());
  EXPECT_EQ(mp3_result.error(), "cannot write " + (dir / "keep.mp3").string() + ": File too large");
  EXPECT_FALSE(std::filesystem::exists(dir / "keep.mp3.part"));
  EXPECT_EQ(read_bytes(target), "older take");
  EXPECT_FALSE(std::filesystem::exists(dir / "keep.wav.part"));
  EXPECT_FALSE(std::filesystem::exists(dir / "keep.flac.part"));
  EXPECT_FALSE(std::filesystem::exists(dir / "keep.flac"));

  // A parent that is a file cannot become a folder.
  Result<WrittenFile> no_folder = write_export_tags(target / "x.wav", big, big, 48000, wav(24), false);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().rfind("cannot create " + target.string() + ": ", 0), 0u) << no_folder.error();
  EXPECT_EQ(write_failure_text("/a/b.wav", "No space left on device"), "cannot write /a/b.wav: No space left on device");
}

TEST(ExportWav, TooLargeForWavIsRefusedBeforeAnythingIsCreated) {
  TempDir dir;
  // 32-bit float stereo: 8 bytes a frame, RIFF size 50 + 8 N. Converted
  // from 8 kHz to 384 kHz the input is 48 times shorter than the file.
  const uint64_t largest = (4294967287ull - 50) / 8;  // the most frames that fit
  ExportFormat f = wav(32);
  f.sample_rate = 384000;
  const size_t fits = static_cast<size_t>(largest / 48);           // converted: exactly 48 times
  const size_t over = static_cast<size_t>((largest + 48) / 48);    // converted: past the limit
  ASSERT_GT(over * 48, largest);
  Result<WrittenFile> w =
      write_export_tags(dir / "new" / "big.wav", std::vector<float>(over), std::vector<float>(over), 8000, f, false);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "this export is larger than a WAV file can hold (4 GB) \u2014 use FLAC, a lower bit depth, "
                       "or a shorter range");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_EQ(resampled_length(fits, 8000, 384000), fits * 48);
}

TEST(ExportWav, KeptPartFileIsMeasuredAndMovedLater) {
  TempDir dir;
  const std::vector<float> x = sine(997.0, 48000, 48000, 0.5);
  const std::filesystem::path target = dir / "mix.wav";
  { std::ofstream(target) << "previous"; }
  Result<WrittenFile> w = write_export_tags(target, x, x, 48000, wav(24), true, PartFile::keep);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->path, target);
  EXPECT_EQ(read_bytes(target), "previous");
  ASSERT_TRUE(std::filesystem::exists(dir / "mix.wav.part"));
  EXPECT_EQ(w->bytes, std::filesystem::file_size(dir / "mix.wav.part"));
  EXPECT_NEAR(w->true_peak_dbtp, 20 * std::log10(0.5), 0.1);
  ASSERT_TRUE(move_part_into_place(target).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav.part"));
  EXPECT_EQ(std::filesystem::file_size(target), w->bytes);
}

TEST(ExportFlac, ReferenceToolsAgree) {
  TempDir dir;
  const size_t n = 48000 * 3 + 123;
  std::vector<float> l = sine(440.0, 48000, n, 0.7), r = sine(660.0, 48000, n, 0.3);
  for (uint16_t bits : {16, 24}) {
    ExportFormat f = wav(bits, false);
    f.format = ExportFileFormat::flac;
    f.tags = {"T\u00eftle", "Artist", std::nullopt, "2024", "3/12"};
    const std::filesystem::path path = dir / ("s" + std::to_string(bits) + ".flac");
    Result<WrittenFile> w = write_export_tags(path, l, r, 48000, f, false);
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(w->bytes, std::filesystem::file_size(path));
    Ran test = run({"flac", "-t", "-s", path.string()});
    EXPECT_EQ(test.status, 0) << test.out;
    Ran info = run({"metaflac", "--show-total-samples", "--show-bps", "--show-sample-rate", "--show-min-blocksize",
                    "--show-max-blocksize", "--show-channels", path.string()});
    EXPECT_EQ(info.out, std::to_string(n) + "\n" + std::to_string(bits) + "\n48000\n4096\n4096\n2\n");
    Ran tags = run({"metaflac", "--export-tags-to=-", path.string()});
    EXPECT_EQ(tags.out, "TITLE=T\u00eftle\nARTIST=Artist\nDATE=2024\nTRACKNUMBER=3/12\n");

    // The decoded samples equal the plain WAV at the same depth.
    ExportFormat same = wav(bits, false);
    ASSERT_TRUE(write_export_tags(dir / "ref.wav", l, r, 48000, same, false).ok());
    ASSERT_EQ(run({"sox", path.string(), "-t", "raw", (dir / "a.raw").string()}).status, 0);
    ASSERT_EQ(run({"sox", (dir / "ref.wav").string(), "-t", "raw", (dir / "b.raw").string()}).status, 0);
    const std::string a = read_bytes(dir / "a.raw");
    EXPECT_EQ(a.size(), n * 2 * bits / 8);
    EXPECT_TRUE(a == read_bytes(dir / "b.raw")) << bits;
  }
}

TEST(ExportReport, KeysAndRules) {
  WrittenFile w;
  w.path = "/out/My Song.wav";
  w.sample_rate = 48000;
  w.frames = 48001;
  w.bytes = 1234;
  w.integrated_lufs = -14.005;
  w.true_peak_dbtp = -180.0;
  ExportFormat f = wav(16);
  json r = export_report(w, f, 48000);
  EXPECT_EQ(r, (json{{"bit_depth", 16}, {"bytes", 1234}, {"channels", 2}, {"dithered", true}, {"duration", 1.0},
                     {"file", "My Song.wav"}, {"format", "wav"}, {"integrated_lufs", -14.01},
                     {"path", "/out/My Song.wav"}, {"sample_rate", 48000.0}, {"true_peak_dbtp", -180.0}}));
  EXPECT_EQ(export_report(w, wav(24), 48000)["dithered"], false);
  EXPECT_EQ(export_report(w, wav(16, false), 48000)["dithered"], false);
  ExportFormat mp3;
  mp3.format = ExportFileFormat::mp3;
  mp3.mp3_mode = Mp3Mode::vbr;
  json m = export_report(w, mp3, 96000);
  EXPECT_EQ(m["sample_rate"], 48000.0);
  EXPECT_EQ(m["mp3_mode"], "vbr");
  EXPECT_FALSE(m.contains("bit_depth"));
  EXPECT_FALSE(m.contains("dithered"));
  EXPECT_EQ(export_report(w, mp3, 88200)["sample_rate"], 44100.0);
  mp3.sample_rate = 32000;
  EXPECT_EQ(export_report(w, mp3, 96000)["sample_rate"], 32000.0);
  w.integrated_lufs = -INFINITY;
  w.path = "/out/bad\xff.wav";
  json odd = export_report(w, f, 48000);
  EXPECT_TRUE(odd["integrated_lufs"].is_null());
  EXPECT_EQ(odd["file"], "bad\ufffd.wav");
}

TEST(ExportReport, MeasuredLikeTheReference) {
  TempDir dir;
  const std::vector<float> l = sine(1000.0, 48000, 48000 * 5, 0.3), r = sine(300.0, 48000, 48000 * 5, 0.1);
  Result<WrittenFile> w = write_export_tags(dir / "m.wav", l, r, 48000, wav(24), false);
  ASSERT_TRUE(w.ok());
  Result<DecodedAudio> back = decode_audio_file(dir / "m.wav");
  testing::Ebur128 ref(48000);
  ref.add(back->channels[0], back->channels[1]);
  EXPECT_NEAR(w->integrated_lufs, ref.integrated(), 0.1);
  EXPECT_NEAR(w->true_peak_dbtp, 20 * std::log10(std::max(ref.true_peak(0), ref.true_peak(1))), 0.2);
  // Read back from the file: the same figures.
  Result<WrittenFile> again = write_export_tags(dir / "m2.wav", l, r, 48000, wav(24), true);
  EXPECT_NEAR(again->integrated_lufs, ref.integrated(), 0.1);
  std::vector<float> silent(4800, 0.0f);
  EXPECT_EQ(write_export_tags(dir / "s.wav", silent, silent, 48000, wav(24), false)->true_peak_dbtp, -180.0);
  EXPECT_EQ(export_report(*w, wav(24), 48000)["duration"], 5.0);
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(ExportWriter, EmptyBufferAndInvalidRate) {
  exporttest::TempDir dir;
  for (ExportFileFormat format : {ExportFileFormat::wav, ExportFileFormat::flac}) {
    ExportFormat f;
    f.format = format;
    const std::filesystem::path path = dir / (std::string("empty.") + format_extension(format));
    Result<WrittenFile> w = write_export_tags(path, {}, {}, 48000, f, false);
    ASSERT_TRUE(w.ok()) << format_extension(format) << ": " << w.error();
    EXPECT_EQ(w->true_peak_dbtp, -180.0);
    EXPECT_EQ(w->bytes, std::filesystem::file_size(path));
  }
  // An MP3 of nothing holds no audio frame to read back; the file stays.
  ExportFormat mp3;
  mp3.format = ExportFileFormat::mp3;
  Result<WrittenFile> none = write_export_tags(dir / "empty.mp3", {}, {}, 48000, mp3, false);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().rfind((dir / "empty.mp3").string() + " was written but does not read back: ", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.mp3"));
  std::vector<float> x(100, 0.1f);
  ExportFormat flac32 = wav(32);
  flac32.format = ExportFileFormat::flac;
  EXPECT_EQ(write_export_tags(dir / "f.flac", x, x, 48000, flac32, false).error(),
            "FLAC is 16 or 24 bit \u2014 use bit_depth 24, or wav for 32-bit float");
  EXPECT_EQ(write_export_tags(dir / "w.wav", x, x, 48000, wav(8), false).error(), "bit_depth must be 16, 24 or 32");
  Result<WrittenFile> bad = write_export_tags(dir / "bad.wav", x, x, 0.0, ExportFormat{}, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "cannot write at a sample rate of 0 Hz");
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.wav"));
}

}  // namespace
}  // namespace vornell
