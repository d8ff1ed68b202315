// MP3 files through the LAME library loaded at run time, checked with
// ffprobe, mutagen and mediainfo; stand-in libraries for the broken cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ebur128_reference.h"
#include "engine/assets/decoded_audio.h"
#include "engine/export/mp3.h"
#include "engine/export/report.h"
#include "engine/export/writer.h"
#include "export_support.h"

namespace vornell {
namespace {

using exporttest::Ran;
using exporttest::read_bytes;
using exporttest::run;
using exporttest::sine;
using exporttest::TempDir;

ExportFormat mp3_format(Mp3Mode mode) {
  ExportFormat f;
  f.format = ExportFileFormat::mp3;
  f.mp3_mode = mode;
  return f;
}

std::string probe(const std::filesystem::path& file) {
  return run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,bit_rate", "-of",
              "default=nw=1", file.string()})
      .out;
}

// The first MPEG frame after the ID3 tag.
std::string first_frame(const std::string& bytes) {
  size_t at = 0;
  if (bytes.compare(0, 3, "ID3") == 0) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    at = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
  }
  return bytes.substr(at, 1044);
}

TEST(Mp3Export, HighRateSessionWithTagsAndLameFrame) {
  ASSERT_TRUE(mp3_available()) << "libmp3lame0 is installed by scripts/setup";
  TempDir dir;
  const size_t n = 96000 * 3;
  const std::vector<float> l = sine(1000.0, 96000, n, 0.4), r = sine(500.0, 96000, n, 0.2);
  ExportFormat f = mp3_format(Mp3Mode::cbr);
  f.tags = {"Title \u00e9", "Artist", "Album", "2024", "3/12"};
  Result<WrittenFile> w = write_export_tags(dir / "m.mp3", l, r, 96000, f, false);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->sample_rate, 48000.0);
  EXPECT_EQ(w->frames, 48000u * 3);
  const std::string info = probe(dir / "m.mp3");
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_NE(info.find("bit_rate=320000"), std::string::npos) << info;

  const std::string bytes = read_bytes(dir / "m.mp3");
  EXPECT_EQ(bytes.substr(0, 6), std::string("ID3\x03\x00\x00", 6));
  const std::string frame = first_frame(bytes);
  EXPECT_NE(frame.find("Info"), std::string::npos);
  EXPECT_NE(frame.find("LAME"), std::string::npos);
  Ran tags = run({"/usr/bin/python3", "-c",
                  "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1], translate=False)\n"
                  "print(t.version, '|'.join(str(t[k].text[0]) for k in ['TIT2','TPE1','TALB','TYER','TRCK']))",
                  (dir / "m.mp3").string()});
  EXPECT_EQ(tags.out, "(2, 3, 0) Title \u00e9|Artist|Album|2024|3/12\n");

  // Measured from the file read back: about the loudness of the input.
  Result<DecodedAudio> back = decode_audio_file(dir / "m.mp3");
  ASSERT_TRUE(back.ok());
  testing::Ebur128 ref(static_cast<unsigned>(back->sample_rate));
  ref.add(back->channels[0], back->channels[1]);
  EXPECT_NEAR(w->integrated_lufs, ref.integrated(), 0.1);
  nlohmann::json report = export_report(*w, f, 96000);
  EXPECT_EQ(report["sample_rate"], 48000.0);
  EXPECT_EQ(report["bytes"], bytes.size());
}

TEST(Mp3Export, VariableBitrateAndNoTags) {
  TempDir dir;
  const std::vector<float> x = sine(440.0, 88200, 88200 * 2, 0.3);
  Result<WrittenFile> w = write_export_tags(dir / "v.mp3", x, x, 88200, mp3_format(Mp3Mode::vbr), false);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->sample_rate, 44100.0);
  const std::string bytes = read_bytes(dir / "v.mp3");
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);  // no tag: the encoder's first byte
  const std::string frame = first_frame(bytes);
  EXPECT_NE(frame.find("Xing"), std::string::npos);
  EXPECT_NE(frame.find("LAME"), std::string::npos);
  // Left under its temporary name for the export to move in later, and
  // measured there.
  Result<WrittenFile> kept = write_export_tags(dir / "k.mp3", x, x, 88200, mp3_format(Mp3Mode::vbr), false, PartFile::keep);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "k.mp3"));
  EXPECT_EQ(kept->bytes, std::filesystem::file_size(dir / "k.mp3.part"));
  EXPECT_NEAR(kept->integrated_lufs, w->integrated_lufs, 0.05);
  Ran mode = run({"mediainfo", "--Inform=Audio;%BitRate_Mode/String%", (dir / "v.mp3").string()});
  EXPECT_EQ(mode.out, "Variable\n");
}

