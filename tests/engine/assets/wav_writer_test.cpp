#include <sndfile.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <limits>

#include "engine/assets/wav_writer.h"
#include "test_support.h"

namespace vornell {
namespace {

using Bytes = std::vector<unsigned char>;
using test::TempDir;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(const char* four) { return Bytes(four, four + 4); }

const Bytes kPcmGuid = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const Bytes kFloatGuid = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

TEST(WavWriter, WritesTheExactHeaderLayouts) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::vector<float>> channels;
    double rate;
    uint16_t bits;
    Bytes expected;
  };
  const Case cases[] = {
      {"stereo 24-bit: extensible, integer PCM, mask 3",
       {{0.5f}, {-0.5f}},
       48000,
       24,
       cat({text("RIFF"), {66, 0, 0, 0}, text("WAVE"), text("fmt "), {40, 0, 0, 0},
            {0xFE, 0xFF, 2, 0}, {0x80, 0xBB, 0, 0}, {0x00, 0x65, 0x04, 0}, {6, 0, 24, 0},
            {22, 0, 24, 0}, {3, 0, 0, 0}, kPcmGuid, text("data"), {6, 0, 0, 0},
            {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}})},
      {"stereo 32-bit: extensible, IEEE float, samples unchanged",
       {{0.5f}, {-0.5f}},
       48000,
       32,
       cat({text("RIFF"), {68, 0, 0, 0}, text("WAVE"), text("fmt "), {40, 0, 0, 0},
            {0xFE, 0xFF, 2, 0}, {0x80, 0xBB, 0, 0}, {0x00, 0xDC, 0x05, 0}, {8, 0, 32, 0},
            {22, 0, 32, 0}, {3, 0, 0, 0}, kFloatGuid, text("data"), {8, 0, 0, 0},
            {0, 0, 0, 0x3F, 0, 0, 0, 0xBF}})},
      {"beyond full scale: clipped at 24 bits; odd data size padded to even",
       {{1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN()}},
       44100.9,
       24,
       cat({text("RIFF"), {70, 0, 0, 0}, text("WAVE"), text("fmt "), {40, 0, 0, 0},
            {0xFE, 0xFF, 1, 0}, {0x44, 0xAC, 0, 0}, {0xCC, 0x04, 0x02, 0}, {3, 0, 24, 0},
            {22, 0, 24, 0}, {1, 0, 0, 0}, kPcmGuid, text("data"), {9, 0, 0, 0},
            {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00}, {0}})},
      {"mono 32-bit keeps 1.5",
       {{1.5f}},
       96000,
       32,
       cat({text("RIFF"), {64, 0, 0, 0}, text("WAVE"), text("fmt "), {40, 0, 0, 0},
            {0xFE, 0xFF, 1, 0}, {0x00, 0x77, 0x01, 0}, {0x00, 0xDC, 0x05, 0}, {4, 0, 32, 0},
            {22, 0, 32, 0}, {1, 0, 0, 0}, kFloatGuid, text("data"), {4, 0, 0, 0},
            {0, 0, 0xC0, 0x3F}})},
      {"full scale at 16 bits: the 44-byte header, dither cannot pass the clip",
       {{1.0f, -1.0f}},
       44100,
       16,
       cat({text("RIFF"), {40, 0, 0, 0}, text("WAVE"), text("fmt "), {16, 0, 0, 0},
            {1, 0, 1, 0}, {0x44, 0xAC, 0, 0}, {0x88, 0x58, 0x01, 0}, {2, 0, 16, 0},
            text("data"), {4, 0, 0, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "out.wav";
    ASSERT_TRUE(write_wav_file(path, c.channels, c.rate, c.bits).ok());
    const Bytes got = test::read_bytes(path);
    if (c.bits == 16) {
      // Header exact; the two samples are within one step of full scale
      // (dither of up to one step, then clipped).
      ASSERT_EQ(got.size(), c.expected.size() + 4);
      EXPECT_EQ(Bytes(got.begin(), got.begin() + 44), c.expected);
      int16_t v[2];
      std::memcpy(v, got.data() + 44, 4);
      EXPECT_GE(v[0], 32766);
      EXPECT_LE(v[1], -32766);
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(WavWriter, ExtensibleHeaderForMoreThanTwoChannels) {
  TempDir dir;
  struct Case {
    uint16_t channels, bits;
    uint32_t mask;
  };
  for (const Case c : {Case{3, 16, 0x7}, Case{6, 8, 0x3F}, Case{20, 24, 0x3FFFF}}) {
    SCOPED_TRACE(c.channels);
    std::vector<std::vector<float>> ch(c.channels, std::vector<float>(2, 0.0f));
    ASSERT_TRUE(write_wav_file(dir / "multi.wav", ch, 48000, c.bits).ok());
    const Bytes b = test::read_bytes(dir / "multi.wav");
    ASSERT_GE(b.size(), 68u);
    uint16_t tag, count, container, valid;
    uint32_t mask, data;
    std::memcpy(&tag, &b[20], 2);
    std::memcpy(&count, &b[22], 2);
    std::memcpy(&container, &b[34], 2);
    std::memcpy(&valid, &b[38], 2);
    std::memcpy(&mask, &b[40], 4);
    std::memcpy(&data, &b[64], 4);
    EXPECT_EQ(tag, 0xFFFE);
    EXPECT_EQ(count, c.channels);
    EXPECT_EQ(container, c.bits);
    EXPECT_EQ(valid, c.bits);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 60), kPcmGuid);
    EXPECT_EQ(data, 2u * c.channels * c.bits / 8);
  }
}

TEST(WavWriter, DitherIsOneStepTriangular) {
  TempDir dir;
  constexpr size_t n = 200000;
  struct Case {
    uint16_t bits;
    float level_steps;  // constant input, in output steps
  };
  for (const Case c : {Case{16, 0.0f}, Case{16, 0.25f}, Case{8, 0.0f}, Case{8, -0.25f}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits at " + std::to_string(c.level_steps));
    const float step = 1.0f / static_cast<float>((1 << (c.bits - 1)) - 1);
    ASSERT_TRUE(write_wav_file(dir / "d.wav", std::vector<std::vector<float>>{std::vector<float>(n, c.level_steps * step)},
                               48000, c.bits)
                    .ok());
    const Bytes b = test::read_bytes(dir / "d.wav");
    ASSERT_EQ(b.size(), 44 + n * c.bits / 8);
    double sum = 0;
    size_t counts[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
      int v;
      if (c.bits == 16) {
        int16_t s;
        std::memcpy(&s, &b[44 + 2 * i], 2);
        v = s;
      } else {
        v = static_cast<int>(b[44 + i]) - 128;
      }
      ASSERT_GE(v, -1);
      ASSERT_LE(v, 1);
      ++counts[v + 1];
      sum += v;
    }
    // Triangular noise of one step makes the mean follow the input below one
    // step, where plain rounding would give 0.
    EXPECT_NEAR(sum / n, c.level_steps, 0.01);
    EXPECT_GT(counts[0], n / 50);
    EXPECT_GT(counts[2], n / 50);
  }
}

TEST(WavWriter, RoundTripThroughLibsndfile) {
  TempDir dir;
  struct Case {
    int channels;
    uint16_t bits;
    double tolerance;  // in full-scale units
    int format;
    int container;  // libsndfile reports the extensible header as its own type
  };
  const Case cases[] = {{1, 8, 2.0 / 127, SF_FORMAT_PCM_U8, SF_FORMAT_WAV},
                        {2, 16, 2.0 / 32767, SF_FORMAT_PCM_16, SF_FORMAT_WAV},
                        {3, 16, 2.0 / 32767, SF_FORMAT_PCM_16, SF_FORMAT_WAVEX},
                        {2, 24, 0.6 / 8388607, SF_FORMAT_PCM_24, SF_FORMAT_WAVEX},
                        {6, 24, 0.6 / 8388607, SF_FORMAT_PCM_24, SF_FORMAT_WAVEX},
                        {2, 32, 0.0, SF_FORMAT_FLOAT, SF_FORMAT_WAVEX},
                        {3, 32, 0.0, SF_FORMAT_FLOAT, SF_FORMAT_WAVEX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits));
    std::vector<std::vector<float>> ch;
    for (int k = 0; k < c.channels; ++k) ch.push_back(test::sine(100.0 * (k + 1), 44100, 4001, 0.9 / (k + 1)));
    const auto path = dir / ("rt" + std::to_string(c.channels) + "x" + std::to_string(c.bits) + ".wav");
    ASSERT_TRUE(write_wav_file(path, ch, 44100, c.bits).ok());
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.format);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.samplerate, 44100);
    ASSERT_EQ(info.frames, 4001);
    std::vector<float> inter(static_cast<size_t>(info.frames * info.channels));
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    ASSERT_EQ(sf_readf_float(f, inter.data(), info.frames), info.frames);
    sf_close(f);
    const double full = c.bits == 32 ? 1.0 : 1.0 / ((1 << (c.bits - 1)) - 1);
    double worst = 0;
    for (size_t i = 0; i < 4001; ++i) {
      for (int k = 0; k < c.channels; ++k) {
        const double got = inter[i * c.channels + k] * full;
        worst = std::max(worst, std::fabs(got - ch[k][i]));
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(WavWriter, CreatesMissingFolders) {
  TempDir dir;
  const auto path = dir / "a/b/c/new.wav";
  ASSERT_TRUE(write_wav_file(path, std::vector<std::vector<float>>{{0.1f, 0.2f}}, 48000, 24).ok());
  EXPECT_EQ(std::filesystem::file_size(path), 68u + 6u);

  test::write_text(dir / "plain", "x");
  auto blocked = write_wav_file(dir / "plain/sub/x.wav", std::vector<std::vector<float>>{{0.1f}}, 48000, 24);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), std::strerror(ENOTDIR));
}

// Every refusal comes before anything touches the disk: an earlier file of
// the same name survives byte for byte and no temporary file is left.
TEST(WavWriter, RefusesBadInputAndKeepsTheEarlierFile) {
  TempDir dir;
  const auto path = dir / "keep.wav";
  ASSERT_TRUE(write_wav_file(path, std::vector<std::vector<float>>{{0.25f, -0.25f}}, 48000, 24).ok());
  const Bytes before = test::read_bytes(path);

  // 2^30 + 16 float frames: more than 4 GiB of samples, mapped but never touched.
  const size_t huge = (size_t{1} << 30) + 16;
  void* mem = ::mmap(nullptr, huge * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  const std::span<const float> huge_view(static_cast<const float*>(mem), huge);

  const std::vector<float> one = {0.1f, 0.2f}, other = {0.1f};
  using Views = std::vector<std::span<const float>>;
  struct Case {
    const char* name;
    Views channels;
    double rate;
    uint16_t bits;
    std::string error;
  };
  const Case cases[] = {
      {"no channels", {}, 48000, 24, "no audio channels to write to " + path.string()},
      {"unequal channels", {one, other}, 48000, 24, "the channels to write differ in length"},
      {"longer second channel", {other, one}, 48000, 24, "the channels to write differ in length"},
      {"rate not a number", {one}, NAN, 24, "sample rate 'nan' is not valid"},
      {"infinite rate", {one}, INFINITY, 24, "sample rate 'inf' is not valid"},
      {"rate below 1", {one}, 0.5, 24, "sample rate '0.500000' is not valid"},
      {"20 bits", {one}, 48000, 20, "unsupported bits per sample '20': a WAV file here holds 8, 16, 24 or 32"},
      {"over 4 GiB", {huge_view}, 48000, 32,
       "the audio is too long for a WAV file: 4294967360 bytes of samples, the format holds at most 4 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = write_wav_file(path, std::span<const std::span<const float>>(c.channels), c.rate, c.bits);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(test::read_bytes(path), before);
  }
  ::munmap(mem, huge * sizeof(float));
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 1u);
}

// A write that fails partway (here: the process may not write files over 64
// KiB) reports the error and leaves the earlier file whole.
TEST(WavWriter, FailedWriteLeavesTheEarlierFileWhole) {
  TempDir dir;
  const auto path = dir / "take.wav";
  ASSERT_TRUE(write_wav_file(path, std::vector<std::vector<float>>{{0.5f, -0.5f, 0.25f}}, 48000, 24).ok());
  const Bytes before = test::read_bytes(path);

  const std::vector<std::vector<float>> big(2, test::sine(440, 48000, 48000, 0.5));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto st = write_wav_file(path, big, 48000, 24);
    const bool as_expected = !st.ok() && st.error().rfind("cannot write " + path.string() + ": ", 0) == 0;
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::read_bytes(path), before);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace vornell
