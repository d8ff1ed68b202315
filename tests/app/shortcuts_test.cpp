// Which key press reaches which command in the frame's keyboard steps, on
// the App in a headless toolkit context fed through the input layer.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"

namespace vornell {
namespace {

using Dialog = ProjectDialog::Kind;

class FrameKeys : public testing_support::AppFixture {
 protected:
  FrameKeys() { start_in_setup_ = false; }
  // The names of the commands one press made the window send.
  std::vector<std::string> press(int key, int mods, unsigned int ch = 0) {
    std::vector<std::string> sent;
    app_->command_tap = [&](const std::string& name, const nlohmann::json&) { sent.push_back(name); };
    g_.tap(key, mods, ch);
    g_.release_modifiers();
    frame();
    app_->command_tap = nullptr;
    return sent;
  }
  static bool has(const std::vector<std::string>& sent, const std::string& name) {
    return std::find(sent.begin(), sent.end(), name) != sent.end();
  }
};

TEST_F(FrameKeys, EachPressReachesTheRightCommandOrStaysWithWhatIsOpen) {
  const int C = GLFW_MOD_CONTROL, S = GLFW_MOD_SHIFT;
  struct Case {
    const char* what;
    std::function<void(App&)> setup;
    int key, mods;
    unsigned int ch;
    std::vector<std::string> sent, not_sent;
    std::function<void(const App&)> check;
  };
  auto none = [](App&) {};
  auto nothing = [](const App&) {};
  auto page = [](App& a) { a.ui.projects_menu_open = true; };
  auto dialog = [](App& a) { a.project_dialog.kind = Dialog::message; };
  auto palette = [](App& a) { a.palette_open = true; };
  const std::vector<Case> cases = {
      {"Ctrl+Z is undo", none, GLFW_KEY_Z, C, 0, {"undo"}, {"redo"}, nothing},
      {"Ctrl+Shift+Z is redo, not undo", none, GLFW_KEY_Z, C | S, 0, {"redo"}, {"undo"}, nothing},
      {"Ctrl+N asks for the new project's name", none, GLFW_KEY_N, C, 0, {}, {},
       [](const App& a) { EXPECT_EQ(a.project_dialog.kind, Dialog::new_project); }},
      {"Ctrl+Shift+O opens the Projects page", none, GLFW_KEY_O, C | S, 0, {}, {},
       [](const App& a) { EXPECT_TRUE(a.ui.projects_menu_open); }},
      {"Projects page: the project keys work", page, GLFW_KEY_N, C, 0, {}, {},
       [](const App& a) { EXPECT_EQ(a.project_dialog.kind, Dialog::new_project); }},
      {"Projects page: Ctrl+Z stays with the page", page, GLFW_KEY_Z, C, 0, {}, {"undo"}, nothing},
      {"Projects page: Space plays nothing", page, GLFW_KEY_SPACE, 0, 0, {}, {"transport_play"}, nothing},
      {"a project dialog: Ctrl+Z stays with it", dialog, GLFW_KEY_Z, C, 0, {}, {"undo"}, nothing},
      {"palette: Space is typed, no action", palette, GLFW_KEY_SPACE, 0, ' ', {}, {"transport_play"},
       [](const App& a) { EXPECT_TRUE(a.palette_open); }},
      {"palette: Escape closes it", palette, GLFW_KEY_ESCAPE, 0, 0, {}, {},
       [](const App& a) { EXPECT_FALSE(a.palette_open); }},
      {"palette: Down moves the highlight", palette, GLFW_KEY_DOWN, 0, 0, {}, {},
       [](const App& a) { EXPECT_EQ(a.palette_index, 1u); }},
      {"palette: Ctrl+K closes it", palette, GLFW_KEY_K, C, 0, {}, {}, [](const App& a) { EXPECT_FALSE(a.palette_open); }},
      {"Ctrl+K opens the palette", none, GLFW_KEY_K, C, 0, {}, {}, [](const App& a) { EXPECT_TRUE(a.palette_open); }},
      {"? opens the shortcuts overlay", none, GLFW_KEY_SLASH, S, '?', {}, {},
       [](const App& a) { EXPECT_TRUE(a.keys_overlay); }},
      {"Escape closes the overlay", [](App& a) { a.keys_overlay = true; }, GLFW_KEY_ESCAPE, 0, 0, {}, {},
       [](const App& a) { EXPECT_FALSE(a.keys_overlay); }},
      {"picker: Space plays nothing", [](App& a) { a.acts.picker = PickerState{}; }, GLFW_KEY_SPACE, 0, ' ', {},
       {"transport_play"}, nothing},
      {"picker: Escape closes it", [](App& a) { a.acts.picker = PickerState{}; }, GLFW_KEY_ESCAPE, 0, 0, {}, {},
       [](const App& a) { EXPECT_FALSE(a.acts.picker); }},
      {"Space plays", none, GLFW_KEY_SPACE, 0, ' ', {"transport_play"}, {}, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    frame();
    settle();
    c.setup(*app_);
    std::vector<std::string> sent = press(c.key, c.mods, c.ch);
    for (const std::string& name : c.sent) EXPECT_TRUE(has(sent, name)) << name;
    for (const std::string& name : c.not_sent) EXPECT_FALSE(has(sent, name)) << name;
    c.check(*app_);
    settle();
  }
}

}  // namespace
}  // namespace vornell
