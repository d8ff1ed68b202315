#include "engine/library/project_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/paths.h"
#include "engine/model/document.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

class ProjectFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornell-folder-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A project whose one asset lives in the folder's audio/.
  Project project_with_audio(const fs::path& folder) {
    Project p = Project::create("Song", 48000);
    p.path = folder.string();
    fs::create_directories(folder / "audio");
    fs::path wav = folder / "audio" / "take_ast_abcdef.wav";
    std::ofstream(wav) << "RIFF";
    Asset a;
    a.id = "ast_abcdef";
    a.name = "take";
    a.path = wav.string();
    a.channels = 1;
    a.sample_rate = 48000;
    a.frames = 48000;
    a.duration = 1;
    p.assets[a.id] = a;
    Track t = Track::create(TrackKind::audio, "Vox", 0);
    t.clips.push_back(Clip::new_audio("take", a.id, 2.0, 1.0));
    p.tracks.push_back(t);
    return p;
  }
  fs::path root_;
};

TEST_F(ProjectFolder, SaveCreatesLayoutAndReadsBack) {
  fs::path folder = root_ / "Song";
  Project p = project_with_audio(folder);
  ASSERT_TRUE(save_project_folder(p, folder).ok());
  for (const char* sub : {"audio", "bounces", "references", "backups"}) {
    EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
  }
  EXPECT_TRUE(fs::is_regular_file(folder / ".vornell" / "thumbnail.json"));
  for (auto& e : fs::directory_iterator(folder)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  auto loaded = load_project_folder(folder / "project.json");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->missing_audio.empty());
  EXPECT_TRUE(loaded->project.eq(p));

  auto thumb = nlohmann::json::parse(*read_file(folder / ".vornell" / "thumbnail.json"));
  ASSERT_EQ(thumb["lanes"].size(), 1u);
  EXPECT_EQ(thumb["lanes"][0]["clips"][0]["s"], 2.0);
  EXPECT_EQ(thumb["length"], 3.0);
}

TEST_F(ProjectFolder, NonFiniteValueNeverReplacesAGoodFile) {
  fs::path folder = root_ / "Song";
  Project p = project_with_audio(folder);
  ASSERT_TRUE(save_project_folder(p, folder).ok());
  std::string before = *read_file(folder / "project.json");
  Project bad = p;
  bad.tracks[0].volume_db = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(save_project_folder(bad, folder).ok());
  EXPECT_EQ(*read_file(folder / "project.json"), before);
}

TEST_F(ProjectFolder, MovedFolderFindsItsAudioAndReportsWhatIsGone) {
  fs::path folder = root_ / "Song";
  Project p = project_with_audio(folder);
  ASSERT_TRUE(save_project_folder(p, folder).ok());
  fs::path moved = root_ / "elsewhere" / "Song";
  fs::create_directories(moved.parent_path());
  fs::rename(folder, moved);
  auto loaded = load_project_folder(moved);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->missing_audio.empty());
  EXPECT_EQ(loaded->project.assets.at("ast_abcdef").path, (moved / "audio" / "take_ast_abcdef.wav").string());
  EXPECT_EQ(*loaded->project.path, moved.string());

  fs::remove(moved / "audio" / "take_ast_abcdef.wav");
  auto again = load_project_folder(moved);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->missing_audio.size(), 1u);
}

