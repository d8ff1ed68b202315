// The loop band's drags as plain functions: which drag a press starts, how
// handles cross, what a release sends, and the drag's label.
#include <gtest/gtest.h>

#include "app/arrangement/ruler.h"
#include "app/arrangement/toolbar.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {
namespace {

using json = nlohmann::json;

const TimelineView kView{Box{0, 0, 1000, 30}, 0.0, 100.0};  // x = t x 100
double none(double t) { return t; }

TEST(LoopBand, WhatAPressStarts) {
  const TempoMap m;
  const LoopRange loop{2.0, 4.0, true};
  struct Case {
    const char* what;
    float x;
    bool shift;
    LoopDrag::Kind kind;
  } cases[] = {
      {"near the start edge", 204, false, LoopDrag::Kind::start_handle},
      {"near the end edge", 396, false, LoopDrag::Kind::end_handle},
      {"inside moves the loop", 300, false, LoopDrag::Kind::move},
      {"inside with Shift draws a new one", 300, true, LoopDrag::Kind::new_loop},
      {"outside draws a new one", 700, false, LoopDrag::Kind::new_loop},
  };
  for (const Case& c : cases) EXPECT_EQ(loop_drag_start(loop, kView, c.x, 7.0, c.shift, m).kind, c.kind) << c.what;
  // Without a loop every press draws one from the snapped press time.
  LoopDrag d = loop_drag_start(LoopRange{0, 0, false}, kView, 300, 3.0, false, m);
  EXPECT_EQ(d.kind, LoopDrag::Kind::new_loop);
  EXPECT_DOUBLE_EQ(d.anchor, 3.0);
}

TEST(LoopBand, DragsAndWhatTheReleaseSends) {
  const TempoMap m;
  const LoopRange on{2.0, 4.0, true}, off{2.0, 4.0, false};
  // A new loop drawn leftwards of its anchor is sent ordered.
  LoopDrag d = loop_drag_start(LoopRange{}, kView, 600, 6.0, false, m);
  loop_drag_update(d, 3.0, 3.0, false, m, none);
  EXPECT_EQ(*loop_drag_end(d, LoopRange{}), (json{{"loop_start", 3.0}, {"loop_end", 6.0}, {"loop_enabled", true}}));
  // The start handle dragged past the end continues as the end handle.
  d = loop_drag_start(on, kView, 200, 2.0, false, m);
  loop_drag_update(d, 5.0, 5.0, false, m, none);
  EXPECT_EQ(d.kind, LoopDrag::Kind::end_handle);
  loop_drag_update(d, 5.5, 5.5, false, m, none);
  EXPECT_EQ(*loop_drag_end(d, on), (json{{"loop_start", 4.0}, {"loop_end", 5.5}, {"loop_enabled", true}}));
  // Back where it was: nothing with the loop on, the loop turned on when off.
  d = loop_drag_start(on, kView, 400, 4.0, false, m);
  loop_drag_update(d, 4.0, 4.0, false, m, none);
  EXPECT_FALSE(loop_drag_end(d, on));
  EXPECT_EQ((*loop_drag_end(d, off))["loop_enabled"], true);
  // A range of a millisecond or less sends nothing.
  d = loop_drag_start(LoopRange{}, kView, 100, 1.0, false, m);
  loop_drag_update(d, 1.0005, 1.0005, false, m, none);
  EXPECT_FALSE(loop_drag_end(d, LoopRange{}));
}

TEST(LoopBand, AMovedLoopKeepsItsLengthInBeats) {
  // 120 bpm until beat 8 (4 s), then 60 bpm.
  std::vector<TempoPointInput> pts = {{0, 120, false}, {8, 60, false}};
  const TempoMap m = TempoMap::from_inputs(120, 4, 4, pts, {});
  const LoopRange loop{0.0, 2.0, true};  // 4 beats
  LoopDrag d = loop_drag_start(loop, kView, 100, 1.0, false, m);
  ASSERT_EQ(d.kind, LoopDrag::Kind::move);
  loop_drag_update(d, 5.0, 5.0, false, m, none);  // moved by 4 s: starts at beat 8
  EXPECT_DOUBLE_EQ(d.start, 4.0);
  EXPECT_DOUBLE_EQ(d.end, 8.0);  // 4 beats at 60 bpm
  // Snapping applies to a moved start; times never go below 0.
  loop_drag_update(d, -9.0, 0.0, true, m, [](double t) { return std::round(t); });
  EXPECT_DOUBLE_EQ(d.start, 0.0);
}

TEST(LoopBand, LabelsAndHoverTexts) {
  const TempoMap m;  // 120 bpm 4/4
  EXPECT_EQ(loop_drag_label(m, 4.0, 8.0), "3.1 \xe2\x80\x93 5.1  \xc2\xb7  2 bars");
  EXPECT_EQ(loop_drag_label(m, 4.0, 6.0), "3.1 \xe2\x80\x93 4.1  \xc2\xb7  1 bar");
  EXPECT_EQ(loop_drag_label(m, 4.5, 6.0), "3.2 \xe2\x80\x93 4.1  \xc2\xb7  3.00 beats");
  EXPECT_EQ(loop_hover(LoopRange{2, 4, true}, kView, 300), LoopHover::inside);
  EXPECT_EQ(loop_hover(LoopRange{}, kView, 300), LoopHover::elsewhere);
  EXPECT_STREQ(loop_hover_tooltip(LoopHover::elsewhere), "Drag to draw a loop");
}

}  // namespace
}  // namespace vornell

namespace vornell {
namespace {

TEST(Toolbar, UndoToastFadesInItsLastMomentsAndTheTempoSwitchLeavesAuto) {
  EXPECT_FLOAT_EQ(*undo_toast_opacity(1.0), 1.0f);
  EXPECT_NEAR(*undo_toast_opacity(3.8), 0.5f, 1e-6);
  EXPECT_FALSE(undo_toast_opacity(4.01));
  EXPECT_EQ(tempo_lane_mode_after_click(false), 1);
  EXPECT_EQ(tempo_lane_mode_after_click(true), 0);
}

}  // namespace
}  // namespace vornell
