#include "app/menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "app/actions.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using testing_support::HeadlessGui;

std::unique_ptr<NativeMenu> menu_without_dump() {
  unsetenv("VORNELL_MENU_DUMP");
  return build_menu_bar(nullptr);
}

const MenuEntry& top(const NativeMenu& m, const std::string& id) {
  for (const MenuEntry& e : m.bar) {
    if (e.id == id) return e;
  }
  throw std::runtime_error("no menu " + id);
}

std::vector<std::string> texts(const MenuEntry& menu) {
  std::vector<std::string> out;
  for (const MenuEntry& e : menu.children) out.push_back(e.kind == MenuEntry::Kind::separator ? "-" : e.text);
  return out;
}

TEST(Actions, CatalogueHas91RowsWithUniqueIdsAndFifteenProjectRows) {
  auto rows = app_actions();
  ASSERT_EQ(rows.size(), 91u);
  std::set<std::string_view> ids;
  size_t project_rows = 0;
  for (const AppAction& a : rows) {
    EXPECT_TRUE(ids.insert(a.id).second) << a.id;
    project_rows += !a.in_window;
  }
  EXPECT_EQ(project_rows, 15u);
  EXPECT_EQ(rows.front().id, "play");
  EXPECT_EQ(rows.back().id, "quit");
  EXPECT_EQ(shortcut_text(find_action("redo")->bindings[0]), "Ctrl+Shift+Z");
  EXPECT_EQ(shortcut_text(find_action("new_drums")->bindings[0]), "Ctrl+Alt+T");
  EXPECT_EQ(shortcut_keycaps(find_action("shortcuts")->bindings[0]), std::vector<std::string>{"?"});
  EXPECT_EQ(find_action("nothing"), nullptr);
}

TEST(Menu, AcceleratorsOnlyForCtrlShortcutsOnTheAcceptedKeys) {
  struct Case {
    const char* id;
    std::optional<Shortcut> want;
  } cases[] = {
      {"save_as", ctrl_shift(GLFW_KEY_S)},
      {"quit", ctrl(GLFW_KEY_Q)},
      {"undo", ctrl(GLFW_KEY_Z)},
      {"lower_fold", std::nullopt},    // Ctrl+0: 0 is not an accelerator key
      {"video_import", std::nullopt},  // Ctrl+Shift+I: I is not either
      {"video_viewer", std::nullopt},
      {"split_tool", std::nullopt},    // no Ctrl
      {"new_click", std::nullopt},     // no shortcut
      {"zoom_in", ctrl(GLFW_KEY_EQUAL)},
      {"taller", ctrl(GLFW_KEY_DOWN)},
      {"no_such", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(accelerator_for_action(c.id), c.want) << c.id;
}

TEST(Menu, BarHasTheSixMenusWithTheirEntries) {
  auto m = menu_without_dump();
  std::vector<std::string> tops;
  for (const MenuEntry& e : m->bar) tops.push_back(e.text);
  EXPECT_EQ(tops, (std::vector<std::string>{"File", "Edit", "View", "Track", "Transport", "Help"}));
  EXPECT_EQ(texts(top(*m, "edit")),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-",
                                      "Split at Playhead", "Cut Tool    T", "Crossfade    X", "Select All",
                                      "Quantize Notes    Q", "Duplicate", "Delete    Delete", "Mute Clip    Shift+M",
                                      "Nudge Clip Earlier    Alt+Left", "Nudge Clip Later    Alt+Right",
                                      "Snap to Grid    N"}));
  std::vector<std::string> view = texts(top(*m, "view"));
  EXPECT_EQ(view.back(), "Audio and MIDI Settings");
  EXPECT_EQ(view[view.size() - 2], "Video Viewer    Ctrl+Shift+V");
  EXPECT_EQ(texts(top(*m, "track")).front(), "New Audio Track");
  EXPECT_EQ(texts(top(*m, "transport")).back(), "Drop Hit Point    H");
  EXPECT_EQ(texts(top(*m, "file")).back(), "Exit");
  EXPECT_EQ(m->find("quit")->accelerator, ctrl(GLFW_KEY_Q));
  EXPECT_EQ(m->find("video_import")->accelerator, std::nullopt);
}

