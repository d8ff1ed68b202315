// The project flow: its plain rules, and the App on a real engine in a
// headless toolkit context with a scripted folder chooser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/app_actions.h"
#include "engine/library/library_state.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(ProjectFlowTexts, TitleNoticeAndBackLabel) {
  EXPECT_EQ(window_title_text("Song", false), "Song — Vornell");
  EXPECT_EQ(window_title_text("Song", true), "Song — Edited — Vornell");
  struct Case {
    json result;
    std::string text;
    bool error;
  } cases[] = {
      {json{{"missing_audio", {"a.wav", "b.wav"}}}, "Opened X — 2 audio files could not be found", true},
      {json{{"missing_audio", {"a.wav"}}}, "Opened X — 1 audio file could not be found", true},
      {json{{"missing_audio", json::array()}}, "Opened X", false},
      {json{{"missing_audio", "a.wav"}}, "Opened X", false},
      {json::array(), "Opened X", false},
  };
  for (const Case& c : cases) {
    auto [text, error] = project_reply_notice("Opened X", c.result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(back_label(std::string(30, 'a')), "Back to " + std::string(30, 'a'));
  EXPECT_EQ(back_label(std::string(42, 'b')), "Back to " + std::string(29, 'b') + "…");
  // Characters, not bytes, are counted.
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "é";
  std::string cut;
  for (int i = 0; i < 29; ++i) cut += "é";
  EXPECT_EQ(back_label(accented), "Back to " + cut + "…");
  EXPECT_EQ(folder_last_name("/music/Vornell/Song"), "Song");
  EXPECT_EQ(folder_last_name("/music/Vornell/Song/"), "Song");
  EXPECT_EQ(folder_last_name("/"), "");
}

TEST(ProjectFlowTexts, TemplatesReadTheirTextsAndSkipOddTracks) {
  auto t = read_templates(json{{"templates", {{{"name", "band"}, {"title", "Band"}, {"tracks", {"Drums", 3, "Bass"}}},
                                              {{"name", 7}}}}});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].title, "Band");
  EXPECT_EQ(t[0].tracks, (std::vector<std::string>{"Drums", "Bass"}));
  EXPECT_EQ(t[1].name, "");
  EXPECT_TRUE(read_templates(json{{"templates", "band"}}).empty());
}

bool always(const std::string&) { return true; }
bool never(const std::string&) { return false; }

TEST(StartupProject, TheSourcesCompeteInOrder) {
  Settings reopen = Settings::defaults();
  reopen.reopen_last = true;
  reopen.recent.push_back(Recent{"/p/Song", "Song", 1});
  Settings reopen_empty = reopen;
  reopen_empty.recent.clear();
  Settings plain = reopen;
  plain.reopen_last = false;
  const std::optional<json> offer = json{{"autosave", "/x"}};
  struct Case {
    const char* what;
    bool demo, capture, folder;
    std::optional<json> offer;
    Settings settings;
    bool (*exists)(const std::string&);
    bool recovery, page, reopens;
  } cases[] = {
      {"folder and offer", false, false, true, offer, reopen, always, true, false, false},
      {"offer, reopen_last", false, false, false, offer, reopen, always, true, true, false},
      {"reopen_last", false, false, false, std::nullopt, reopen, always, false, false, true},
      {"reopen_last, recent empty", false, false, false, std::nullopt, reopen_empty, always, false, true, false},
      {"reopen_last, project.json gone", false, false, false, std::nullopt, reopen, never, false, true, false},
      {"reopen_last off", false, false, false, std::nullopt, plain, always, false, true, false},
      {"folder alone", false, false, true, std::nullopt, reopen, always, false, false, false},
      {"demo", true, false, false, offer, reopen, always, false, false, false},
      {"capture", false, true, false, offer, reopen, always, false, false, false},
  };
  for (const Case& c : cases) {
    StartupProjectPlan plan = plan_startup_project(c.demo, c.capture, c.folder, c.offer, c.settings, c.exists);
    EXPECT_EQ(plan.recovery_dialog, c.recovery) << c.what;
    EXPECT_EQ(plan.projects_page, c.page) << c.what;
    EXPECT_EQ(plan.reopen.has_value(), c.reopens) << c.what;
    if (plan.reopen) {
      EXPECT_EQ(plan.reopen->path, "/p/Song");
    }
  }
}

class Flow : public testing_support::AppFixture {
 protected:
  Flow() { start_in_setup_ = false; }
  void create(LaunchOptions options = {}) {
    start(std::move(options), true);
    auto chooser = std::make_unique<ScriptedFileChooser>();
    chooser_ = chooser.get();
    app_->file_chooser = std::move(chooser);
  }
  ScriptedFileChooser* chooser_ = nullptr;
};

