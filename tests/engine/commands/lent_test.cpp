#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/commands/lent.h"
#include "engine/model/project.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(SafeRelativePath, RefusesEverythingThatLeavesTheFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> want;
  } cases[] = {
      {"records/a.mp3", "records/a.mp3"},
      {"./records/a.mp3", "records/a.mp3"},
      {"records\\a.mp3", "records/a.mp3"},
      {"records//a.mp3", "records/a.mp3"},
      {"records/./a.mp3", "records/a.mp3"},
      {"records/../../evil.mp3", std::nullopt},
      {"..\\..\\evil.mp3", std::nullopt},
      {"records/..", std::nullopt},
      {"/etc/x", std::nullopt},
      {"\\etc\\x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"c:x", std::nullopt},
      {"C:/x", std::nullopt},
      {"\\\\srv\\s\\x", std::nullopt},
      {"//srv/s/x", std::nullopt},
      {"\\\\?\\C:\\x", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_relative_path(c.name), c.want) << c.name;
}

class CrateUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("vornell-crate-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    dir = root / "crate";
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(root); }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root, dir;
  CrateInstall install;
};

TEST_F(CrateUnpack, WritesOnlyWantedEntriesInsideTheFolder) {
  struct Case {
    const char* name;
    bool written;
  } cases[] = {
      {"records/a.mp3", true},         {"covers/x.jpg", true},         {"records\\b.mp3", true},
      {"records/../../evil.mp3", false}, {"../crate2/records/a.mp3", false}, {"/tmp/records/a.mp3", false},
      {"records/sub/a.mp3", false},    {"records/a.MP3", false},       {"notes.txt", false},
      {"covers/x.png", false},         {"records/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unpack_crate_entry(dir, install, c.name, "data"), std::nullopt) << c.name;
  }
  EXPECT_EQ(install.files_written, 3u);
  EXPECT_EQ(read(dir / "records" / "a.mp3"), "data");
  EXPECT_EQ(read(dir / "records" / "b.mp3"), "data");
  EXPECT_EQ(read(dir / "covers" / "x.jpg"), "data");
  EXPECT_FALSE(fs::exists(root / "evil.mp3"));
  EXPECT_FALSE(fs::exists(dir / "records" / "a.part"));
  // Nothing else was written anywhere under the test root.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 3u);
}

TEST_F(CrateUnpack, LaterCatalogWins) {
  EXPECT_EQ(unpack_crate_entry(dir, install, "catalog.json", "first"), std::nullopt);
  EXPECT_EQ(unpack_crate_entry(dir, install, "./catalog.json", "second"), std::nullopt);
  EXPECT_EQ(install.catalog, "second");
  EXPECT_EQ(install.files_written, 0u);
}

TEST_F(CrateUnpack, TotalSizeIsCapped) {
  install.bytes_written = kMaxCrateTotalBytes - 2;
  std::optional<std::string> err = unpack_crate_entry(dir, install, "records/a.mp3", "data");
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(fs::exists(dir / "records" / "a.mp3"));
}

TEST(SoundRegions, SilenceSplitsOnlyWhenLongEnough) {
  const float rate = 1000.0f;  // 10-frame windows
  auto signal = [](std::initializer_list<std::pair<int, bool>> runs) {
    std::vector<float> s;
    for (auto [windows, loud] : runs) s.insert(s.end(), windows * 10, loud ? 0.5f : 0.0f);
    return s;
  };
  using R = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  std::vector<float> nineteen = signal({{1, true}, {19, false}, {1, true}, {30, false}});
  EXPECT_EQ(sound_regions(nineteen, rate, -20.0f, 200.0f, 0.0f), (R{{0, 210}}));
  std::vector<float> twenty = signal({{1, true}, {20, false}, {1, true}, {30, false}});
  EXPECT_EQ(sound_regions(twenty, rate, -20.0f, 200.0f, 0.0f), (R{{0, 10}, {210, 220}}));
  // A region open at the end runs to the last sample, trailing silence included.
  std::vector<float> tail = signal({{2, false}, {1, true}, {3, false}});
  EXPECT_EQ(sound_regions(tail, rate, -20.0f, 200.0f, 0.0f), (R{{20, 60}}));
  // Minimum silence of 0 or 4 ms still needs one silent window.
  std::vector<float> gap = signal({{1, true}, {1, false}, {1, true}, {5, false}});
  EXPECT_EQ(sound_regions(gap, rate, -20.0f, 0.0f, 0.0f), (R{{0, 10}, {20, 30}}));
  EXPECT_EQ(sound_regions(gap, rate, -20.0f, 15.0f, 0.0f), (R{{0, 30}}));
  // Padding merges neighbours and never leaves the signal.
  EXPECT_EQ(sound_regions(gap, rate, -20.0f, 0.0f, 5.0f), (R{{0, 35}}));
  EXPECT_TRUE(sound_regions(signal({{5, false}}), rate, -20.0f, 100.0f, 10.0f).empty());
}

TEST(LentRoutines, PresetReference) {
  EXPECT_EQ(preset_ref_json(std::nullopt), std::nullopt);
  EXPECT_EQ(preset_ref_json(std::string("")), std::string("{\"preset\":\"\"}"));
  std::string tricky = "Say \"hi\" \\ now";
  std::optional<std::string> text = preset_ref_json(tricky);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(' ', 0) , std::string("{\"preset\":\"Say").size());  // only the name's own blanks
  EXPECT_EQ(json::parse(*text)["preset"], tricky);
}

