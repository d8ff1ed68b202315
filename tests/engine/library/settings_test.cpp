#include "engine/library/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/paths.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-settings-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read() { return read_file(settings_file(dir_)).value_or(""); }
  void write(const std::string& text) { std::ofstream(settings_file(dir_)) << text; }
  fs::path dir_;
};

TEST_F(SettingsFile, LayoutKeepsFieldOrderThenKeptKeys) {
  Settings s;
  s.library_folders = {"/m/Vornell"};
  s.recent = {Recent{"/m/Vornell/Song", "Song", 1700000000}};
  s.kept["updates"] = nlohmann::json{{"channel", "stable"}};
  s.kept["analytics"] = nlohmann::json{{"on", false}};
  const std::string expected =
      "{\n"
      "  \"library_folders\": [\n"
      "    \"/m/Vornell\"\n"
      "  ],\n"
      "  \"recent\": [\n"
      "    {\n"
      "      \"path\": \"/m/Vornell/Song\",\n"
      "      \"name\": \"Song\",\n"
      "      \"opened\": 1700000000\n"
      "    }\n"
      "  ],\n"
      "  \"reopen_last\": false,\n"
      "  \"autosave\": true,\n"
      "  \"autosave_minutes\": 3.0,\n"
      "  \"autosave_keep\": 10,\n"
      "  \"analytics\": {\n"
      "    \"on\": false\n"
      "  },\n"
      "  \"updates\": {\n"
      "    \"channel\": \"stable\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(serialize_settings(s), expected);
  auto back = parse_settings(expected);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST_F(SettingsFile, MissingKeysDefaultAndBadRecentEntryIsDroppedAlone) {
  auto s = parse_settings(
      R"({"recent": [{"path": "/a", "name": "A", "opened": 5}, {"path": 7}, )"
      R"({"path": "/a", "name": "dup", "opened": 9}, {"path": "/b", "name": "B", "opened": 3}],)"
      R"( "autosave": "yes", "autosave_keep": 4})");
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->recent.size(), 2u);
  EXPECT_EQ(s->recent[0].name, "A");
  EXPECT_EQ(s->recent[1].name, "B");
  EXPECT_TRUE(s->autosave);
  EXPECT_EQ(s->autosave_keep, 4u);
  EXPECT_EQ(s->library_folders, Settings::defaults().library_folders);
  EXPECT_FALSE(parse_settings("[1]").ok());
}

TEST_F(SettingsFile, AutosaveValuesAreClampedToWhatLibrarySetAccepts) {
  struct Case {
    const char* minutes;
    const char* keep;
    double want_minutes;
    uint32_t want_keep;
  } cases[] = {
      {"1e300", "0", 60.0, 1},
      {"-5", "500", 0.5, 200},
      {"0", "-3", 0.5, 1},
      {"0.25", "1e300", 0.5, 200},
      {"60.5", "2.7", 60.0, 2},
      {"7.5", "25", 7.5, 25},
      {"\"5\"", "\"5\"", 3.0, 10},  // not numbers: the defaults
  };
  for (const Case& c : cases) {
    auto s = parse_settings(std::string(R"({"autosave_minutes": )") + c.minutes + R"(, "autosave_keep": )" +
                            c.keep + "}");
    ASSERT_TRUE(s.ok()) << c.minutes << " " << c.keep;
    EXPECT_EQ(s->autosave_minutes, c.want_minutes) << c.minutes;
    EXPECT_EQ(s->autosave_keep, c.want_keep) << c.keep;
  }
}

TEST_F(SettingsFile, RecentIsNewestFirstUniqueAndCapped) {
  Settings s;
  for (int i = 0; i < 40; ++i) remember_recent(s, Recent{"/p" + std::to_string(i % 35), "n", uint64_t(i)});
  EXPECT_EQ(s.recent.size(), kMaxRecentProjects);
  EXPECT_EQ(s.recent.front().path, "/p4");  // i = 39
  EXPECT_EQ(s.recent.front().opened, 39u);
  EXPECT_TRUE(forget_recent(s, "/p4"));
  EXPECT_FALSE(forget_recent(s, "/p4"));
}

TEST_F(SettingsFile, SectionWritersDoNotRevertEachOther) {
  write(R"({"assistant": {"model": "m"}, "autosave_keep": 7})");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      ASSERT_TRUE(save_settings_section(dir_, "section" + std::to_string(i), i).ok());
    });
  }
  for (auto& t : threads) t.join();
  Settings s = load_settings_from(dir_);
  EXPECT_EQ(s.autosave_keep, 7u);
  EXPECT_EQ(s.kept.at("assistant")["model"], "m");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.kept.at("section" + std::to_string(i)), i);
  EXPECT_FALSE(save_settings_section(dir_, "recent", 1).ok());
}

TEST_F(SettingsFile, UnreadableFileIsKeptAsideBeforeReplacing) {
  write("{not json");
  auto r = update_settings(dir_, [](Settings& s) -> Status {
    s.reopen_last = true;
    return {};
  });
  ASSERT_TRUE(r.ok()) << r.error();
  int asides = 0;
  for (auto& e : fs::directory_iterator(dir_)) {
    if (e.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) {
      ++asides;
      EXPECT_EQ(read_file(e.path()).value_or(""), "{not json");
    }
  }
  EXPECT_EQ(asides, 1);
  EXPECT_TRUE(load_settings_from(dir_).reopen_last);
}

TEST_F(SettingsFile, FailedChangeWritesNothing) {
  write(R"({"autosave": false})");
  std::string before = read();
  auto r = update_settings(dir_, [](Settings& s) -> Status {
    s.autosave = true;
    return fail("autosave_keep must be 1–200");
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "autosave_keep must be 1–200");
  EXPECT_EQ(read(), before);
}

}  // namespace
}  // namespace vornell
