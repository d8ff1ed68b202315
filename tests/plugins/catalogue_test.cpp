// plugins.json, the skip rules and the scan journal, read and written on disk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "plugins/catalogue.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vornell-catalogue-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (fs::path(dir_) / "Vornell" / "plugins.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string dir_, path_;
};

const char* plugin_json(const char* extra_or_missing) {
  static std::string text;
  text = std::string(R"({"uid":"VST3|00000001|00000000|/a.vst3|A","name":"A","vendor":"V","format":"VST3",)") +
         R"("category":"Fx","is_instrument":false,"num_inputs":2,"num_outputs":2)" + extra_or_missing + "}";
  return text.c_str();
}

TEST_F(Catalogue, LoadingTable) {
  struct Case {
    std::string text;
    size_t plugins;
    size_t files;
  };
  const Case cases[] = {
      {R"({"version":2,"plugins":[],"files":{}})", 0, 0},
      {R"({"plugins":[],"files":{}})", 0, 0},
      {R"({"version":1,"files":{"VST3|/a.vst3":{"stamp":5,"status":"ok"}}})", 0, 1},
      {R"({"version":1})", 0, 0},
      {std::string(R"({"version":1,"plugins":[)") + plugin_json(R"(,"path":"/a.vst3")") + "]}", 1, 0},
      {std::string(R"({"version":1,"plugins":[)") + plugin_json("") + "]}", 0, 0},
      {R"({"version":1,"files":{"k":{"stamp":5}}})", 0, 0},
      {R"({"version":1,"version":1})", 0, 0},
      {R"({"version":1,"files":{"k":{"stamp":1,"status":"ok"},"k":{"stamp":2,"status":"crashed"}}})", 0, 1},
      {R"({"version":1} x)", 0, 0},
      {R"({"version":1,"files":{"k":{"stamp":1.5,"status":"ok"}}})", 0, 0},
      {R"({"version":1,"plugins":[],"files":{},"extra":[1,2]})", 0, 0},
      {"not json", 0, 0},
  };
  for (const auto& c : cases) {
    write(c.text);
    const Cache cache = load_scan_cache(path_);
    EXPECT_EQ(cache.version, 1u);
    EXPECT_EQ(cache.plugins.size(), c.plugins) << c.text;
    EXPECT_EQ(cache.files.size(), c.files) << c.text;
  }
  write(R"({"version":1,"files":{"k":{"stamp":1,"status":"ok"},"k":{"stamp":2,"status":"crashed"}}})");
  EXPECT_EQ(load_scan_cache(path_).files.at("k").stamp, 2) << "the later of two entries wins";
  write(std::string(R"({"version":1,"plugins":[)") + plugin_json(R"(,"path":"/a.vst3")") + "]}");
  EXPECT_EQ(load_scan_cache(path_).plugins[0].version, "");
  EXPECT_EQ(load_scan_cache((fs::path(dir_) / "missing.json").string()).plugins.size(), 0u);
}

TEST_F(Catalogue, SavedTextAndRoundTrip) {
  ASSERT_TRUE(save_scan_cache(Cache{}, path_).ok());
  std::ifstream in(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"plugins\": [],\n  \"files\": {}\n}");

  Cache c;
  c.plugins.push_back(PluginInfo{"VST3|000000ab|00000000|/v/Synth ü.vst3|Synth", "Synth", "V", "VST3", "Instrument",
                                 true, 0, 2, "/v/Synth ü.vst3", "1.0"});
  c.files["VST3|/v/Synth ü.vst3"] = FileEntry{1700000000000, "ok", ""};
  c.files["VST3|/v/Bad.vst3"] = FileEntry{-3, "crashed", "scan helper exited with code 3"};
  ASSERT_TRUE(save_scan_cache(c, path_).ok());
  const std::string saved = scan_cache_text(c);
  EXPECT_LT(saved.find("\"uid\""), saved.find("\"name\""));
  EXPECT_LT(saved.find("VST3|/v/Bad.vst3"), saved.find("VST3|/v/Synth")) << "file keys in byte order";
  EXPECT_NE(saved.find("ü"), std::string::npos);
  const Cache back = load_scan_cache(path_);
  EXPECT_EQ(back.plugins, c.plugins);
  EXPECT_EQ(back.files, c.files);
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
    EXPECT_EQ(e.path().filename(), "plugins.json") << "no temporary file is left";
}

TEST_F(Catalogue, SaveReportsAFolderThatCannotBeMade) {
  std::ofstream(fs::path(dir_) / "Vornell") << "a file where the folder should be";
  auto saved = save_scan_cache(Cache{}, path_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind((fs::path(dir_) / "Vornell").string() + ": ", 0), 0u) << saved.error();
}

TEST_F(Catalogue, FailedView) {
  Cache c;
  c.files["VST3|/a.vst3"] = FileEntry{1, "ok", ""};
  c.files["VST3|/b.vst3"] = FileEntry{1, "crashed", "x"};
  c.files["nobar"] = FileEntry{1, "unavailable", "y"};
  ASSERT_TRUE(save_scan_cache(c, path_).ok());
  const auto failed = failed_files(path_);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].format, "VST3");
  EXPECT_EQ(failed[0].file, "/b.vst3");
  EXPECT_EQ(failed[0].detail, "x");
  EXPECT_EQ(failed[1].format, "");
  EXPECT_EQ(failed[1].file, "nobar");
  EXPECT_EQ(failed[1].status, "unavailable");
}

TEST(SkipRuleFile, CommentsBlankLinesAndSpacesAreDropped) {
  EXPECT_EQ(read_skip_rules("# comment\n\n  Reverb  \r\n#\n"), std::vector<std::string>{"Reverb"});
  EXPECT_EQ(read_skip_rules("\u3000Delay\u00a0\nx"), (std::vector<std::string>{"Delay", "x"}));
  EXPECT_TRUE(read_skip_rules("Reverb\n\xff\xfe").empty()) << "a file that is not UTF-8 gives no rules";
  EXPECT_EQ(skip_rules_path("/c/Vornell/plugins.json"), "/c/Vornell/scan-skip.txt");
  EXPECT_EQ(journal_path("/c/Vornell/plugins.json"), "/c/Vornell/plugins.json.pedal");
}

TEST(ScanJournal, LinesTable) {
  const auto lines = read_journal("12\tVST3|/a.vst3\nx1\tVST3|/b\tc\r\nno tab\n+7\t\n-5\tk\n99999999999999999999\tbig\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].stamp, 12);
  EXPECT_EQ(lines[0].file_key, "VST3|/a.vst3");
  EXPECT_EQ(lines[1].stamp, 0);
  EXPECT_EQ(lines[1].file_key, "VST3|/b\tc");
  EXPECT_EQ(lines[2].stamp, 7);
  EXPECT_EQ(lines[2].file_key, "");
  EXPECT_EQ(lines[3].stamp, -5);
  EXPECT_EQ(lines[4].stamp, 0);
}

TEST_F(Catalogue, JournalIsOneLineReplacedOnEachWrite) {
  fs::create_directories(fs::path(path_).parent_path());
  const std::string journal = journal_path(path_);
  ASSERT_TRUE(write_journal(journal, 5, "VST3|/a.vst3").ok());
  ASSERT_TRUE(write_journal(journal, 6, "VST3|/b.vst3").ok());
  std::ifstream in(journal, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "6\tVST3|/b.vst3\n");
}

}  // namespace
}  // namespace vornell
