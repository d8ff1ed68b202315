// The project files panel's texts and its refresh rule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/files_panel.h"

namespace vornell {
namespace {

using nlohmann::json;

TEST(FilesPanel, ExternalFilesInUseAreCounted) {
  EXPECT_EQ(external_files_text(json::array()), "None");
  EXPECT_EQ(external_files_text(json::array({{{"used", false}}})), "None");
  EXPECT_EQ(external_files_text(json::array({{{"used", true}}, {{"used", false}}})), "1 file");
  EXPECT_EQ(external_files_text(json::array({{{"used", true}}, {{"used", true}}})), "2 files");
  EXPECT_EQ(external_files_text(json::array({{{"used", "yes"}}, 3})), "None");
  EXPECT_EQ(external_files_text(json(nullptr)), "None");
}

TEST(FilesPanel, FooterTexts) {
  const std::string dot = "  \xc2\xb7  ";
  EXPECT_EQ(files_footer_text(false, {{"on", true}, {"minutes", 0.5}, {"last_label", "Today 10:00"}}),
            "Saved" + dot + "Autosaved Today 10:00" + dot + "every 30 s");
  EXPECT_EQ(files_footer_text(true, {{"minutes", 5}, {"last_label", "now"}}),
            "Edited" + dot + "Autosaved now" + dot + "every 5 min");
  EXPECT_EQ(files_footer_text(false, {{"on", false}}), "Saved" + dot + "Autosave is off");
  // A missing autosave object: on, every 3 minutes, no last label.
  EXPECT_EQ(files_footer_text(false, json()), "Saved" + dot + "Autosave every 3 min while there are changes");
}

TEST(FilesPanel, TheFolderIsAskedAgainAtMostEvery0Point8Seconds) {
  struct Case {
    const char* what;
    FilesQuery q;
    bool due;
  } cases[] = {
      {"no result yet", {false, false, false, 1, 1, 5.0, 5.0}, true},
      {"in flight", {false, false, true, 1, 1, 5.0, 5.0}, false},
      {"fresh", {true, false, false, 3, 3, 50.0, 5.0}, false},
      {"stale", {true, true, false, 3, 3, 5.1, 5.0}, true},
      {"new snapshot soon after", {true, false, false, 4, 3, 5.5, 5.0}, false},
      {"new snapshot later", {true, false, false, 4, 3, 5.9, 5.0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(files_query_due(c.q), c.due) << c.what;
}

TEST(FilesPanel, PathsInsideHomeStartWithATilde) {
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", "/home/sam/", 1);
  EXPECT_EQ(home_relative("/home/sam/Music/Vornell/Song"), "~/Music/Vornell/Song");
  EXPECT_EQ(home_relative("/home/samuel/x"), "/home/samuel/x");
  EXPECT_EQ(home_relative("/tmp/x"), "/tmp/x");
  if (old) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
}  // namespace vornell
