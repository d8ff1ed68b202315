#include "engine/core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vornell {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-core-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct EnvGuard {
  EnvGuard(const char* n) : name(n) {
    if (const char* v = std::getenv(n)) old = v, had = true;
  }
  ~EnvGuard() { had ? setenv(name, old.c_str(), 1) : unsetenv(name); }
  const char* name;
  std::string old;
  bool had = false;
};

TEST_F(TempDir, SettingsFolderRule) {
  EnvGuard a("VORNELL_SETTINGS_DIR"), b("XDG_CONFIG_HOME"), c("HOME");
  setenv("HOME", dir_.c_str(), 1);
  unsetenv("VORNELL_SETTINGS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_dir(), dir_ / ".config" / "Vornell");
  setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  EXPECT_EQ(settings_dir(), dir_ / "cfg" / "Vornell");
  setenv("VORNELL_SETTINGS_DIR", "/somewhere/else", 1);
  EXPECT_EQ(settings_dir(), fs::path("/somewhere/else"));
}

TEST_F(TempDir, MusicFolderFromUserDirs) {
  EnvGuard b("XDG_CONFIG_HOME"), c("HOME");
  setenv("HOME", dir_.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(default_library_folder(), dir_ / "Music" / "Vornell");
  fs::create_directories(dir_ / ".config");
  std::ofstream(dir_ / ".config" / "user-dirs.dirs")
      << "# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n";
  EXPECT_EQ(music_dir(), dir_ / "Musik");
  EXPECT_EQ(expand_home("~/a/b"), (dir_ / "a/b").string());
  EXPECT_EQ(expand_home("a/~/b"), "a/~/b");
}

TEST_F(TempDir, AtomicWriteReplacesAndLeavesNoTemporary) {
  fs::path f = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(f, "one", 0600).ok());
  ASSERT_TRUE(write_file_atomic(f, "two", 0600).ok());
  EXPECT_EQ(*read_file(f), "two");
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir_)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);

  Status missing = write_file_atomic(dir_ / "nope" / "x.json", "z");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no parent folder");
  EXPECT_FALSE(read_file(dir_ / "absent").ok());
}

}  // namespace
}  // namespace vornell
