// The input layer on a headless toolkit context: what widgets see, what a
// step can take, and how modifiers match.
#include "app/input.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "headless_gui.h"

namespace vornell {
namespace {

using testing_support::HeadlessGui;

TEST(ShortcutMatch, CtrlMustMatchExactlyShiftAndAltMayBeHeld) {
  struct Case {
    Shortcut shortcut;
    uint8_t mods;
    ModMatch match;
    bool want;
  } cases[] = {
      {ctrl(GLFW_KEY_Z), kModCtrl, ModMatch::ctrl_exact, true},
      {ctrl(GLFW_KEY_Z), kModCtrl | kModShift, ModMatch::ctrl_exact, true},   // Shift not named: may be held
      {ctrl(GLFW_KEY_Z), kModCtrl | kModShift, ModMatch::all_exact, false},   // accelerators are exact
      {ctrl_shift(GLFW_KEY_Z), kModCtrl, ModMatch::ctrl_exact, false},        // named Shift must be held
      {key(GLFW_KEY_Z), kModCtrl, ModMatch::ctrl_exact, false},               // Ctrl held but not named
      {key(GLFW_KEY_Z), kModShift, ModMatch::ctrl_exact, true},
      {ctrl(GLFW_KEY_Z), kModNone, ModMatch::ctrl_exact, false},
      {alt(GLFW_KEY_COMMA), kModAlt | kModShift, ModMatch::ctrl_exact, true},
      {alt(GLFW_KEY_COMMA), kModAlt | kModShift, ModMatch::all_exact, false},
      {ctrl_alt(GLFW_KEY_T), kModCtrl | kModAlt, ModMatch::all_exact, true},
  };
  for (const Case& c : cases) {
    KeyPress p;
    p.key = GLFW_KEY_Z;
    if (c.shortcut.key != GLFW_KEY_Z) p.key = c.shortcut.key;
    p.mods = c.mods;
    EXPECT_EQ(shortcut_matches(c.shortcut, p, c.match), c.want)
        << key_name(c.shortcut.key) << " ctrl=" << c.shortcut.ctrl << " mods=" << int(c.mods);
  }
  KeyPress other;
  other.key = GLFW_KEY_X;
  other.mods = kModCtrl;
  EXPECT_FALSE(shortcut_matches(ctrl(GLFW_KEY_Z), other, ModMatch::ctrl_exact));
}

class Input : public ::testing::Test {
 protected:
  InputLayer& in() { return g.gui->input(); }
  HeadlessGui g;
};

TEST_F(Input, APressAndReleaseBetweenFramesStillReachesWidgets) {
  g.begin();
  g.end();
  g.tap(GLFW_KEY_ENTER);
  g.begin();
  EXPECT_TRUE(ImGui::IsKeyPressed(GLFW_KEY_ENTER));
  ASSERT_EQ(in().presses().size(), 1u);
  EXPECT_EQ(in().presses()[0].key, GLFW_KEY_ENTER);
  g.end();
  g.begin();
  EXPECT_FALSE(ImGui::IsKeyDown(GLFW_KEY_ENTER));  // released in the frame after
  EXPECT_TRUE(in().presses().empty());
  g.end();
}

TEST_F(Input, ModifiersAreThoseHeldAtThePress) {
  g.tap(GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
  g.release_modifiers();
  g.begin();
  EXPECT_TRUE(in().pressed(ctrl_shift(GLFW_KEY_S)));
  EXPECT_FALSE(in().pressed(ctrl(GLFW_KEY_S), ModMatch::all_exact));
  EXPECT_TRUE(ImGui::GetIO().KeyCtrl);  // widgets see the chord too
  g.end();
}

TEST_F(Input, ATakenPressIsHiddenFromWidgetsAndTypesNothing) {
  char buffer[64] = "";
  auto field = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("w");
    ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##q", buffer, sizeof buffer);
    ImGui::End();
  };
  g.begin();
  field();
  g.end();
  g.begin();
  field();
  g.end();
  // The field has the focus now.
  g.tap(GLFW_KEY_M, 0, 'm');
  g.begin();
  EXPECT_TRUE(in().text_field_focused());
  field();
  g.end();
  EXPECT_STREQ(buffer, "m");  // not taken: the field gets it

  g.tap(GLFW_KEY_M, 0, 'm');
  g.begin();
  EXPECT_TRUE(in().take(key(GLFW_KEY_M)));
  EXPECT_FALSE(ImGui::IsKeyPressed(GLFW_KEY_M));
  EXPECT_FALSE(in().take(key(GLFW_KEY_M)));  // taken once
  field();
  g.end();
  EXPECT_STREQ(buffer, "m");  // taken: nothing typed
}

TEST_F(Input, TakeRemovesEveryMatchingPressAndLeavesOthers) {
  g.tap(GLFW_KEY_Z, GLFW_MOD_CONTROL);
  g.tap(GLFW_KEY_Z, GLFW_MOD_CONTROL);
  g.tap(GLFW_KEY_Z, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
  g.release_modifiers();
  g.begin();
  // More modifiers first, as the shortcut steps order them.
  EXPECT_TRUE(in().take(ctrl_shift(GLFW_KEY_Z)));
  EXPECT_TRUE(in().take(ctrl(GLFW_KEY_Z)));
  EXPECT_FALSE(in().pressed(ctrl(GLFW_KEY_Z)));
  size_t taken = 0;
  for (const KeyPress& p : in().presses()) taken += p.taken && p.key == GLFW_KEY_Z;
  EXPECT_EQ(taken, 3u);
  g.end();
}

TEST_F(Input, ModalIsKnown) {
  g.begin();
  EXPECT_FALSE(in().modal_open());
  ImGui::OpenPopup("Ask");
  if (ImGui::BeginPopupModal("Ask")) ImGui::EndPopup();
  g.end();
  g.begin();
  if (ImGui::BeginPopupModal("Ask")) {
    EXPECT_TRUE(in().modal_open());
    ImGui::EndPopup();
  } else {
    ADD_FAILURE() << "modal did not open";
  }
  g.end();
}

TEST(KeyNames, AsKeyCapsShowThem) {
  EXPECT_EQ(key_name(GLFW_KEY_A), "A");
  EXPECT_EQ(key_name(GLFW_KEY_4), "4");
  EXPECT_EQ(key_name(GLFW_KEY_COMMA), "Comma");
  EXPECT_EQ(key_name(GLFW_KEY_EQUAL), "Equals");
  EXPECT_EQ(key_name(GLFW_KEY_F5), "F5");
  EXPECT_EQ(key_name(GLFW_KEY_BACKSPACE), "Backspace");
}

}  // namespace
}  // namespace vornell