TEST(Menu, DumpStartsWithTheBarAndTheFileMenu) {
  auto m = menu_without_dump();
  set_path_items_enabled(*m, false);
  std::string dump = dump_menu_bar(*m);
  EXPECT_EQ(dump.rfind("menu bar:\n  File ▸\n    New Project…\n    Open…\n    Open Recent ▸\n    —\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("    Show Project in File Manager (disabled)\n"), std::string::npos);
  EXPECT_NE(dump.find("  Help ▸\n    Keyboard Shortcuts    ?\n"), std::string::npos);
  EXPECT_NE(dump.find("    About Vornell\n"), std::string::npos);
  set_path_items_enabled(*m, true);
  EXPECT_EQ(dump_menu_bar(*m).find("(disabled)"), std::string::npos);
}

TEST(Menu, RecentSubmenuShowsTwelveAndRebuildsOnlyOnChange) {
  auto m = menu_without_dump();
  std::vector<std::string> names;
  for (int i = 0; i < 15; ++i) names.push_back("Song " + std::to_string(i));
  update_recent_menu(*m, names);
  const MenuEntry& recent = *m->find("recent");
  ASSERT_EQ(recent.children.size(), 14u);
  EXPECT_EQ(recent.children[11].id, "recent:11");
  EXPECT_EQ(recent.children[11].text, "Song 11");
  EXPECT_EQ(recent.children[12].kind, MenuEntry::Kind::separator);
  EXPECT_EQ(recent.children[13].text, "Clear Menu");
  EXPECT_EQ(recent.children[13].id, "clear_recent");
  // The same names again leave the entries alone.
  m->find("recent")->children[0].text = "marked";
  update_recent_menu(*m, names);
  EXPECT_EQ(m->find("recent")->children[0].text, "marked");
  update_recent_menu(*m, {});
  ASSERT_EQ(m->find("recent")->children.size(), 1u);
  EXPECT_EQ(m->find("recent")->children[0].text, "No Recent Projects");
  EXPECT_FALSE(m->find("recent")->children[0].enabled);
}

TEST(Menu, ChosenIdsBecomeCommandsInOrder) {
  auto m = menu_without_dump();
  for (const char* id : {"quit", "assistant", "record_now", "recent:+3", "recent:", "recent:+", "recent:x",
                         "bogus", "recent:7", "undo"}) {
    m->activate(id);
  }
  using K = MenuCommand::Kind;
  std::vector<MenuCommand> want = {{K::Quit, 0, ""},     {K::Assistant, 0, ""}, {K::Action, 0, "record_now"},
                                   {K::Recent, 3, ""},   {K::Recent, 7, ""},    {K::Undo, 0, ""}};
  EXPECT_EQ(take_menu_actions(*m), want);
  EXPECT_TRUE(take_menu_actions(*m).empty());
}

TEST(Menu, AcceleratorsComeFromTheFramesKeysWithExactModifiers) {
  HeadlessGui g;
  auto m = menu_without_dump();
  auto frame = [&](auto&& keys) {
    keys();
    g.release_modifiers();
    g.begin();
    take_menu_accelerators(*m, g.gui->input());
    g.end();
    std::vector<std::string> ids = m->take_ids();
    return ids;
  };
  EXPECT_EQ(frame([&] { g.tap(GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }), std::vector<std::string>{"save_as"});
  EXPECT_EQ(frame([&] { g.tap(GLFW_KEY_S, GLFW_MOD_CONTROL); }), std::vector<std::string>{"save"});
  EXPECT_EQ(frame([&] { g.tap(GLFW_KEY_Q, GLFW_MOD_CONTROL); }), std::vector<std::string>{"quit"});
  EXPECT_EQ(frame([&] { g.tap(GLFW_KEY_Z, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }), std::vector<std::string>{"redo"});
  // Select All is in the menu twice; one press acts once.
  EXPECT_EQ(frame([&] { g.tap(GLFW_KEY_A, GLFW_MOD_CONTROL); }), std::vector<std::string>{"select_all"});
  // Keys without an accelerator pass through untouched.
  EXPECT_TRUE(frame([&] { g.tap(GLFW_KEY_Q); }).empty());
  EXPECT_TRUE(frame([&] { g.tap(GLFW_KEY_Q, GLFW_MOD_CONTROL | GLFW_MOD_ALT); }).empty());
}

}  // namespace
}  // namespace vornell
