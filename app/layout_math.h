#pragma once
// The main window's regions as plain arithmetic: the window's size and the
// panel state in, rectangles out. Drawing only paints what these return.
#include <array>
#include <cstdint>

namespace vornell {

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  // Too small to draw into (under 2 pixels either way).
  bool tiny() const { return width() < 2 || height() < 2; }
  bool operator==(const Box&) const = default;
};

namespace layout_size {
constexpr float kTopBar = 50, kStatus = 24;
constexpr float kLeftMin = 280, kLeftMax = 520, kLeftReset = 326;
constexpr float kRightMin = 300, kRightMax = 640, kRightReset = 372, kRail = 44, kFoldBelow = 240;
constexpr float kLowerMin = 210, kArrangeKeep = 132, kLowerReset = 376, kLowerFolded = 28;
constexpr float kInspMin = 450, kInspMax = 620, kInspReset = 470;
constexpr float kArrangeMinWidth = 600, kSqueezeBelow = 900, kArrangeDrawnAbove = 8;
}  // namespace layout_size

struct LayoutInput {
  float left_w = 326, right_w = 372, lower_h = 376;
  bool rail = false, lower_full = false, lower_collapsed = false;
  bool left_open = false;  // the sounds or the project files panel
  bool assistant_open = false;
  bool has_tracks = false;
};

struct LayoutRects {
  Box root, top, status, middle, left, assistant, arrange, lower;
  float left_width = 0, right_width = 0;  // this frame (0: not drawn)
  float lower_height = 0;        // L
  bool assistant_shown = false;  // drawn at all
  bool assistant_as_rail = false;
  bool assistant_squeezed = false;
  bool arrange_drawn = false;
};

// Which of the two left panels wins when both are open: the one opened last.
struct LeftPanelChoice {
  bool sounds_open, files_open;
};
LeftPanelChoice choose_left_panel(bool sounds_open, bool files_open, bool prev_sounds_open, bool prev_files_open);

// The lower dock's height for a middle band of height `h`.
float lower_dock_height(const LayoutInput& in, float h);

// Every region of a window whose client area is `root`. A root of no size
// gives empty, never inverted, rectangles.
LayoutRects compute_layout(const Box& root, const LayoutInput& in);

// Where a splitter drag leaves a size.
float left_after_drag(float left, float movement);
// The assistant column: nullopt-like result folds it to the rail.
struct RightDrag {
  bool fold = false;
  float right_w = 0;
};
RightDrag right_after_drag(float right, float movement);
float lower_after_drag(float lower_height, float movement, float middle_height);

// --- lower dock ---

constexpr float kDockTabBar = 28;

struct DockInput {
  float width = 0;        // Wd
  uint8_t tab = 0;        // 0 mixer, 1 editor, 2 plugins, 3 reference
  bool audio_clip = false;  // the selected clip is an audio clip (editor tab)
  bool inspector_open = false;
  bool inspector_overlay = false;
  bool collapsed = false;
  float insp_w = 470;
};

struct DockLayout {
  float min_main = 0;
  bool cramped = false;
  bool overlay_active = false;
  float inspector_width = 0;
  bool inspector_chip_on = false;
};

// What the current tab needs at least.
float dock_tab_min_width(uint8_t tab, bool audio_clip);
DockLayout compute_dock(const DockInput& in);

}  // namespace vornell
