// A save killed at any moment leaves project.json readable and equal to one
// of the states that were saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/core/paths.h"
#include "engine/library/project_folder.h"
#include "engine/model/document.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;

// A project big enough that a save takes a few milliseconds; `n` names the
// state so the reader can rebuild exactly what was meant to be on disk.
Project state(int n) {
  Project p = Project::create("state " + std::to_string(n), 48000);
  for (int t = 0; t < 40; ++t) {
    Track track;
    track.id = "trk_aaaa" + std::to_string(10 + t);
    track.name = "Track " + std::to_string(t);
    track.color = "#5b8def";
    track.output = "master";
    track.volume_db = -0.25 * (n % 17) - t * 0.1;
    std::vector<Note> notes;
    for (int k = 0; k < 200; ++k) {
      Note note;
      note.pitch = static_cast<uint8_t>(36 + (k + n) % 48);
      note.velocity = 100;
      note.start = k * 0.25;
      note.length = 0.25;
      notes.push_back(note);
    }
    Clip clip = Clip::new_midi("Clip", t, 16, notes);
    clip.id = "clip_bbbb" + std::to_string(10 + t);
    track.clips.push_back(clip);
    p.tracks.push_back(track);
  }
  return p;
}

TEST(Durability, KilledSavesNeverLeaveABrokenProjectFile) {
  char tmpl[] = "/tmp/vornell-durable-XXXXXX";
  fs::path folder = fs::path(mkdtemp(tmpl)) / "Song";
  ASSERT_TRUE(save_project_folder(state(0), folder).ok());
  std::mt19937 rng(12345);
  int next = 1, last = 0;
  for (int round = 0; round < 200; ++round) {
    const int first = next;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = first;; ++i) {
        if (!save_project_folder(state(i), folder).ok()) _exit(2);
      }
    }
    usleep(std::uniform_int_distribution<int>(0, 15000)(rng));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself in round " << round;

    auto text = read_file(folder / "project.json");
    ASSERT_TRUE(text.ok()) << text.error();
    auto project = parse_project(*text);
    ASSERT_TRUE(project.ok()) << "round " << round << ": " << project.error();
    const std::string prefix = "state ";
    ASSERT_EQ(project->name.rfind(prefix, 0), 0u);
    int n = std::stoi(project->name.substr(prefix.size()));
    EXPECT_TRUE(project->eq(state(n))) << "round " << round << " holds a mixed state " << n;
    // Each child saves numbers above every earlier child's, so the file never
    // goes back to an older state.
    EXPECT_GE(n, last);
    last = n;
    next = std::max(next, n + 1) + 1000;
  }
  fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace vornell