TEST_F(Flow, OpenOtherStartsInTheLibraryFolderAndACancelChangesNothing) {
  create();
  settle();
  ASSERT_TRUE(app_->ui.projects_menu_open);
  app_->create_new_project(ProjectFlowRequest::open_other());
  ASSERT_EQ(chooser_->asked.size(), 1u);
  EXPECT_EQ(chooser_->asked[0].title, "Open an Vornell project folder");
  EXPECT_EQ(chooser_->asked[0].start, app_->library_info.value("new_projects_go_to", std::string()));
  EXPECT_TRUE(chooser_->asked[0].start.has_value());
  EXPECT_EQ(app_->link->pending_count(), 0u);
  EXPECT_TRUE(app_->ui.projects_menu_open);
}

TEST_F(Flow, AFailedOpenShowsTheErrorTwiceAndKeepsThePage) {
  create();
  settle();
  chooser_->answers.push_back((dir_ / "not-a-project").string());
  app_->create_new_project(ProjectFlowRequest::open_other());
  settle();
  ASSERT_TRUE(app_->notice);
  EXPECT_TRUE(app_->notice->is_error);
  EXPECT_EQ(app_->project_dialog.kind, ProjectDialog::Kind::message);
  EXPECT_EQ(app_->project_dialog.title, "That didn't work");
  EXPECT_EQ(app_->project_dialog.text, app_->notice->text);
  EXPECT_TRUE(app_->ui.projects_menu_open);
}

TEST_F(Flow, NewSaveCloseAndOpenAgainGoThroughTheFlow) {
  create();
  settle();
  app_->create_new_project(ProjectFlowRequest::run("project_new", {{"name", "Tune"}, {"save", true}}, "Created Tune"));
  settle();
  EXPECT_FALSE(app_->ui.projects_menu_open);
  EXPECT_EQ(app_->notice->text, "Created Tune");
  EXPECT_EQ(g_.gui->title(), "Tune — Vornell");
  const std::string folder = *app_->snapshot()->path;

  (void)execute_command(*engine_, "track_add", {{"kind", "audio"}});
  settle();
  EXPECT_TRUE(app_->edited);
  EXPECT_EQ(g_.gui->title(), "Tune — Edited — Vornell");

  // Closing with unsaved changes asks first; the request waits as the follow-up.
  app_->save_check(ProjectFlowRequest::close_project());
  ASSERT_EQ(app_->project_dialog.kind, ProjectDialog::Kind::unsaved);
  ASSERT_TRUE(app_->project_dialog.follow_up);
  EXPECT_EQ(app_->project_dialog.follow_up->kind, ProjectFlowRequest::Kind::close_project);
  app_->project_dialog = ProjectDialog{};
  app_->save_project(ProjectFlowRequest::close_project());
  settle();
  EXPECT_EQ(app_->snapshot()->name, "Untitled");
  EXPECT_EQ(app_->notice->text, "Project closed");
  // The page shows from the close until the empty project's reply.
  app_->create_new_project(ProjectFlowRequest::close_project());
  EXPECT_TRUE(app_->ui.projects_menu_open);
  settle();
  EXPECT_FALSE(app_->ui.projects_menu_open);
  app_->ui.projects_menu_open = true;
  app_->projects_list_stale = true;
  settle();
  // The saved project is in the list the page shows, and opens from it.
  ASSERT_TRUE(app_->projects_list);
  ASSERT_EQ(app_->projects_list->size(), 1u);
  EXPECT_EQ((*app_->projects_list)[0].value("name", ""), "Tune");
  chooser_->answers.push_back(folder);
  app_->save_check(ProjectFlowRequest::open_other());
  settle();
  EXPECT_EQ(app_->snapshot()->name, "Tune");
  EXPECT_EQ(app_->snapshot()->tracks.size(), 1u);
  EXPECT_EQ(app_->notice->text, "Opened Tune");
  EXPECT_FALSE(app_->ui.projects_menu_open);
}

TEST_F(Flow, QuittingCleanlyRemovesTheSessionFileAndAskingKeepsTheWindow) {
  create();
  settle();
  (void)execute_command(*engine_, "track_add", {{"kind", "audio"}});
  ASSERT_TRUE(execute_command(*engine_, "project_autosave", {{"force", true}}).ok());
  ASSERT_TRUE(fs::exists(settings_ / "session.json"));
  g_.gui->note_close_pressed();
  settle();
  EXPECT_FALSE(g_.gui->close_requested());
  EXPECT_EQ(app_->project_dialog.kind, ProjectDialog::Kind::unsaved);
  // Don't Save: the follow-up quits without asking again.
  app_->create_new_project(*app_->project_dialog.follow_up);
  EXPECT_TRUE(app_->closing);
  EXPECT_TRUE(g_.gui->close_requested());
  EXPECT_FALSE(fs::exists(settings_ / "session.json"));
}

