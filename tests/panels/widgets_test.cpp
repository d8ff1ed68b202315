// The widgets: knob geometry, colours and sizes as plain functions; the drag
// engine, slider rows, drop-down, chooser and MIDI-learn menu on a headless
// toolkit context fed through the window's input layer.
#include "panels/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "alloc_counter.h"
#include "panel_frame.h"
#include "panels/param.h"

namespace vornell {
namespace {

using testing_support::PanelFrame;

TEST(KnobLook, GeometryFollowsTheSize) {
  struct Case {
    float size, w, r, R, from, to, width;
  } cases[] = {
      {40, 3, 18, 14, 4.76f, 12.5f, 2},
      {20, 2, 8.5f, 5, 1.7f, 3.5f, 1.5f},
      {60, 3.5f, 27.75f, 23.5f, 7.99f, 22, 2.2f},
  };
  for (const Case& c : cases) {
    KnobGeometry k = knob_geometry(c.size);
    EXPECT_FLOAT_EQ(k.stroke, c.w) << c.size;
    EXPECT_FLOAT_EQ(k.arc_radius, c.r) << c.size;
    EXPECT_FLOAT_EQ(k.body_radius, c.R) << c.size;
    EXPECT_NEAR(k.pointer_from, c.from, 1e-4) << c.size;
    EXPECT_FLOAT_EQ(k.pointer_to, c.to) << c.size;
    EXPECT_FLOAT_EQ(k.pointer_width, c.width) << c.size;
  }
  const float pi = std::numbers::pi_v<float>;
  EXPECT_FLOAT_EQ(knob_angle(0), 3 * pi / 4);
  EXPECT_FLOAT_EQ(knob_angle(1), 9 * pi / 4);
  EXPECT_FLOAT_EQ(knob_angle(-2), 3 * pi / 4);
  EXPECT_FLOAT_EQ(knob_angle(7), 9 * pi / 4);
  EXPECT_EQ(value_arc_segments(knob_angle(0), knob_angle(1)), 53);
  EXPECT_EQ(value_arc_segments(knob_angle(0), knob_angle(0)), std::nullopt);  // a tick instead
  EXPECT_EQ(value_arc_segments(knob_angle(0.25f), knob_angle(0.5f)), 14);
  EXPECT_EQ(value_arc_segments(0, 0.1f), 2);
}

TEST(KnobLook, TheLearnPulseSwingsBetween114And216) {
  const double pi = std::numbers::pi;
  EXPECT_EQ(highlight_pulse_alpha(0), 114);
  EXPECT_EQ(highlight_pulse_alpha(pi / 8), 216);
  EXPECT_EQ(highlight_pulse_alpha(pi / 4), 114);
}

TEST(ToggleLook, AccentMixesAndFontSizes) {
  ToggleColors c = toggle_colors(rgb(227, 165, 69));
  EXPECT_EQ(c.fill_on, rgb(98, 82, 56));
  EXPECT_EQ(c.border_on, rgb(151, 111, 49));
  EXPECT_EQ(c.text_on, rgb(237, 197, 134));
  EXPECT_FLOAT_EQ(toggle_font_size(20), 11);
  EXPECT_FLOAT_EQ(toggle_font_size(14), 9);
  EXPECT_FLOAT_EQ(toggle_font_size(18), 10.08f);
  ImRect third = segment_rect(ImRect(10, 0, 210, 20), 2, 4);
  EXPECT_FLOAT_EQ(third.Min.x, 110);
  EXPECT_FLOAT_EQ(third.Max.x, 160);
  std::vector<std::string> choices = {"Major", "Minor"};
  EXPECT_EQ(dropdown_text(choices, 1), "Minor");
  EXPECT_EQ(dropdown_text(choices, 2), "\xE2\x80\x94");
  EXPECT_EQ(dropdown_text({}, 0), "\xE2\x80\x94");
  EXPECT_EQ(plugin_param_value_text(PluginParamEntry{"Cutoff", "Hz", "440", 0.3, 0, 1, 0.5}, 0.3), "440 Hz");
  EXPECT_EQ(plugin_param_value_text(PluginParamEntry{"Mode", "", "Soft", 0.3, 0, 1, 0.5}, 0.3), "Soft ");
  EXPECT_EQ(plugin_param_value_text(PluginParamEntry{"Mix", "", "", 0.5, 0, 1, 0.5}, 0.5), "0.500");
}

class Widgets : public ::testing::Test {
 protected:
  PanelFrame p;
};

// A 40-point knob at (200, 300) on the standard mapping of a dB row.
struct DbKnob {
  ParamSpec row{"threshold_db", "dB", "", -60, 0, -18};
  double engine_value = -60;
  KnobDrag last;
  std::vector<KnobDrag> results;
  void draw() {
    Response r = interact(ImRect(180, 280, 220, 320), salt_id("knob"), Sense::click_and_drag);
    auto mapping = [this](double s, DragPoint pt, DragPoint o, bool fine) {
      return standard_knob_value(row, s, pt, o, fine);
    };
    test_alloc::reset();
    {
      test_alloc::Scope scope;
      last = knob_drag_widget(r, engine_value, mapping);
    }
    allocations += test_alloc::allocations.load();
    results.push_back(last);
  }
  // Hovers the knob for a frame, then presses it.
  void grab(PanelFrame& p) {
    auto draw = [this] { this->draw(); };
    p.pointer = ImVec2(200, 300);
    p.frame(draw);
    p.primary = true;
    p.frame(draw);
  }
  uint64_t allocations = 0;  // made by the drag engine itself
};

TEST_F(Widgets, AKnobDragMovesTheFullRangeOver190PointsAndAFifthOfThatWithShift) {
  DbKnob k;
  auto draw = [&] { k.draw(); };
  k.grab(p);
  EXPECT_TRUE(k.last.active);
  p.pointer = ImVec2(200, 300 - 190);
  p.frame(draw);
  EXPECT_NEAR(k.last.shown, 0, 1e-9);
  // Shift re-evaluates the whole travel with the fine divisor.
  p.gui.press(GLFW_KEY_LEFT_SHIFT, GLFW_MOD_SHIFT);
  p.frame(draw);
  EXPECT_NEAR(k.last.shown, -60 + 0.19 * 60, 1e-9);
  p.gui.release_modifiers();
  p.primary = false;
  p.frame(draw);
  ASSERT_TRUE(k.last.end);
  EXPECT_NEAR(*k.last.end, -60 + 60 * 0.19, 1e-9);
  // Every result of the drag carries one gesture.
  for (size_t i = 1; i < k.results.size(); ++i) EXPECT_EQ(k.results[i].gesture, k.results[1].gesture);
  EXPECT_NE(k.results[0].gesture, k.results[1].gesture);
}

TEST_F(Widgets, ADraggedKnobAllocatesNothingOnceItsRecordExists) {
  DbKnob k;
  k.results.reserve(64);
  auto draw = [&] { k.draw(); };
  k.grab(p);
  k.allocations = 0;
  for (int i = 0; i < 20; ++i) {
    p.pointer.y -= 3;
    p.frame(draw, 0.02);
    EXPECT_TRUE(k.last.active);
  }
  p.primary = false;
  p.frame(draw);
  EXPECT_TRUE(k.last.end);
  EXPECT_EQ(k.allocations, 0u);
}

TEST_F(Widgets, AForeignRecordUnderTheDragKeyMeansNoDrag) {
  DbKnob k;
  auto draw = [&] { k.draw(); };
  k.grab(p);
  p.pointer = ImVec2(200, 250);
  p.frame(draw);
  EXPECT_TRUE(k.last.active);
  // Someone else writes under the control's key mid-drag.
  p.frame([&] {
    ImGui::GetStateStorage()->SetInt(salt_id(salt_id("knob"), "drag_state"), 7);
  });
  p.primary = false;
  p.frame(draw);
  EXPECT_FALSE(k.last.end);
  EXPECT_DOUBLE_EQ(k.last.shown, -60);
}

TEST_F(Widgets, SliderRowsReportOneEditPerFrameWithTheDragsGestureAndDoubleClickResets) {
  std::vector<PluginParamEntry> entries = {{"Drive", "", "", 0.2, 0, 1, 0.5}, {"Tone", "", "", 0.5, 0, 1, 0.5}};
  std::optional<PluginParamEdit> edit;
  std::vector<PluginParamEdit> edits;
  ImVec2 at;
  float w = 0;
  auto draw = [&] {
    edit.reset();
    at = ImGui::GetCursorScreenPos();
    w = ImGui::GetContentRegionAvail().x;
    plugin_param_rows(0, entries.size(), entries, "fx_1", edit);
    if (edit) edits.push_back(*edit);
  };
  p.frame(draw);
  const float left = at.x + 0.44f * w, right = at.x + w - 96;
  const float row0 = at.y + 10, row1 = at.y + 20 + ImGui::GetStyle().ItemSpacing.y + 10;
  p.pointer = ImVec2(left + 0.2f * (right - left), row0);
  p.frame(draw);
  p.primary = true;
  p.frame(draw);
  for (int i = 0; i < 10; ++i) {
    p.pointer.x += (right - left) * 0.05f;
    p.frame(draw, 0.02);
  }
  p.primary = false;
  p.frame(draw);
  ASSERT_GE(edits.size(), 3u);
  for (const PluginParamEdit& e : edits) {
    EXPECT_EQ(e.name, "Drive");
    EXPECT_EQ(e.gesture, edits.front().gesture);
  }
  EXPECT_NEAR(edits.back().value, 0.7, 0.002);
  EXPECT_LT(edits.size(), 10u);  // throttled: not one per frame

  // A double-click on a slider away from its default sends the default; one
  // at its default sends nothing.
  edits.clear();
  p.click(ImVec2(left + 10, row0), draw);
  p.click(ImVec2(left + 10, row0), draw, 0.05);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_DOUBLE_EQ(edits[0].value, 0.5);
  edits.clear();
  p.click(ImVec2(left + 10, row1), draw);
  p.click(ImVec2(left + 10, row1), draw, 0.05);
  EXPECT_TRUE(edits.empty());
}

TEST_F(Widgets, TheDropDownOpensUnderTheBoxAndReportsTheClickedEntry) {
  std::vector<std::string> choices = {"1/4", "1/8", "1/16"};
  std::optional<size_t> picked;
  auto draw = [&] {
    auto r = choice_dropdown(ImRect(100, 100, 220, 120), "grid", choices, 5);
    if (r) picked = r;
  };
  p.frame(draw);
  p.click(ImVec2(150, 110), draw);
  ImGuiContext& g = *p.gui.context();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  ImGuiWindow* list = g.OpenPopupStack[0].Window;
  ASSERT_NE(list, nullptr);
  p.frame(draw);  // the list is placed and sized
  EXPECT_FLOAT_EQ(list->Pos.x, 100);
  EXPECT_FLOAT_EQ(list->Pos.y, 120);
  EXPECT_GE(list->Size.x, 120);
  // The second entry.
  const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
  p.click(ImVec2(list->DC.CursorStartPos.x + 5, list->DC.CursorStartPos.y + row + 3), draw);
  EXPECT_EQ(picked, 1u);
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
}

TEST_F(Widgets, TheChooserReportsOnlyANewSegment) {
  std::vector<std::string> options = {"-2", "-1", "0", "+1"};
  std::optional<size_t> chosen;
  auto draw = [&] {
    auto r = param_segments_widget(ImRect(100, 100, 300, 120), salt_id("oct"), options, 2, theme::accent);
    if (r) chosen = r;
  };
  p.frame(draw);
  p.click(ImVec2(225, 110), draw);  // the current segment
  EXPECT_FALSE(chosen);
  p.click(ImVec2(290, 110), draw);
  EXPECT_EQ(chosen, 3u);

  bool clicked = false;
  auto toggle = [&] { clicked |= param_toggle_widget(ImRect(400, 100, 460, 120), salt_id("snap"), "Snap", true, theme::accent).clicked; };
  p.click(ImVec2(430, 110), toggle);
  EXPECT_TRUE(clicked);
}

TEST(MidiLearnMenu, EntriesFollowTheLearnState) {
  using Kind = MidiLearnEntry::Kind;
  auto texts = [](const std::vector<MidiLearnEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.kind == Kind::separator ? "---" : e.text);
    return out;
  };
  using V = std::vector<std::string>;
  auto unmapped = midi_learn_entries(MidiLearnInfo{}, true);
  EXPECT_EQ(texts(unmapped), (V{"MIDI Learn", "---", "Reset to default"}));
  EXPECT_EQ(unmapped[0].tooltip, "Then move a knob, fader or button on your MIDI controller");
  EXPECT_EQ(unmapped[0].action, MidiLearnAction::Learn);
  MidiLearnInfo mapped{"CC 74 \xC2\xB7 ch 1", false};
  EXPECT_EQ(texts(midi_learn_entries(mapped, true)),
            (V{"MIDI Learn again", "Forget MIDI (CC 74 \xC2\xB7 ch 1)", "---", "Reset to default"}));
  EXPECT_EQ(midi_learn_entries(mapped, true)[1].action, MidiLearnAction::Forget);
  mapped.learning = true;
  EXPECT_EQ(texts(midi_learn_entries(mapped, true)),
            (V{"Move a knob or fader on your controller\xE2\x80\xA6", "Cancel MIDI Learn", "---", "Reset to default"}));
  EXPECT_EQ(texts(midi_learn_entries(std::nullopt, true)), (V{"Reset to default"}));
  EXPECT_TRUE(midi_learn_entries(std::nullopt, false).empty());