TEST_F(ProjectFolder, LoadErrors) {
  auto missing = load_project_folder(root_ / "nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("cannot read " + (root_ / "nothing").string() + ": ", 0), 0u);
  std::ofstream(root_ / "project.json") << "{\"name\": 3}";
  auto bad = load_project_folder(root_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("not an Vornell project: ", 0), 0u) << bad.error();
}

TEST_F(ProjectFolder, AutosavePruningKeepsNewestAndTouchesNothingElse) {
  fs::path folder = root_ / "Song";
  Project p = project_with_audio(folder);
  ASSERT_TRUE(save_project_folder(p, folder).ok());
  std::string saved = *read_file(folder / "project.json");
  std::ofstream(folder / "backups" / "notes.txt") << "mine";
  std::vector<fs::path> written;
  for (int i = 0; i < 12; ++i) {
    auto f = write_autosave(p, folder);
    ASSERT_TRUE(f.ok()) << f.error();
    written.push_back(*f);
    prune_autosaves(folder, 10);
  }
  auto left = list_autosaves(folder);
  ASSERT_EQ(left.size(), 10u);
  EXPECT_EQ(left.front(), written.back());
  EXPECT_FALSE(fs::exists(written[0]));
  EXPECT_FALSE(fs::exists(written[1]));
  EXPECT_TRUE(fs::exists(folder / "backups" / "notes.txt"));
  EXPECT_EQ(*read_file(folder / "project.json"), saved);
}

TEST_F(ProjectFolder, RecoveryIsOfferedOnlyForAGoneProcessWithANewerAutosave) {
  fs::path settings = root_ / "settings";
  fs::path folder = root_ / "Song";
  Project p = project_with_audio(folder);
  ASSERT_TRUE(save_project_folder(p, folder).ok());
  usleep(20000);
  auto autosave = write_autosave(p, folder);
  ASSERT_TRUE(autosave.ok());

  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);

  SessionFile s{static_cast<uint64_t>(child), folder.string(), "Song", autosave->string()};
  ASSERT_TRUE(write_session_file(settings, s).ok());
  auto offer = check_recovery(settings);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ((*offer)["autosave"], autosave->string());
  EXPECT_EQ((*offer)["name"], "Song");
  EXPECT_EQ((*offer)["project"], folder.string());
  EXPECT_EQ((*offer)["clock"].get<std::string>().size(), 5u);

  // This very process is alive: no offer.
  s.pid = static_cast<uint64_t>(getpid());
  ASSERT_TRUE(write_session_file(settings, s).ok());
  EXPECT_FALSE(check_recovery(settings).has_value());

  // The project was saved after the autosave: nothing to recover.
  s.pid = static_cast<uint64_t>(child);
  ASSERT_TRUE(write_session_file(settings, s).ok());
  usleep(20000);
  ASSERT_TRUE(save_project_folder(p, folder).ok());
  EXPECT_FALSE(check_recovery(settings).has_value());

  clear_session_file(settings);
  EXPECT_FALSE(fs::exists(settings / "session.json"));
}

// A save killed between writing its temporary file and the rename leaves the
// file behind; the next load or save of the folder clears such files away,
// but never one that a running save may still be writing.
TEST_F(ProjectFolder, LeftoverTemporaryFilesOfDeadSavesAreSweptAway) {
  fs::path folder = root_ / "Song";
  ASSERT_TRUE(save_project_folder(Project::create("Song", 48000), folder).ok());
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), alive = std::to_string(getpid());
  auto make = [](const fs::path& p) { std::ofstream(p) << "{\"half\": "; };
  const fs::path gone[] = {folder / (".project.json.tmp-" + dead + "-123456-0"),
                           folder / ".vornell" / (".thumbnail.json.tmp-" + dead + "-5-1"),
                           folder / "backups" / (".autosave-20260101-101010.json.tmp-" + dead + "-77-3"),
                           folder / (".project.json.tmp-" + alive + "-1-9")};
  const fs::path kept[] = {folder / (".project.json.tmp-" + alive + "-2-9"),  // a save of this process, now
                           folder / ".project.json.tmp-notes", folder / ("project.json.tmp-" + dead + "-1-2"),
                           folder / (".project.json.tmp-" + dead + "-1-2.bak"), folder / (".tmp-" + dead + "-1-2"),
                           folder / "audio" / (".take.wav.tmp-" + dead + "-1-2")};
  for (const fs::path& p : gone) make(p);
  for (const fs::path& p : kept) make(p);
  // This process's own file counts as left over once it is an hour old.
  fs::last_write_time(gone[3], fs::file_time_type::clock::now() - std::chrono::hours(2));

  ASSERT_TRUE(load_project_folder(folder).ok());
  for (const fs::path& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;

  make(gone[0]);
  ASSERT_TRUE(save_project_folder(Project::create("Song", 48000), folder).ok());
  EXPECT_FALSE(fs::exists(gone[0]));
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(ProjectFolder, FolderSizeCountsFilesOnly) {
  fs::create_directories(root_ / "a" / "b");
  std::ofstream(root_ / "a" / "x") << std::string(100, 'x');
  std::ofstream(root_ / "a" / "b" / "y") << std::string(23, 'y');
  fs::create_symlink(root_ / "a" / "x", root_ / "a" / "link");
  EXPECT_EQ(folder_size(root_ / "a"), 123u);
  EXPECT_EQ(folder_size(root_ / "a" / "x"), 100u);
  EXPECT_EQ(folder_size(root_ / "none"), 0u);
}

}  // namespace
}  // namespace vornell