TEST_F(Flow, AnUnreadableAutosaveSaysSoAndOffersTheSavedProject) {
  json offer{{"autosave", (dir_ / "gone.json").string()}, {"project", "/music/Song"}, {"name", "Song"}};
  EXPECT_FALSE(recovery_autosave_readable(offer));
  std::string text = recovery_text(offer, false);
  EXPECT_NE(text.find("cannot be read"), std::string::npos) << text;
  EXPECT_NE(text.find("as it was last saved"), std::string::npos) << text;
  fs::create_directories(dir_);
  std::ofstream(dir_ / "bad.json") << "{ not json";
  offer["autosave"] = (dir_ / "bad.json").string();
  EXPECT_FALSE(recovery_autosave_readable(offer));
  // A session left by a dead process with an unreadable autosave.
  fs::create_directories(settings_);
  std::ofstream(settings_ / "session.json")
      << json{{"pid", 999999999}, {"name", "Song"}, {"autosave", (dir_ / "bad.json").string()}}.dump();
  (void)load_recovery_offer(*engine_);
  create();
  EXPECT_EQ(app_->project_dialog.kind, ProjectDialog::Kind::recovery);
  EXPECT_FALSE(app_->project_dialog.autosave_readable);
  EXPECT_NE(app_->project_dialog.text.find("cannot be read"), std::string::npos);
  EXPECT_TRUE(app_->ui.projects_menu_open);
  settle();  // the dialog draws without a Restore button
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST_F(Flow, PageActionsOpenTheOpenProjectLocateAndForget) {
  create();
  settle();
  app_->create_new_project(ProjectFlowRequest::run("project_new", {{"name", "Here"}, {"save", true}}, "Created Here"));
  settle();
  const std::string here = *app_->snapshot()->path;
  // Clicking the open project only closes the page.
  app_->ui.projects_menu_open = true;
  app_->run_projects_page_action({ProjectsPageAction::Kind::open, here, {}});
  EXPECT_FALSE(app_->ui.projects_menu_open);
  EXPECT_EQ(app_->link->pending_count(), 0u);

  // The project moves away: the list marks it missing; a wrong folder is refused.
  const fs::path moved = dir_ / "moved" / "Here";
  fs::create_directories(moved.parent_path());
  app_->create_new_project(ProjectFlowRequest::run("project_new", json::object(), "Project closed"));
  settle();
  fs::rename(here, moved);
  chooser_->answers.push_back((dir_ / "moved").string());
  app_->run_projects_page_action({ProjectsPageAction::Kind::locate, here, {}});
  EXPECT_EQ(chooser_->asked.back().title, "Where is this project now?");
  EXPECT_EQ(app_->project_dialog.kind, ProjectDialog::Kind::message);
  EXPECT_EQ(app_->project_dialog.title, "That folder is not the project");
  app_->project_dialog = ProjectDialog{};
  chooser_->answers.push_back(moved.string());
  app_->run_projects_page_action({ProjectsPageAction::Kind::locate, here, {}});
  EXPECT_EQ(app_->project_dialog.kind, ProjectDialog::Kind::none);
  EXPECT_EQ(app_->notice->text, "Project located");
  // A cancelled chooser changes nothing.
  app_->run_projects_page_action({ProjectsPageAction::Kind::locate, here, {}});
  EXPECT_EQ(app_->notice->text, "Project located");

  app_->run_projects_page_action({ProjectsPageAction::Kind::forget, moved.string(), {}});
  app_->ui.projects_menu_open = true;
  settle();
  ASSERT_TRUE(app_->projects_list);
  for (const json& p : *app_->projects_list) EXPECT_NE(p.value("path", ""), moved.string());
}

TEST_F(Flow, ThePageListsAfreshHoweverItIsOpened) {
  create();
  settle();
  ASSERT_TRUE(app_->ui.projects_menu_open);
  app_->create_new_project(ProjectFlowRequest::run("project_new", {{"name", "Song"}, {"save", true}}, "Created Song"));
  settle();
  ASSERT_FALSE(app_->ui.projects_menu_open);
  std::vector<std::string> sent;
  app_->command_tap = [&](const std::string& name, const json&) { sent.push_back(name); };
  // The transport bar's button and the Projects action set the same flag.
  for (bool by_action : {false, true}) {
    sent.clear();
    if (by_action) ASSERT_TRUE(run_app_action(*app_, "projects"));
    else app_->ui.projects_menu_open = true;
    settle();
    EXPECT_TRUE(app_->ui.projects_menu_open);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "projects_list"), sent.end()) << by_action;
    ASSERT_TRUE(app_->projects_list);
    ASSERT_EQ(app_->projects_list->size(), 1u);
    EXPECT_EQ((*app_->projects_list)[0].value("name", ""), "Song");
    app_->ui.projects_menu_open = false;
    settle();
  }
  app_->command_tap = nullptr;
}

}  // namespace
}  // namespace vornell
