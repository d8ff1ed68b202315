// The library's commands against a real engine on the null driver, with a
// temporary settings folder, library folder and trash folder.
#include "engine/library/library_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/commands/command.h"
#include "engine/commands/transaction.h"
#include "engine/core/paths.h"
#include "engine/library/library_state.h"
#include "engine/library/project_folder.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "library_fixture.h"

namespace vornell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

bool holds_project_file(const fs::path& folder) { return fs::is_regular_file(folder / "project.json"); }

using test::Library;

TEST_F(Library, LibrarySetRefusalsLeaveSettingsUntouched) {
  json view = ok("library_get");
  EXPECT_EQ(view["new_projects_go_to"], lib_.string());
  EXPECT_EQ(view["autosave_minutes"], 3.0);
  EXPECT_EQ(view["autosave_keep"], 10);
  EXPECT_EQ(view["folders"][0]["exists"], true);

  ASSERT_TRUE(save_settings_section(settings_, "updates", json{{"channel", "beta"}}).ok());
  std::string before = settings_text();
  struct Case { json args; const char* sentence; };
  const Case cases[] = {
      {{{"folders", json::array()}}, "at least one library folder is needed"},
      {{{"autosave_minutes", 0.1}}, "autosave_minutes must be 0.5–60"},
      {{{"autosave_minutes", 61}}, "autosave_minutes must be 0.5–60"},
      {{{"autosave_keep", 0}}, "autosave_keep must be 1–200"},
      {{{"autosave_keep", 201}}, "autosave_keep must be 1–200"},
      {{{"autosave", true}, {"autosave_keep", 500}}, "autosave_keep must be 1–200"},
      {{{"remove", lib_.string()}}, "at least one library folder is needed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("library_set", c.args), c.sentence) << c.args.dump();
    EXPECT_EQ(settings_text(), before);
  }
  std::ofstream(root_ / "file") << "x";
  EXPECT_EQ(error("library_set", {{"add", (root_ / "file").string()}}).rfind("cannot use " + (root_ / "file").string() + ": ", 0), 0u);

  json changed = ok("library_set", {{"autosave_keep", 5}, {"add", (root_ / "More").string()}});
  EXPECT_EQ(changed["autosave_keep"], 5);
  EXPECT_EQ(changed["folders"].size(), 2u);
  Settings s = load_settings_from(settings_);
  EXPECT_EQ(s.kept.at("updates")["channel"], "beta");
}

TEST_F(Library, NewProjectFromTemplateAndTakenName) {
  json r = ok("project_new", {{"name", "Demo"}, {"template", "band"}, {"save", true}, {"bpm", 96}});
  fs::path folder = lib_ / "Demo";
  EXPECT_EQ(r["path"], folder.string());
  EXPECT_TRUE(fs::is_regular_file(folder / "project.json"));
  EXPECT_TRUE(fs::is_regular_file(folder / ".vornell" / "thumbnail.json"));
  for (auto& e : fs::directory_iterator(folder)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
  }
  auto loaded = load_project_folder(folder);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->project.tracks.size(), 7u);
  EXPECT_EQ(loaded->project.tracks[6].name, "Lead Vocal");
  EXPECT_EQ(loaded->project.bpm, 96);

  std::string taken = error("project_new", {{"name", "Demo"}, {"save", true}});
  EXPECT_NE(taken.find("already exists"), std::string::npos) << taken;
  for (const char* bad : {"../evil", "a/b", "..", ".hidden"}) {
    EXPECT_FALSE(run("project_new", {{"name", bad}, {"save", true}}).ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(root_ / "evil"));
  json lib = ok("library_get");
  EXPECT_EQ(lib["recent"][0]["path"], folder.string());
}

TEST_F(Library, UnsavedFlagFollowsEditsAndSaves) {
  ok("project_new", {{"name", "Song"}, {"save", true}});
  EXPECT_FALSE(ok("project_status")["unsaved"].get<bool>());
  ok("project_set", {{"bpm", 101}});
  EXPECT_TRUE(ok("project_status")["unsaved"].get<bool>());
  json saved = ok("project_save");
  EXPECT_EQ(saved["path"], (lib_ / "Song").string());
  EXPECT_FALSE(ok("project_status")["unsaved"].get<bool>());
  auto back = load_project_folder(lib_ / "Song");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->project.bpm, 101);
}

