// What a careless user or an attacker hands the library: paths that are not
// project files, relative save locations, names that cannot be folder names
// or are absurdly long, damaged audio and absurd values in a project file.
// Everything runs on a real engine with the null driver and real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "engine/assets/wav_writer.h"
#include "engine/commands/command.h"
#include "engine/commands/transaction.h"
#include "engine/core/paths.h"
#include "engine/editing/recording_and_render.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "library_fixture.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using Hostile = test::Library;

// A two-second 440 Hz sine at 48 kHz, mono.
std::vector<std::vector<float>> sine_two_seconds() {
  std::vector<float> s(96000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
  return {s};
}

TEST_F(Hostile, ProjectLoadOfWhatIsNotAProjectFileAnswersASentenceAtOnce) {
  const fs::path fifo = root_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_inside = root_ / "PipeSong";
  fs::create_directories(fifo_inside);
  ASSERT_EQ(::mkfifo((fifo_inside / "project.json").c_str(), 0600), 0);
  const fs::path empty_folder = root_ / "Empty";
  fs::create_directories(empty_folder);
  const fs::path folder_file = root_ / "FolderSong";
  fs::create_directories(folder_file / "project.json");
  // 300 MB without taking the disk: a sparse file.
  const fs::path huge = root_ / "Huge";
  fs::create_directories(huge);
  { std::ofstream(huge / "project.json") << "{"; }
  ASSERT_EQ(::truncate((huge / "project.json").c_str(), off_t{300} << 20), 0);

  struct Case {
    std::string path;
    std::string error;
  };
  const std::string not_regular = ": it is not a regular file (a device, pipe or socket)";
  const Case cases[] = {
      {"/dev/zero", "cannot read /dev/zero" + not_regular},
      {fifo.string(), "cannot read " + fifo.string() + not_regular},
      {fifo_inside.string(), "cannot read " + (fifo_inside / "project.json").string() + not_regular},
      {empty_folder.string(),
       "cannot read " + (empty_folder / "project.json").string() + ": No such file or directory"},
      {folder_file.string(), "cannot read " + (folder_file / "project.json").string() + ": it is a folder, not a file"},
      {huge.string(), "cannot read " + (huge / "project.json").string() +
                          ": the file is larger than 256 MB, the most a document may be"},
  };
  ok("project_new", {{"name", "Kept"}});
  for (const Case& c : cases) {
    auto started = std::chrono::steady_clock::now();
    auto answer = std::async(std::launch::async, [&] { return run("project_load", {{"path", c.path}}); });
    // Generous: the answer takes milliseconds; a reader that blocks or
    // swallows an endless device would never give one.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << " did not answer";
      // Release a reader stuck on a pipe so the test can end.
      for (const fs::path& p : {fifo, fifo_inside / "project.json"}) {
        int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    CommandResult r = answer.get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.path;
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(snapshot_project(*engine_).name, "Kept");
  EXPECT_TRUE(recent().empty());
}

TEST_F(Hostile, RelativeLocationsAreRefusedAndNothingIsMade) {
  // The working folder is somewhere deep, so "../.." would land in root_.
  const fs::path deep = root_ / "a" / "b";
  fs::create_directories(deep);
  const fs::path before = fs::current_path();
  fs::current_path(deep);
  ok("project_new", {{"name", "Song"}});
  struct Case {
    const char* command;
    json args;
    const char* location;
  };
  const Case cases[] = {
      {"project_save_as", {{"name", "Escape"}, {"location", "../.."}}, "../.."},
      {"project_save_as", {{"name", "Escape"}, {"location", "sub/dir"}}, "sub/dir"},
      {"project_save_as", {{"name", "Escape"}, {"location", ""}}, ""},
      {"project_new", {{"name", "Escape"}, {"location", "../.."}, {"save", true}}, "../.."},
  };
  for (const Case& c : cases) {
    CommandResult r = run(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.location;
    EXPECT_EQ(r.error(), "the location '" + std::string(c.location) +
                             "' is not a full folder path: give one that starts with / or ~/");
  }
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(root_ / "Escape"));
  EXPECT_FALSE(fs::exists(deep / "sub"));
  EXPECT_FALSE(fs::exists(deep / "Escape"));
  EXPECT_TRUE(recent().empty());
  // A full path still works and is what the recent list keeps.
  json saved = ok("project_save_as", {{"name", "There"}, {"location", (root_ / "x" / ".." / "Out").string()}});
  EXPECT_EQ(saved["path"], (root_ / "Out" / "There").string());
  EXPECT_EQ(recent()[0]["path"], (root_ / "Out" / "There").string());
}

TEST_F(Hostile, NamesThatBecomeFoldersRefuseWhatFileSystemsAndTerminalsMisread) {
  ok("project_new", {{"name", "Base"}, {"save", true}});
  const std::string base = (lib_ / "Base").string();
  const std::string control = "a folder name cannot hold control characters such as a tab or a line break";
  const std::string bidi =
      "a folder name cannot hold characters that change the text's direction (U+202A–U+202E, U+2066–U+2069)";
  auto characters = [](const std::string& name) {
    return "'" + name + "' cannot be a folder name: leave out / \\ * ? < > | : \" and dots-only names";
  };
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> names = {
      {"Line\nbreak", control},
      {"Tab\there", control},
      {"Bell\x07", control},
      {"C1\xc2\x85next", control},
      {"evil\xe2\x80\xaetxt.exe", bidi},
      {"\xe2\x81\xa6isolated", bidi},
      {"star*", characters("star*")},
      {"what?", characters("what?")},
      {"<less", characters("<less")},
      {"more>", characters("more>")},
      {"pi|pe", characters("pi|pe")},
      {"co:lon", characters("co:lon")},
      {"quo\"te", characters("quo\"te")},
      {"back\\slash", characters("back\\slash")},
      {"a/b", characters("a/b")},
      {"-rf", "'-rf' cannot be a folder name: it must not start with \"-\""},
      {std::string(201, 'n'), "the name is too long (at most 200 characters)"},
  };
  const std::vector<std::pair<std::string, json>> commands = {
      {"project_new", {{"save", true}}},
      {"project_save_as", json::object()},
      {"project_rename", {{"path", base}}},
      {"project_duplicate", {{"path", base}}},
      {"template_save", json::object()},
  };
  for (const auto& [command, extra] : commands) {
    for (const Case& c : names) {
      json args = extra;
      args["name"] = c.name;
      CommandResult r = run(command, args);
      ASSERT_FALSE(r.ok()) << command << " " << c.name;
      EXPECT_EQ(r.error(), c.error) << command;
    }
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(lib_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Base"});
  EXPECT_FALSE(fs::exists(root_ / "settings" / "templates") && !fs::is_empty(root_ / "settings" / "templates"));
  // Letters of any script, dashes inside and spaces are fine.
  EXPECT_EQ(ok("project_new", {{"name", "Café – Mix ☕ 2-b"}, {"save", true}})["path"],
            (lib_ / "Café – Mix ☕ 2-b").string());
}

TEST_F(Hostile, DisplayNamesStayFreeButEveryNameIsCapped) {
  ok("project_new", {{"name", "Song"}});
  // Track names are only shown: a tab or a direction mark is the user's business.
  json track = ok("track_add", {{"kind", "audio"}, {"name", "Lead\tVox \xe2\x80\xae"}});
  EXPECT_EQ(track["name"], "Lead\tVox \xe2\x80\xae");
  std::string at_cap;
  for (size_t i = 0; i < kMaxNameChars; ++i) at_cap += "é";  // 256 characters in 512 bytes
  EXPECT_EQ(ok("track_set", {{"track", track["id"]}, {"name", at_cap}})["name"], at_cap);

  struct Case {
    const char* command;
    json args;
    size_t chars;
  };
  const std::string huge(60u << 20, 'x');
  const Case cases[] = {
      {"track_add", {{"kind", "audio"}, {"name", std::string(257, 'x')}}, 257},
      {"track_set", {{"track", track["id"]}, {"name", huge}}, huge.size()},
      {"project_new", {{"name", at_cap + "x"}}, 257},
      {"clip_set", {{"clip", "clip_none"}, {"name", std::string(300, 'y')}}, 300},
  };
  Project before = snapshot_project(*engine_);
  for (const Case& c : cases) {
    CommandResult r = run(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(r.error(), "the name is too long: " + std::to_string(c.chars) + " characters (at most 256)");
  }
  EXPECT_EQ(snapshot_project(*engine_), before);
}

TEST_F(Hostile, ACutAudioFileImportsWithAWarning) {
  const fs::path flac = root_ / "cut.flac";
  const fs::path wav = root_ / "tone.wav";
  ASSERT_TRUE(write_wav_file(wav, sine_two_seconds(), 48000, 16).ok());
  const std::string encode = "sox '" + wav.string() + "' '" + flac.string() + "'";
  ASSERT_EQ(std::system(encode.c_str()), 0);
  fs::resize_file(flac, fs::file_size(flac) / 2);
  ok("project_new", {{"name", "Song"}});
  json whole = ok("clip_import", {{"path", wav.string()}});
  EXPECT_FALSE(whole.contains("warnings")) << whole.dump();
  json cut = ok("clip_import", {{"path", flac.string()}});
  ASSERT_TRUE(cut.contains("warnings")) << cut.dump();
  ASSERT_EQ(cut["warnings"].size(), 1u);
  const std::string w = cut["warnings"][0];
  EXPECT_EQ(w.rfind("the file ended early: decoded ", 0), 0u) << w;
  EXPECT_EQ(w.substr(w.size() - 12), " s of 2.00 s") << w;
  // The clip is as long as what was decoded, not what the header promised.
  EXPECT_LT(cut["length"].get<double>(), 1.5);
}

TEST_F(Hostile, AbsurdValuesInAProjectFileAreBroughtBackIntoRange) {
  const fs::path folder = root_ / "Absurd";
  ASSERT_TRUE(write_wav_file(folder / "audio" / "tone.wav", sine_two_seconds(), 48000, 32).ok());
  // A sample rate of 0, and a name longer than any command takes.
  Project p = Project::create(std::string(300, 'n'), 0);
  const Asset a{.id = "ast_tone22", .name = "tone", .path = (folder / "audio" / "tone.wav").string(),
                .channels = 1, .sample_rate = 48000, .frames = 96000, .duration = 2};
  p.assets[a.id] = a;
  Track bus = Track::create(TrackKind::bus, "Bus", 1);
  bus.output = bus.id;  // routed to itself
  bus.volume_db = -1e308;
  Track t = Track::create(TrackKind::audio, "Loud", 0);
  t.volume_db = 1e308;
  t.pan = -7;
  t.sends = {TrackSend{bus.id, 1e300}, TrackSend{t.id, 0}};
  Clip c = Clip::new_audio("tone", a.id, 0, 2);
  c.gain_db = 1e308;
  c.fade_in = 1e9;
  t.clips.push_back(c);
  Clip backwards = Clip::new_audio("backwards", a.id, -5, -3);
  backwards.offset = -1;
  t.clips.push_back(backwards);
  p.tracks = {t, bus};
  p.master.volume_db = 1e308;
  p.metronome_db = 1e308;
  auto text = serialize_project_pretty(p);
  ASSERT_TRUE(text.ok()) << text.error();
  ASSERT_TRUE(write_file_atomic(folder / "project.json", *text).ok());

  ok("project_load", {{"path", folder.string()}});
  Project loaded = snapshot_project(*engine_);
  {
    EngineLock guard = lock_project(*engine_);
    EXPECT_EQ(loaded.sample_rate, guard->sample_rate);
  }
  const Track& lt = loaded.tracks[0];
  const Track& lb = loaded.tracks[1];
  EXPECT_EQ(lt.volume_db, 12);
  EXPECT_EQ(lt.pan, -1);
  ASSERT_EQ(lt.sends.size(), 1u);
  EXPECT_EQ(lt.sends[0].bus, bus.id);
  EXPECT_EQ(lt.sends[0].level_db, 12);
  EXPECT_EQ(lt.clips[0].gain_db, 36);
  EXPECT_EQ(lt.clips[0].fade_in, 2);
  EXPECT_EQ(lt.clips[1].start, 0);
  EXPECT_GT(lt.clips[1].length, 0);
  EXPECT_EQ(lt.clips[1].offset, 0);
  EXPECT_EQ(lb.output, "master");
  EXPECT_EQ(lb.volume_db, -60);
  EXPECT_EQ(loaded.master.volume_db, 6);
  EXPECT_EQ(loaded.metronome_db, 6);
  // The project keeps its name; the recent list keeps what a command would take.
  EXPECT_EQ(loaded.name, std::string(300, 'n'));
  EXPECT_EQ(recent()[0]["name"], std::string(kMaxNameChars, 'n'));

  // What reaches the output stays finite: loud, but a number.
  Result<StereoAudio> mix = render_range(*engine_, std::nullopt, 0.0, 1.0);
  ASSERT_TRUE(mix.ok()) << mix.error();
  float peak = 0;
  for (const auto* ch : {&mix->left, &mix->right}) {
    for (float v : *ch) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
  }
  EXPECT_GT(peak, 0.5f);
}

}  // namespace
}  // namespace vornell