TEST(Mp3Export, Id3FramesAndSizes) {
  ExportTags only_track;
  only_track.track = "3/12";
  const std::vector<uint8_t> tag = id3_tag(only_track);
  ASSERT_EQ(tag.size(), 10u + 10 + 11);
  EXPECT_EQ(std::string(tag.begin(), tag.begin() + 10), std::string("ID3\x03\0\0\0\0\0\x15", 10));
  EXPECT_EQ(std::string(tag.begin() + 10, tag.end()),
            std::string("TRCK\0\0\0\x0b\0\0\x01\xff\xfe" "3\0/\0" "1\0" "2\0", 21));
  // A character beyond U+FFFF is a surrogate pair; sizes over 127 use 7-bit groups.
  ExportTags wide;
  wide.title = "\U0001F3B5" + std::string(200, 'a');
  const std::vector<uint8_t> big = id3_tag(wide);
  const size_t data = 3 + 2 * 202;
  ASSERT_EQ(big.size(), 10 + 10 + data);
  EXPECT_EQ(big[8], (10 + data) >> 7);
  EXPECT_EQ(big[9], (10 + data) & 0x7F);
  EXPECT_EQ(std::vector<uint8_t>(big.begin() + 23, big.begin() + 27), (std::vector<uint8_t>{0x3C, 0xD8, 0xB5, 0xDF}));
  EXPECT_TRUE(id3_tag(ExportTags{}).empty());
}

TEST(Mp3Export, SharingAndRates) {
  TempDir dir;
  struct Case {
    double in, out;
  } rates[] = {{22050, 48000}, {88200, 44100}, {44100.3, 44100.3}, {32000, 32000}, {96000, 48000}, {50000, 48000}};
  for (const Case& c : rates) EXPECT_EQ(mp3_output_rate(c.in), c.out) << c.in;
  Result<std::vector<uint8_t>> shared = mp3_for_sharing({sine(440, 22050, 22050, 0.3)}, 22050);
  ASSERT_TRUE(shared.ok()) << shared.error();
  { std::ofstream(dir / "s.mp3", std::ios::binary).write(reinterpret_cast<const char*>(shared->data()), shared->size()); }
  const std::string info = probe(dir / "s.mp3");
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_EQ(mp3_for_sharing({}, 44100).error(), "there is no audio in the file");
  EXPECT_EQ(mp3_for_sharing({{}}, 44100).error(), "there is no audio in the file");
  // Nothing to encode: the flush alone, still a stream.
  Result<std::vector<uint8_t>> empty = Mp3Encoder::encode({}, {}, 44100, Mp3Mode::cbr);
  ASSERT_TRUE(empty.ok()) << empty.error();
}

TEST(Mp3Library, SearchOrder) {
  ::setenv("VORNELL_MP3_LIB", "/nowhere/libmp3lame.so.0", 1);
  const std::vector<std::filesystem::path> c = find_mp3_library();
  ::unsetenv("VORNELL_MP3_LIB");
  ASSERT_EQ(c.size(), 1u + 4 + 10);
  EXPECT_EQ(c[0], "/nowhere/libmp3lame.so.0");
  EXPECT_EQ(c[1].filename(), "libmp3lame.so.0");
  EXPECT_EQ(c[1].parent_path().filename(), "Frameworks");
  EXPECT_EQ(c[2].filename(), "libmp3lame.so.0");
  EXPECT_EQ(c[3].parent_path().filename(), "Frameworks");
  EXPECT_EQ(c[4].filename(), "libmp3lame.so");
  EXPECT_EQ(c[5], "/opt/homebrew/lib/libmp3lame.so.0");
  EXPECT_EQ(c[6], "/opt/homebrew/lib/libmp3lame.so");
  EXPECT_EQ(c[11], "/usr/lib/x86_64-linux-gnu/libmp3lame.so.0");
  EXPECT_EQ(c[14], "/usr/lib/aarch64-linux-gnu/libmp3lame.so");
}

TEST(Mp3Library, BrokenLibrariesFailMp3Only) {
  TempDir dir;
  Ran no_tag = run({MP3_PROBE, dir.path().string(), "44100"}, {std::string("VORNELL_MP3_LIB=") + LAME_NO_TAG_STUB});
  EXPECT_EQ(no_tag.status, 0);
  EXPECT_NE(no_tag.out.find("mp3: the MP3 encoder library is not usable: "), std::string::npos) << no_tag.out;
  EXPECT_NE(no_tag.out.find("lame_get_lametag_frame"), std::string::npos) << no_tag.out;
  EXPECT_NE(no_tag.out.find("wav: ok\navailable: yes\n"), std::string::npos) << no_tag.out;

  Ran refused = run({MP3_PROBE, dir.path().string(), "22000"}, {std::string("VORNELL_MP3_LIB=") + LAME_BAD_PARAMS_STUB});
  EXPECT_EQ(refused.out, "mp3: the MP3 encoder does not accept 22000 Hz\nwav: ok\navailable: yes\n");

  // A path that does not exist is skipped: the search goes on to the system's library.
  Ran missing = run({MP3_PROBE, dir.path().string(), "44100"}, {"VORNELL_MP3_LIB=/nowhere/libmp3lame.so.0"});
  EXPECT_EQ(missing.out, "mp3: ok\nwav: ok\navailable: yes\n");
}

}  // namespace
}  // namespace vornell