TEST(LentRoutines, NoteIndexSet) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(note_index_set(json{{"notes", {3, 1, 3}}}), V({1, 3}));
  EXPECT_EQ(note_index_set(json{{"notes", {-1, 2.5, "x"}}}), V{});
  EXPECT_EQ(note_index_set(json::object()), std::nullopt);
  EXPECT_EQ(note_index_set(json{{"notes", 3}}), std::nullopt);
}

TEST(LentRoutines, NamesThatMeanDrums) {
  struct Case {
    const char* name;
    bool drums;
  } cases[] = {{"Drum Bus", true}, {"PERC 2", true}, {"Drummer", true}, {"Chatter", false},
               {"Bass", false},    {"hi-hat", true},  {"Kick", true},    {"Percy", true},
               {"drü", false},     {"Crash Ride", true}};
  for (const Case& c : cases) EXPECT_EQ(name_means_drums(c.name), c.drums) << c.name;
}

TEST(LentRoutines, DrumPartReasons) {
  Track t = Track::create(TrackKind::instrument, "drums", 0);
  Plugin kit;
  kit.type = "pandrel";
  kit.name = "Studio Kit";
  t.instrument = kit;
  Clip few;
  EXPECT_EQ(drum_part_reasons(t, few),
            std::string("its instrument, Studio Kit, plays a different sound on each key; the track is named drums"));
  Track plain = Track::create(TrackKind::instrument, "Lead", 0);
  auto clip_on = [](int a, int b, int c) {
    Clip clip;
    for (int beat = 0; beat < 8; ++beat) {
      clip.notes.push_back(Note{static_cast<std::uint8_t>(a), 100, double(beat), 0.25, std::nullopt});
      clip.notes.push_back(Note{static_cast<std::uint8_t>(beat % 2 ? b : c), 100, double(beat), 0.25, std::nullopt});
    }
    return clip;
  };
  EXPECT_EQ(drum_part_reasons(plain, clip_on(36, 38, 42)),
            std::string("its 16 notes use only 3 pitches in the drum range, repeated, with different ones struck together"));
  EXPECT_EQ(drum_part_reasons(plain, clip_on(60, 62, 64)), std::nullopt);
}

TEST(LentRoutines, SmallMappings) {
  EXPECT_EQ(legacy_device_name("Sorvane"), "Mirrel");
  EXPECT_EQ(legacy_device_name("Sampler"), "Core");
  EXPECT_EQ(legacy_device_name("sorvane"), "sorvane");
  EXPECT_EQ(legacy_device_type("sorvane"), "mirrel");
  EXPECT_EQ(legacy_device_type("Sorvane"), "Sorvane");
  std::vector<float> a{-0.9f, 0.5f}, silent{0.0f, 0.0f};
  EXPECT_FLOAT_EQ(peak_abs(a, {}, {}), 0.9f);
  EXPECT_EQ(peak_abs(silent, {silent}, {}), 0.0f);
  EXPECT_TRUE(query_matches_names("pad", "Warm Pad", ""));
  EXPECT_FALSE(query_matches_names("Pad", "Warm Pad", ""));
  EXPECT_TRUE(query_matches_names("builtin", "EQ", "builtin"));
  EXPECT_TRUE(query_matches_names("", "x", ""));
  EXPECT_EQ(default_click_name(), "Click");
  std::vector<float> hz{440.0f, 880.0f, 0.0f};
  std::vector<float> midi = hz_to_midi_range(hz, 0, 3);
  EXPECT_FLOAT_EQ(midi[0], 69.0f);
  EXPECT_FLOAT_EQ(midi[1], 81.0f);
  EXPECT_TRUE(std::isinf(midi[2]) && midi[2] < 0);
  EXPECT_TRUE(hz_to_midi_range(hz, 2, 1).empty());
}

}  // namespace
}  // namespace vornell
