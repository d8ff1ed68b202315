// The drag engine as a state machine driven by a fake clock, and the knob
// mappings it runs.
#include "panels/drag.h"

#include <gtest/gtest.h>

#include <vector>

#include "param_row.h"

namespace vornell {
namespace {

ParamSpec row(std::string_view unit, double min, double max) { return testing_support::param_row(unit, min, max); }

// A linear mapping of one unit per point of upward travel.
const auto per_point = [](double start, DragPoint p, DragPoint o, bool fine) {
  return start - (p.y - o.y) * (fine ? 0.1 : 1);
};

// Drives one control: the engine's value stays where the test puts it.
struct Control {
  DragState state;
  double engine_value = 0;
  DragPoint origin{100, 100};

  KnobDrag press(double t) { return step(t, DragInput{true, true, false, origin, origin}); }
  KnobDrag move(double t, double dy, bool fine = false) {
    return step(t, DragInput{false, true, false, DragPoint{origin.x, origin.y + dy}, origin, fine});
  }
  KnobDrag release(double t) { return step(t, DragInput{false, false, true, origin, origin}); }
  KnobDrag idle(double t) { return step(t, DragInput{}); }
  KnobDrag step(double t, const DragInput& in) { return drag_step(state, in, t, engine_value, per_point); }
};

TEST(DragEngine, PressAndReleaseWithoutMovingSendsNothing) {
  Control c;
  c.engine_value = 5;
  KnobDrag pressed = c.press(0);
  EXPECT_TRUE(pressed.active);
  EXPECT_FALSE(pressed.send);
  KnobDrag held = c.move(0.1, 0);
  EXPECT_FALSE(held.send);
  KnobDrag released = c.release(0.2);
  EXPECT_FALSE(released.end);
  EXPECT_FALSE(released.send);
  EXPECT_FALSE(released.active);
  EXPECT_EQ(c.state.phase, DragPhase::none);
  EXPECT_DOUBLE_EQ(released.shown, 5);
}

TEST(DragEngine, SendsAreThrottledAndTheReleaseReportsTheFinalValue) {
  Control c;
  KnobDrag start = c.press(0);
  const uint64_t gesture = start.gesture;
  EXPECT_FALSE(c.move(0.00, -1).send);
  EXPECT_FALSE(c.move(0.01, -2).send);
  EXPECT_FALSE(c.move(0.02, -3).send);
  KnobDrag first = c.move(0.04, -4);
  ASSERT_TRUE(first.send);
  EXPECT_DOUBLE_EQ(*first.send, 4);
  // The pointer stops: a value held back by the interval still goes out.
  EXPECT_FALSE(c.move(0.05, -6).send);
  KnobDrag catch_up = c.move(0.08, -6);
  ASSERT_TRUE(catch_up.send);
  EXPECT_DOUBLE_EQ(*catch_up.send, 6);
  EXPECT_FALSE(c.move(0.2, -6).send);  // nothing new
  KnobDrag released = c.release(0.21);
  ASSERT_TRUE(released.end);
  EXPECT_DOUBLE_EQ(*released.end, 6);  // even though 6 was already sent
  for (const KnobDrag& d : {first, catch_up, released}) EXPECT_EQ(d.gesture, gesture);
}

TEST(DragEngine, TheReleasedValueIsHeldUntilTheEngineCatchesUpOrHalfASecondPasses) {
  Control c;
  c.press(0);
  c.move(0.1, -10);
  c.release(0.2);
  KnobDrag settling = c.idle(0.3);
  EXPECT_DOUBLE_EQ(settling.shown, 10);
  EXPECT_TRUE(settling.redraw);
  EXPECT_EQ(c.state.phase, DragPhase::settling);
  c.engine_value = 10;  // the engine has it
  KnobDrag caught = c.idle(0.31);
  EXPECT_EQ(c.state.phase, DragPhase::none);
  EXPECT_DOUBLE_EQ(caught.shown, 10);

  // The engine ends up elsewhere (the edit was refused): its value shows
  // once the hold has passed.
  Control refused;
  refused.press(0);
  refused.move(0.1, -10);
  refused.release(1.0);
  EXPECT_DOUBLE_EQ(refused.idle(1.5).shown, 10);
  EXPECT_DOUBLE_EQ(refused.idle(1.51).shown, 0);
  EXPECT_FALSE(refused.idle(1.52).redraw);
}

TEST(DragEngine, GestureNumbersAreFreshWhileIdleAndOnePerDrag) {
  Control c;
  uint64_t a = c.idle(0).gesture, b = c.idle(0.1).gesture;
  EXPECT_GT(b, a);
  KnobDrag pressed = c.press(0.2);
  EXPECT_GT(pressed.gesture, b);
  c.move(0.3, -5);
  c.release(0.4);
  EXPECT_EQ(c.idle(0.45).gesture, pressed.gesture);  // settling keeps it
  // A new drag while settling takes a new number at once.
  KnobDrag again = c.press(0.5);
  EXPECT_GT(again.gesture, pressed.gesture);
  EXPECT_DOUBLE_EQ(again.shown, 0);  // it starts from the engine's value
  EXPECT_EQ(gesture_text(42), "ui-42");
}

TEST(DragEngine, MissingPositionsKeepTheValueAndADroppedDragEndsWithoutAnEnd) {
  Control c;
  c.press(0);
  c.move(0.05, -3);
  KnobDrag blind = c.step(0.1, DragInput{false, true, false, std::nullopt, c.origin});
  EXPECT_DOUBLE_EQ(blind.shown, 3);
  // The toolkit stops reporting the drag without a stop.
  KnobDrag dropped = c.idle(0.2);
  EXPECT_FALSE(dropped.end);
  EXPECT_EQ(c.state.phase, DragPhase::none);
}

TEST(KnobMappings, AStandardKnobTravels190PointsAndShiftMakesItFine) {
  const ParamSpec db = row("dB", -60, 0);
  const DragPoint o{0, 500};
  EXPECT_NEAR(standard_knob_value(db, -60, DragPoint{0, 500 - 190}, o, false), 0, 1e-9);
  EXPECT_NEAR(standard_knob_value(db, -60, DragPoint{0, 500 - 95}, o, false), -30, 1e-9);
  EXPECT_NEAR(standard_knob_value(db, -60, DragPoint{0, 500 - 190}, o, true), -60 + 0.19 * 60, 1e-9);
  // Beyond the end the value stays at the maximum; back within 190 points it falls again.
  EXPECT_DOUBLE_EQ(standard_knob_value(db, -60, DragPoint{0, 500 - 400}, o, false), 0);
  EXPECT_NEAR(standard_knob_value(db, -60, DragPoint{0, 500 - 180}, o, false), -60 + 60 * 180 / 190.0, 1e-9);
  // Dragging down lowers it.
  EXPECT_DOUBLE_EQ(standard_knob_value(db, -30, DragPoint{0, 700}, o, false), -60);
  // Bound to the parameter: the unit's step and the range.
  EXPECT_DOUBLE_EQ(bound_knob_value(db, ParamUnit::Db, -60, DragPoint{0, 500 - 10}, o, false), -56.8);
  const ParamSpec hz = row("Hz", 20, 20000);
  EXPECT_DOUBLE_EQ(bound_knob_value(hz, ParamUnit::Hz, 20, DragPoint{0, 500 - 95}, o, false), 632);
  EXPECT_DOUBLE_EQ(bound_knob_value(row("Hz", 25, 30), ParamUnit::Hz, 25, DragPoint{0, 500 - 1000}, o, false), 30);
}

TEST(KnobMappings, SliderBarCoversItsWidthAndIsSixTimesFinerWithShift) {
  const DragPoint o{100, 0};
  EXPECT_DOUBLE_EQ(slider_bar_value(0, DragPoint{300, 0}, o, false, 200), 1);
  EXPECT_DOUBLE_EQ(slider_bar_value(0.5, DragPoint{50, 0}, o, false, 200), 0.25);
  EXPECT_DOUBLE_EQ(slider_bar_value(0, DragPoint{220, 0}, o, true, 200), 0.1);
  EXPECT_DOUBLE_EQ(slider_bar_value(0.2, DragPoint{100.25, 0}, o, false, 200), 0.201);  // to 0.001
  EXPECT_DOUBLE_EQ(slider_bar_value(0, DragPoint{101, 0}, o, false, -5), 1);  // no width: one point per range
}

}  // namespace
}  // namespace vornell