  MidiMap m;
  m.cc = 74;
  EXPECT_EQ(midi_map_description(m), "CC 74");
  m.ch = 1;
  m.port = "Keys";
  EXPECT_EQ(midi_map_description(m), "CC 74 \xC2\xB7 ch 1 \xC2\xB7 Keys");
}

TEST_F(Widgets, ChoosingAMenuEntryClosesTheMenuInTheSameFrame) {
  std::optional<MidiLearnAction> action;
  const ImGuiID menu = 0x1234;
  bool open = true;
  auto draw = [&] {
    if (open) ImGui::OpenPopupEx(menu), open = false;
    if (ImGui::BeginPopupEx(menu, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
      if (auto a = midi_learn_button(MidiLearnInfo{}, true)) action = a;
      ImGui::EndPopup();
    }
  };
  p.frame(draw);
  p.frame(draw);
  ImGuiContext& g = *p.gui.context();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  ImGuiWindow* popup = g.OpenPopupStack[0].Window;
  ImVec2 first = popup->DC.CursorStartPos;
  p.pointer = ImVec2(first.x + 4, first.y + 4);
  p.primary = true;
  p.frame(draw);
  p.primary = false;
  p.frame(draw);
  EXPECT_EQ(action, MidiLearnAction::Learn);
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
}

}  // namespace
}  // namespace vornell
