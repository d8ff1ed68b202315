// The main window's layout arithmetic, the lower dock's room and the
// splitters, as plain functions.
#include <gtest/gtest.h>

#include "app/layout_math.h"

namespace vornell {
namespace {

LayoutRects lay(float w, float h, LayoutInput in) { return compute_layout(Box{0, 0, w, h}, in); }

TEST(Layout, SidePanelsGiveWayToTheArrangement) {
  struct Case {
    const char* what;
    float width;
    bool left_open;
    float left_w;
    bool assistant;
    float right_w;
    float want_left, want_right, want_arrange;
    bool want_squeezed;
  } cases[] = {
      {"both at their widest in 1000", 1000, true, 520, true, 640, 280, 44, 676, true},
      {"assistant alone at 372 in 850", 850, false, 326, true, 372, 0, 44, 806, true},
      {"wide window keeps both", 1600, true, 326, true, 372, 326, 372, 902, false},
      {"assistant gives up width first", 1200, true, 326, true, 640, 300, 300, 600, false},
      {"too narrow for the left panel", 700, true, 400, false, 372, 0, 0, 700, false},
      {"assistant over 900 only shrinks", 920, false, 326, true, 640, 0, 320, 600, false},
  };
  for (const Case& c : cases) {
    LayoutInput in;
    in.left_open = c.left_open;
    in.left_w = c.left_w;
    in.assistant_open = c.assistant;
    in.right_w = c.right_w;
    LayoutRects r = lay(c.width, 1000, in);
    EXPECT_FLOAT_EQ(r.left_width, c.want_left) << c.what;
    EXPECT_FLOAT_EQ(r.right_width, c.want_right) << c.what;
    EXPECT_FLOAT_EQ(r.arrange.width(), c.want_arrange) << c.what;
    EXPECT_EQ(r.assistant_squeezed, c.want_squeezed) << c.what;
    EXPECT_EQ(r.assistant_as_rail, c.want_squeezed) << c.what;
  }
}

TEST(Layout, RegionsTileTheWindow) {
  LayoutInput in;
  in.left_open = true;
  in.assistant_open = true;
  in.has_tracks = true;
  LayoutRects r = compute_layout(Box{0, 20, 1600, 1000}, in);
  EXPECT_EQ(r.top, (Box{0, 20, 1600, 70}));
  EXPECT_EQ(r.status, (Box{0, 976, 1600, 1000}));
  EXPECT_EQ(r.left, (Box{0, 70, 326, 976}));
  EXPECT_EQ(r.assistant, (Box{1228, 70, 1600, 976}));
  EXPECT_EQ(r.lower, (Box{326, 600, 1228, 976}));
  EXPECT_EQ(r.arrange, (Box{326, 70, 1228, 600}));
  EXPECT_TRUE(r.arrange_drawn);
}

TEST(Layout, LowerDockHeight) {
  LayoutInput in;
  in.has_tracks = true;
  // H = 926 in a 1000-high window.
  EXPECT_FLOAT_EQ(lay(1600, 1000, in).lower_height, 376);
  in.lower_h = 5000;
  EXPECT_FLOAT_EQ(lay(1600, 1000, in).lower_height, 926 - 132);
  in.lower_h = 10;
  EXPECT_FLOAT_EQ(lay(1600, 1000, in).lower_height, 210);
  // A short window: at most 0.55 H.
  in.lower_h = 376;
  EXPECT_FLOAT_EQ(lay(1600, 574, in).lower_height, 0.55f * 500);
  // No tracks: never more than H - 380 unless that is below 210.
  in.has_tracks = false;
  in.lower_h = 700;
  EXPECT_FLOAT_EQ(lay(1600, 1000, in).lower_height, 926 - 380);
  EXPECT_FLOAT_EQ(lay(1600, 674, in).lower_height, 674 - 74 - 380);
  EXPECT_FLOAT_EQ(lay(1600, 574, in).lower_height, 210);
  in.lower_collapsed = true;
  EXPECT_FLOAT_EQ(lay(1600, 1000, in).lower_height, 28);
  in.lower_collapsed = false;
  in.lower_full = true;
  LayoutRects full = lay(1600, 1000, in);
  EXPECT_FLOAT_EQ(full.lower_height, 926);
  EXPECT_FALSE(full.arrange_drawn);
  EXPECT_FLOAT_EQ(full.arrange.height(), 0);
  EXPECT_FLOAT_EQ(full.arrange.width(), 1600);
}

TEST(Layout, TinyWindowsNeverGiveNegativeOrInvertedRectangles) {
  for (float w : {0.0f, 1.0f, 40.0f, 300.0f, 1024.0f}) {
    for (float h : {0.0f, 10.0f, 60.0f, 100.0f, 200.0f, 540.0f}) {
      for (int flags = 0; flags < 16; ++flags) {
        LayoutInput in;
        in.left_open = flags & 1;
        in.assistant_open = flags & 2;
        in.lower_collapsed = flags & 4;
        in.has_tracks = flags & 8;
        LayoutRects r = lay(w, h, in);
        for (const Box* b : {&r.top, &r.status, &r.middle, &r.left, &r.assistant, &r.arrange, &r.lower}) {
          EXPECT_GE(b->width(), 0) << w << "x" << h << " flags " << flags;
          EXPECT_GE(b->height(), 0) << w << "x" << h << " flags " << flags;
        }
        EXPECT_GE(r.lower_height, 0);
        EXPECT_LE(r.lower.y1, h);
        EXPECT_GE(r.arrange.y0, 0);
      }
    }
  }
}

TEST(Layout, TheLeftPanelOpenedLastWins) {
  // Sounds just opened while files were open: files close.
  auto a = choose_left_panel(true, true, false, true);
  EXPECT_TRUE(a.sounds_open);
  EXPECT_FALSE(a.files_open);
  // Files just opened while sounds were open: sounds close.
  auto b = choose_left_panel(true, true, true, false);
  EXPECT_FALSE(b.sounds_open);
  EXPECT_TRUE(b.files_open);
  auto c = choose_left_panel(false, true, false, false);
  EXPECT_FALSE(c.sounds_open);
  EXPECT_TRUE(c.files_open);
}

TEST(Layout, SplitterDrags) {
  EXPECT_FLOAT_EQ(left_after_drag(326, 500), 520);
  EXPECT_FLOAT_EQ(left_after_drag(326, -100), 280);
  // Dragging the assistant's edge right until it would be under 240 folds it
  // and keeps the stored width.
  RightDrag fold = right_after_drag(300, 61);
  EXPECT_TRUE(fold.fold);
  RightDrag keep = right_after_drag(300, 60);
  EXPECT_FALSE(keep.fold);
  EXPECT_FLOAT_EQ(keep.right_w, 300);
  EXPECT_FLOAT_EQ(right_after_drag(372, -1000).right_w, 640);
  EXPECT_FLOAT_EQ(lower_after_drag(376, -1000, 926), 926 - 132);
  EXPECT_FLOAT_EQ(lower_after_drag(376, 1000, 926), 210);
  EXPECT_FLOAT_EQ(lower_after_drag(376, 10, 200), 210);
}

TEST(LowerDock, RoomDecidesWhereTheInspectorGoes) {
  DockInput in;
  in.width = 1000;
  in.inspector_open = true;
  in.tab = 3;  // reference needs 720 > 1000 - 450
  DockLayout ref = compute_dock(in);
  EXPECT_TRUE(ref.cramped);
  EXPECT_FLOAT_EQ(ref.inspector_width, 0);
  EXPECT_FALSE(ref.inspector_chip_on);
  in.inspector_overlay = true;
  DockLayout over = compute_dock(in);
  EXPECT_TRUE(over.overlay_active);
  EXPECT_FLOAT_EQ(over.inspector_width, 1000);
  EXPECT_TRUE(over.inspector_chip_on);
  in.collapsed = true;
  EXPECT_FALSE(compute_dock(in).overlay_active);

  DockInput mixer;
  mixer.width = 1000;
  mixer.inspector_open = true;
  mixer.tab = 0;
  mixer.insp_w = 620;
  DockLayout m = compute_dock(mixer);
  EXPECT_FALSE(m.cramped);
  EXPECT_FLOAT_EQ(m.inspector_width, 600);
  mixer.insp_w = 100;
  EXPECT_FLOAT_EQ(compute_dock(mixer).inspector_width, 450);
  mixer.inspector_open = false;
  EXPECT_FLOAT_EQ(compute_dock(mixer).inspector_width, 0);

  // An audio clip in the editor needs 910: a 1200 dock becomes cramped.
  DockInput editor;
  editor.width = 1200;
  editor.inspector_open = true;
  editor.tab = 1;
  EXPECT_FALSE(compute_dock(editor).cramped);
  editor.audio_clip = true;
  EXPECT_TRUE(compute_dock(editor).cramped);
}

}  // namespace
}  // namespace vornell
