// Which key press reaches which command in the frame's keyboard step, on a
// headless toolkit context fed through the input layer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <functional>

#include "app/shortcuts.h"
#include "headless_gui.h"

namespace vornell {
namespace {

using testing_support::HeadlessGui;
using K = MenuCommand::Kind;

struct Surroundings {
  bool text_field = false;
  bool modal = false;
};

// Draws what the case needs around the keyboard step; a text field is
// focused two frames before the step so that the toolkit reports it.
class KeyStep {
 public:
  explicit KeyStep(Surroundings s) : s_(s) {
    for (int i = 0; i < 3; ++i) {
      g_.begin();
      draw(i == 0);
      g_.end();
    }
  }
  KeyboardResult run(KeyboardState& st, int key, int mods, unsigned int ch = 0) {
    g_.tap(key, mods, ch);
    g_.release_modifiers();
    g_.begin();
    KeyboardResult r = keyboard_step(g_.gui->input(), st);
    untaken_ = 0;
    for (const KeyPress& p : g_.gui->input().presses())
      if (!p.taken && p.key == key) ++untaken_;
    draw(false);
    g_.end();
    return r;
  }
  int untaken() const { return untaken_; }
  const std::string& field() const { return field_; }
  HeadlessGui g_;

 private:
  void draw(bool first) {
    ImGui::Begin("host");
    if (s_.text_field) {
      if (first) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##field", &field_);
    }
    ImGui::End();
    if (s_.modal) {
      if (!ImGui::IsPopupOpen("modal")) ImGui::OpenPopup("modal");
      if (ImGui::BeginPopupModal("modal")) ImGui::EndPopup();
    }
  }
  Surroundings s_;
  std::string field_;
  int untaken_ = 0;
};

TEST(KeyboardStep, EachPressReachesTheRightCommand) {
  struct Case {
    const char* what;
    Surroundings around;
    std::function<void(KeyboardState&)> setup;
    int key, mods;
    unsigned int ch;
    std::vector<K> menu;
    std::vector<std::string> actions;
    bool left_in_input;  // the press stays for the widgets
    std::function<void(const KeyboardState&)> check;
  };
  auto none = [](KeyboardState&) {};
  auto nothing = [](const KeyboardState&) {};
  const int C = GLFW_MOD_CONTROL, S = GLFW_MOD_SHIFT;
  std::vector<Case> cases = {
      {"Ctrl+Shift+S is Save As, not Save", {}, none, GLFW_KEY_S, C | S, 0, {K::SaveAs}, {}, false, nothing},
      {"Ctrl+Shift+Z is redo, not undo", {}, none, GLFW_KEY_Z, C | S, 0, {}, {"redo"}, false, nothing},
      {"Ctrl+Z is undo", {}, none, GLFW_KEY_Z, C, 0, {}, {"undo"}, false, nothing},
      {"Ctrl+S saves from a text field", {true, false}, none, GLFW_KEY_S, C, 0, {K::Save}, {}, false, nothing},
      {"Ctrl+Q is not this step's", {}, none, GLFW_KEY_Q, C, 0, {}, {}, true, nothing},
      {"a modal window takes no key", {false, true}, none, GLFW_KEY_S, C, 0, {}, {}, true, nothing},
      {"a modal window: no action either", {false, true}, none, GLFW_KEY_SPACE, 0, 0, {}, {}, true, nothing},
      {"Projects page: menu keys work", {}, [](KeyboardState& s) { s.projects_page_open = true; }, GLFW_KEY_N, C, 0,
       {K::New}, {}, false, nothing},
      {"Projects page: other keys stay for the page", {}, [](KeyboardState& s) { s.projects_page_open = true; },
       GLFW_KEY_SPACE, 0, 0, {}, {}, true, nothing},
      {"a project dialog: Ctrl+Z stays for it", {}, [](KeyboardState& s) { s.dialog_open = true; }, GLFW_KEY_Z, C, 0,
       {}, {}, true, nothing},
      {"a project dialog: Ctrl+O still opens", {}, [](KeyboardState& s) { s.dialog_open = true; }, GLFW_KEY_O, C, 0,
       {K::Open}, {}, false, nothing},
      {"Ctrl+Shift+O is the Projects page", {}, none, GLFW_KEY_O, C | S, 0, {K::Projects}, {}, false, nothing},
      {"palette: Up at the first entry stays", {}, [](KeyboardState& s) { s.palette_open = true; }, GLFW_KEY_UP, 0, 0,
       {}, {}, false,
       [](const KeyboardState& s) {
         EXPECT_EQ(s.palette_index, 0u);
         EXPECT_TRUE(s.palette_moved);
         EXPECT_TRUE(s.palette_open);
       }},
      {"palette: Down moves", {}, [](KeyboardState& s) { s.palette_open = true; }, GLFW_KEY_DOWN, 0, 0, {}, {}, false,
       [](const KeyboardState& s) { EXPECT_EQ(s.palette_index, 1u); }},
      {"palette: Enter submits", {}, [](KeyboardState& s) { s.palette_open = true; }, GLFW_KEY_ENTER, 0, 0, {}, {},
       false, [](const KeyboardState& s) { EXPECT_TRUE(s.palette_submit); }},
      {"palette: Escape closes", {}, [](KeyboardState& s) { s.palette_open = true; }, GLFW_KEY_ESCAPE, 0, 0, {}, {},
       false, [](const KeyboardState& s) { EXPECT_FALSE(s.palette_open); }},
      {"palette: Ctrl+K closes", {}, [](KeyboardState& s) { s.palette_open = true; }, GLFW_KEY_K, C, 0, {}, {}, false,
       [](const KeyboardState& s) { EXPECT_FALSE(s.palette_open); }},
      {"palette: Space is no action", {}, [](KeyboardState& s) { s.palette_open = true; }, GLFW_KEY_SPACE, 0, 0, {},
       {}, true, nothing},
      {"Ctrl+K opens the palette empty and closes the overlay", {},
       [](KeyboardState& s) {
         s.keys_overlay = true;
         s.palette_query = "old";
         s.palette_index = 4;
       },
       GLFW_KEY_K, C, 0, {}, {}, false,
       [](const KeyboardState& s) {
         EXPECT_TRUE(s.palette_open);
         EXPECT_EQ(s.palette_query, "");
         EXPECT_EQ(s.palette_index, 0u);
         EXPECT_TRUE(s.palette_focus);
         EXPECT_FALSE(s.keys_overlay);
       }},
      {"? opens the overlay", {}, none, GLFW_KEY_SLASH, S, '?', {}, {}, false,
       [](const KeyboardState& s) {
         EXPECT_TRUE(s.keys_overlay);
         EXPECT_TRUE(s.keys_overlay_peek);
       }},
      {"? again closes it", {}, [](KeyboardState& s) { s.keys_overlay = true; }, GLFW_KEY_SLASH, S, '?', {}, {}, false,
       [](const KeyboardState& s) { EXPECT_FALSE(s.keys_overlay); }},
      {"Escape closes the overlay", {}, [](KeyboardState& s) { s.keys_overlay = true; }, GLFW_KEY_ESCAPE, 0, 0, {}, {},
       false, [](const KeyboardState& s) { EXPECT_FALSE(s.keys_overlay); }},
      {"Escape without the overlay stays", {}, none, GLFW_KEY_ESCAPE, 0, 0, {}, {}, true, nothing},
      {"? in a text field is typed", {true, false}, none, GLFW_KEY_SLASH, S, '?', {}, {}, true,
       [](const KeyboardState& s) { EXPECT_FALSE(s.keys_overlay); }},
      {"M in a text field is typed", {true, false}, none, GLFW_KEY_M, 0, 'm', {}, {}, true, nothing},
      {"M mutes the track", {}, none, GLFW_KEY_M, 0, 'm', {}, {"mute_track"}, false, nothing},
      {"Shift+M mutes the clip", {}, none, GLFW_KEY_M, S, 'M', {}, {"mute_clip"}, false, nothing},
      {"Up selects the track above", {}, none, GLFW_KEY_UP, 0, 0, {}, {"track_up"}, false, nothing},
      {"Up over the sounds browser is the browser's", {}, [](KeyboardState& s) { s.pointer_over_sounds = true; },
       GLFW_KEY_UP, 0, 0, {}, {}, true, nothing},
      {"picker: no application key fires", {}, [](KeyboardState& s) { s.picker = PickerState{}; }, GLFW_KEY_SPACE, 0,
       0, {}, {}, true, nothing},
      {"picker: Down moves the highlight", {}, [](KeyboardState& s) { s.picker = PickerState{}; }, GLFW_KEY_DOWN, 0, 0,
       {}, {}, false,
       [](const KeyboardState& s) {
         ASSERT_TRUE(s.picker);
         EXPECT_EQ(s.picker->index, 1u);
         EXPECT_TRUE(s.picker->moved);
       }},
      {"picker: Up stays at the top", {}, [](KeyboardState& s) { s.picker = PickerState{}; }, GLFW_KEY_UP, 0, 0, {},
       {}, false, [](const KeyboardState& s) { EXPECT_EQ(s.picker->index, 0u); }},
      {"picker: Enter submits", {}, [](KeyboardState& s) { s.picker = PickerState{}; }, GLFW_KEY_ENTER, 0, 0, {}, {},
       false, [](const KeyboardState& s) { EXPECT_TRUE(s.picker->submit); }},
      {"picker: Escape closes it", {}, [](KeyboardState& s) { s.picker = PickerState{}; }, GLFW_KEY_ESCAPE, 0, 0, {},
       {}, false, [](const KeyboardState& s) { EXPECT_FALSE(s.picker); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyStep step(c.around);
    KeyboardState st;
    c.setup(st);
    KeyboardResult r = step.run(st, c.key, c.mods, c.ch);
    std::vector<K> kinds;
    for (const MenuCommand& m : r.menu_commands) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, c.menu);
    EXPECT_EQ(r.actions, c.actions);
    EXPECT_EQ(step.untaken() > 0, c.left_in_input);
    c.check(st);
    if (c.around.text_field && c.ch && c.left_in_input) {
      EXPECT_EQ(step.field(), std::string(1, static_cast<char>(c.ch)));
    }
  }
}

TEST(KeyboardStep, HoldingTheOverlayKeyPeeksAndATapKeepsItOpen) {
  struct Case {
    double hold;
    bool open_after;
  } cases[] = {{0.1, true}, {0.45, true}, {0.6, false}};
  for (const Case& c : cases) {
    HeadlessGui g;
    KeyboardState st;
    auto frame = [&](double t) {
      g.begin();
      st.frame_time = t;
      KeyboardResult r = keyboard_step(g.gui->input(), st);
      g.end();
      return r;
    };
    frame(0.1);
    g.press(GLFW_KEY_SLASH, GLFW_MOD_SHIFT);
    // Opened at 0.25 s, a time whose sums below stay exact enough that a
    // hold of 0.45 s counts as exactly 0.45.
    frame(0.25);
    ASSERT_TRUE(st.keys_overlay);
    if (c.hold > 0.2) {
      EXPECT_TRUE(frame(0.25 + c.hold / 2).wants_frame);  // still held: frames keep coming
    }
    g.gui->input().key_event(GLFW_KEY_SLASH, GLFW_RELEASE, GLFW_MOD_SHIFT);
    g.release_modifiers();
    frame(0.25 + c.hold);
    frame(0.25 + c.hold + 0.01);
    EXPECT_EQ(st.keys_overlay, c.open_after) << c.hold;
    EXPECT_FALSE(st.keys_overlay_peek);
  }
}

TEST(KeyboardStep, ShortcutListsPutMoreModifiersFirst) {
  const auto& menu = project_menu_shortcut_list();
  ASSERT_EQ(menu.size(), 10u);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(menu[i].first.ctrl && menu[i].first.shift);
  for (size_t i = 5; i < 10; ++i) EXPECT_TRUE(menu[i].first.ctrl && !menu[i].first.shift);
  const auto& app = app_shortcut_list();
  auto count = [](const Shortcut& s) { return int(s.ctrl) + int(s.shift) + int(s.alt); };
  for (size_t i = 1; i < app.size(); ++i) EXPECT_GE(count(app[i - 1].first), count(app[i].first));
  for (const auto& [s, id] : app) EXPECT_NE(id, "quit");
}

}  // namespace
}  // namespace vornell