TEST_F(Library, ForcedAutosavesArePrunedAndProjectFileUntouched) {
  ok("project_new", {{"name", "Auto"}, {"save", true}});
  ok("library_set", {{"autosave_keep", 10}});
  std::string saved = *read_file(lib_ / "Auto" / "project.json");
  for (int i = 0; i < 12; ++i) {
    json r = ok("project_autosave", {{"force", true}});
    EXPECT_TRUE(fs::exists(r["file"].get<std::string>()));
  }
  EXPECT_EQ(list_autosaves(lib_ / "Auto").size(), 10u);
  EXPECT_EQ(*read_file(lib_ / "Auto" / "project.json"), saved);
  json again = ok("project_autosave");
  EXPECT_EQ(again["written"], false);
}

// settings.json edited by hand: a keep count of 0 still keeps the autosave
// just written, and an absurd interval does not break the timer.
TEST_F(Library, HandEditedAutosaveSettingsAreHeldToTheirRanges) {
  ok("project_new", {{"name", "Hand"}, {"save", true}});
  engine_.reset();
  std::string text = settings_text();
  for (auto [key, value] : {std::pair{"\"autosave_keep\": 10", "\"autosave_keep\": 0"},
                            std::pair{"\"autosave_minutes\": 3.0", "\"autosave_minutes\": 1e300"}}) {
    auto at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, std::string(key).size(), value);
  }
  ASSERT_TRUE(write_file_atomic(settings_ / "settings.json", text).ok());
  engine_ = Engine::start(false);
  ok("project_load", {{"path", (lib_ / "Hand").string()}});
  json view = ok("library_get");
  EXPECT_EQ(view["autosave_keep"], 1);
  EXPECT_EQ(view["autosave_minutes"], 60.0);
  ok("project_set", {{"bpm", 91}});
  json a = ok("project_autosave");
  ASSERT_EQ(a["written"], true);
  EXPECT_TRUE(fs::exists(a["file"].get<std::string>()));
  EXPECT_EQ(list_autosaves(lib_ / "Hand").size(), 1u);
  autosave_tick(*engine_);
  EXPECT_EQ(list_autosaves(lib_ / "Hand").size(), 1u);
}

TEST_F(Library, RestoreIsOneUndoStepAndLeavesTheProjectUnsaved) {
  ok("project_new", {{"name", "R"}, {"save", true}});
  ok("project_set", {{"bpm", 90}});
  json a = ok("project_autosave");
  ok("project_set", {{"bpm", 140}});
  ok("project_save");
  json r = ok("project_restore", {{"backup", a["file"]}});
  EXPECT_EQ(r["missing_audio"].size(), 0u);
  Project p = snapshot_project(*engine_);
  EXPECT_EQ(p.bpm, 90);
  EXPECT_EQ(*p.path, (lib_ / "R").string());
  EXPECT_TRUE(ok("project_status")["unsaved"].get<bool>());
  ok("undo");
  EXPECT_EQ(snapshot_project(*engine_).bpm, 140);
}

TEST_F(Library, RestoreKeepsTheEngineRateAndAnEqualProjectIsNoStep) {
  ok("project_new", {{"name", "Rate"}, {"save", true}});
  json a = ok("project_autosave");
  const std::size_t steps = engine_->undo_depth.load();
  ok("project_restore", {{"backup", a["file"]}});
  EXPECT_EQ(engine_->undo_depth.load(), steps);  // the same project: no step
  // A backup written at 44100 Hz comes back at the engine's rate.
  std::ifstream in(a["file"].get<std::string>());
  json doc = json::parse(in);
  in.close();
  doc["sample_rate"] = 44100;
  std::ofstream(a["file"].get<std::string>()) << doc.dump();
  ok("project_restore", {{"backup", a["file"]}});
  EXPECT_EQ(snapshot_project(*engine_).sample_rate, 48000);
}

TEST_F(Library, RecoveryOfferFromAGoneProcess) {
  ok("project_new", {{"name", "Crash"}, {"save", true}});
  ok("project_set", {{"bpm", 77}});
  usleep(20000);
  json a = ok("project_autosave");
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(write_session_file(settings_, SessionFile{static_cast<uint64_t>(child), (lib_ / "Crash").string(),
                                                         "Crash", a["file"].get<std::string>()})
                  .ok());
  auto offer = check_recovery(settings_);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ((*offer)["autosave"], a["file"]);
}

TEST_F(Library, CrashRecoveryRoundTrip) {
  ok("project_new", {{"name", "Lost"}, {"save", true}});
  ok("project_set", {{"bpm", 133}});
  usleep(20000);
  json a = ok("project_autosave");
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(write_session_file(settings_, SessionFile{static_cast<uint64_t>(child), (lib_ / "Lost").string(),
                                                         "Lost", a["file"].get<std::string>()})
                  .ok());
  // A fresh start opens the saved project and finds the offer.
  engine_.reset();
  engine_ = Engine::start(false);
  ok("project_load", {{"path", (lib_ / "Lost").string()}});
  EXPECT_EQ(snapshot_project(*engine_).bpm, 120);
  auto offer = load_recovery_offer(*engine_);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(ok("project_status")["recovery"]["autosave"], a["file"]);
  json r = ok("project_restore");
  EXPECT_EQ(r["restored"], a["file"]);
  EXPECT_EQ(snapshot_project(*engine_).bpm, 133);
  EXPECT_TRUE(ok("project_status")["unsaved"].get<bool>());
  EXPECT_TRUE(ok("project_status")["recovery"].is_null());
  ok("undo");
  EXPECT_EQ(snapshot_project(*engine_).bpm, 120);
}

int thread_count() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc/self/task")) (void)e, ++n;
  return n;
}

// Threads that are ending may linger in /proc for a moment on a busy machine.
int settled_thread_count(int at_most) {
  int n = thread_count();
  for (int i = 0; i < 200 && n > at_most; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = thread_count();
  }
  return n;
}

TEST_F(Library, AutosaveTimerEndsWithItsEngine) {
  engine_.reset();
  int before = settled_thread_count(1);
  for (int i = 0; i < 5; ++i) {
    auto engine = Engine::start(false);
    spawn_autosave(engine);
    spawn_autosave(engine);  // once only
  }
  EXPECT_LE(settled_thread_count(before), before);
  engine_ = Engine::start(false);
}

TEST_F(Library, MovedProjectReopensAndMissingAudioIsListed) {
  ok("project_new", {{"name", "Move"}, {"save", true}});
  fs::path wav = lib_ / "Move" / "audio" / "a_ast_aaaaaa.wav";
  std::ofstream(wav) << "RIFF";
  Project p = snapshot_project(*engine_);
  Asset asset{"ast_aaaaaa", "a", wav.string(), 1, 48000, 10, 10.0 / 48000};
  p.assets[asset.id] = asset;
  ASSERT_TRUE(save_project_folder(p, lib_ / "Move").ok());
  fs::path moved = root_ / "Elsewhere" / "Move";
  fs::create_directories(moved.parent_path());
  fs::rename(lib_ / "Move", moved);
  json r = ok("project_load", {{"path", moved.string()}});
  EXPECT_EQ(r["missing_audio"].size(), 0u);
  fs::remove(moved / "audio" / "a_ast_aaaaaa.wav");
  json r2 = ok("project_load", {{"path", (moved / "project.json").string()}});
  EXPECT_EQ(r2["missing_audio"].size(), 1u);
}

TEST_F(Library, RenameDuplicateTrashActOnProjectsOnly) {
  ok("project_new", {{"name", "One"}, {"save", true}});
  ok("project_new", {{"name", "Two"}, {"save", true}});
  EXPECT_NE(error("project_rename", {{"path", lib_.string()}, {"name", "X"}}).find("library folder"), std::string::npos);
  json ren = ok("project_rename", {{"path", (lib_ / "One").string()}, {"name", "Uno"}});
  EXPECT_EQ(ren["path"], (lib_ / "Uno").string());
  EXPECT_FALSE(fs::exists(lib_ / "One"));
  EXPECT_TRUE(holds_project_file(lib_ / "Uno"));
  EXPECT_NE(error("project_rename", {{"path", (lib_ / "Uno").string()}, {"name", "Two"}}).find("already exists"),
            std::string::npos);
  ok("project_duplicate", {{"path", (lib_ / "Uno").string()}, {"name", "Uno copy"}});
  EXPECT_TRUE(holds_project_file(lib_ / "Uno copy"));
  // The open project cannot be trashed; without confirm nothing moves.
  EXPECT_FALSE(run("project_trash", {{"path", (lib_ / "Two").string()}, {"confirm", true}}).ok());
  json dry = ok("project_trash", {{"path", (lib_ / "Uno").string()}});
  EXPECT_EQ(dry["would_trash"], (lib_ / "Uno").string());
  EXPECT_TRUE(holds_project_file(lib_ / "Uno"));
  ok("project_trash", {{"path", (lib_ / "Uno").string()}, {"confirm", true}});
  EXPECT_FALSE(fs::exists(lib_ / "Uno"));
  EXPECT_TRUE(holds_project_file(root_ / "Trash" / "Uno"));
}

TEST_F(Library, CleanupKeepsAudioThatHistoryOrAnotherProjectUses) {
  ok("project_new", {{"name", "Other"}, {"save", true}});
  ok("project_new", {{"name", "Main"}, {"save", true}});
  fs::path audio = lib_ / "Main" / "audio";
  for (const char* f : {"unused.wav", "undo.wav", "shared.wav", "current.wav"}) std::ofstream(audio / f) << "RIFF";
  std::ofstream(audio / "notes.txt") << "not audio";
  // Another library project points at shared.wav.
  auto other = load_project_folder(lib_ / "Other");
  ASSERT_TRUE(other.ok());
  Project o = other->project;
  o.assets["ast_shared"] = Asset{"ast_shared", "s", (audio / "shared.wav").string(), 1, 48000, 1, 1.0 / 48000};
  ASSERT_TRUE(save_project_folder(o, lib_ / "Other").ok());
  // undo.wav is used only by an older state in the undo history.
  auto add_asset = [&](const char* id, const char* file) {
    return edit_project(*engine_, json::object(), [&](Project& p, const json&) -> CommandResult {
      p.assets[id] = Asset{id, file, (audio / file).string(), 1, 48000, 1, 1.0 / 48000};
      return json::object();
    });
  };
  ASSERT_TRUE(add_asset("ast_undo", "undo.wav").ok());
  ASSERT_TRUE(edit_project(*engine_, json::object(), [](Project& p, const json&) -> CommandResult {
                p.assets.erase("ast_undo");
                return json::object();
              }).ok());
  ASSERT_TRUE(add_asset("ast_cur", "current.wav").ok());

  json dry = ok("project_cleanup");
  ASSERT_EQ(dry["count"], 1);
  EXPECT_EQ(dry["would_trash"][0], (audio / "unused.wav").string());
  EXPECT_TRUE(fs::exists(audio / "unused.wav"));
  ok("project_cleanup", {{"confirm", true}});
  EXPECT_FALSE(fs::exists(audio / "unused.wav"));
  for (const char* f : {"undo.wav", "shared.wav", "current.wav", "notes.txt"}) EXPECT_TRUE(fs::exists(audio / f)) << f;
  EXPECT_TRUE(fs::exists(root_ / "Trash" / "unused.wav"));
}

TEST_F(Library, ListsAndTemplates) {
  ok("project_new", {{"name", "alpha"}, {"save", true}});
  ok("project_new", {{"name", "Beta"}, {"template", "beat"}, {"save", true}});
  json list = ok("projects_list", {{"sort", "name"}, {"thumbnails", true}});
  ASSERT_EQ(list["projects"].size(), 2u);
  EXPECT_EQ(list["projects"][0]["name"], "alpha");
  EXPECT_EQ(list["projects"][1]["tracks"], 3);
  EXPECT_EQ(list["projects"][1]["open"], true);
  EXPECT_TRUE(list["projects"][1]["thumbnail"].is_object());
  ok("template_save", {{"name", "Mine"}});
  json templates = ok("templates_list");
  ASSERT_EQ(templates["templates"].size(), 5u);
  EXPECT_EQ(templates["templates"][4]["name"], "Mine");
  EXPECT_EQ(templates["templates"][4]["tracks"].size(), 3u);
  json made = ok("project_new", {{"name", "From mine"}, {"template", "Mine"}, {"save", true}});
  EXPECT_EQ(made["tracks"], 3);
  json files = ok("project_files");
  EXPECT_EQ(files["groups"].size(), 6u);
  EXPECT_EQ(files["groups"][0]["id"], "project");
}

TEST_F(Library, NameOrderIgnoresCaseAndPutsPrefixesFirst) {
  for (const char* name : {"Gamma", "alpha 2", "beta", "Alpha"}) ok("project_new", {{"name", name}, {"save", true}});
  const json list = ok("projects_list", {{"sort", "name"}});
  std::vector<std::string> names;
  for (const json& p : list["projects"]) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha 2", "beta", "Gamma"}));
}

}  // namespace
}  // namespace vornell
