#include "app/layout_math.h"

#include <algorithm>
#include <cmath>

namespace vornell {

using namespace layout_size;

namespace {

// std::clamp with a range that may come inverted from a tiny window: the
// upper bound wins.
float clamp_to(float v, float lo, float hi) {
  if (std::isnan(v)) v = lo;
  return std::min(std::max(v, lo), hi);
}

}  // namespace

LeftPanelChoice choose_left_panel(bool sounds_open, bool files_open, bool prev_sounds_open, bool prev_files_open) {
  if (sounds_open && !prev_sounds_open && files_open) files_open = false;
  else if (sounds_open && files_open && !prev_files_open) sounds_open = false;
  return {sounds_open, files_open};
}

float lower_dock_height(const LayoutInput& in, float h) {
  h = std::max(h, 0.0f);
  if (in.lower_collapsed) return std::min(kLowerFolded, h);
  if (in.lower_full) return h;
  const float top = h - kArrangeKeep;
  float l = clamp_to(in.lower_h, std::min(kLowerMin, top), top);
  if (h < 640) l = std::min(l, std::max(0.55f * h, std::min(l, kLowerMin)));
  if (!in.has_tracks) l = std::min(l, std::max(h - 380, std::min(l, kLowerMin)));
  // A window shorter than the arrangement's share leaves the dock nothing
  // rather than a negative height.
  return std::clamp(l, 0.0f, h);
}

LayoutRects compute_layout(const Box& root, const LayoutInput& in) {
  LayoutRects r;
  Box b = root;
  b.x1 = std::max(b.x1, b.x0);
  b.y1 = std::max(b.y1, b.y0);
  r.root = b;
  const float w = b.width();

  const bool full = in.assistant_open && !in.rail;
  float left = in.left_open ? clamp_to(in.left_w, kLeftMin, kLeftMax) : 0;
  float right = !in.assistant_open ? 0 : in.rail ? kRail : clamp_to(in.right_w, kRightMin, kRightMax);
  bool squeezed = false;

  const float m = w - left - right;
  if (m < kArrangeMinWidth) {
    const float d = kArrangeMinWidth - m;
    float t = 0;
    if (full) {
      t = std::min(d, std::max(right - kRightMin, 0.0f));
      right -= t;
    }
    if (in.left_open) left -= std::min(d - t, std::max(left - kLeftMin, 0.0f));
    if (in.left_open && full && w - left - right < kArrangeMinWidth) {
      right = kRail;
      squeezed = true;
    }
  }
  if (w < kSqueezeBelow && full && !squeezed && w - left - right < kArrangeMinWidth) {
    right = kRail;
    squeezed = true;
  }
  if (in.left_open && w - left - right < kArrangeMinWidth) {
    left = w - right - kArrangeMinWidth;
    if (left < kLeftMin) left = 0;
  }
  // The right column never reaches past the window's left edge.
  right = std::min(right, w);
  left = std::min(left, w - right);

  r.left_width = left;
  r.right_width = right;
  r.assistant_shown = in.assistant_open && right > 0;
  r.assistant_as_rail = in.rail || squeezed;
  r.assistant_squeezed = squeezed;

  const float mid_top = std::min(b.y0 + kTopBar, b.y1);
  const float mid_bottom = std::max(b.y1 - kStatus, mid_top);
  const float h = mid_bottom - mid_top;
  const float l = lower_dock_height(in, h);
  r.lower_height = l;

  r.top = {b.x0, b.y0, b.x1, mid_top};
  r.status = {b.x0, mid_bottom, b.x1, b.y1};
  r.middle = {b.x0, mid_top, b.x1, mid_bottom};
  const float left_x = b.x0 + left;
  const float right_x = b.x1 - right;
  r.left = {b.x0, mid_top, left_x, mid_bottom};
  r.assistant = {right_x, mid_top, b.x1, mid_bottom};
  r.arrange = {left_x, mid_top, right_x, mid_bottom - l};
  r.lower = {left_x, mid_bottom - l, right_x, mid_bottom};
  r.arrange_drawn = r.arrange.height() > kArrangeDrawnAbove;
  if (!r.arrange_drawn) r.arrange.y1 = r.arrange.y0;
  return r;
}

float left_after_drag(float left, float movement) { return clamp_to(left + movement, kLeftMin, kLeftMax); }

RightDrag right_after_drag(float right, float movement) {
  const float next = right - movement;
  if (next < kFoldBelow) return {true, right};
  return {false, clamp_to(next, kRightMin, kRightMax)};
}

float lower_after_drag(float lower_height, float movement, float middle_height) {
  return clamp_to(lower_height - movement, kLowerMin, std::max(middle_height - kArrangeKeep, kLowerMin));
}

float dock_tab_min_width(uint8_t tab, bool audio_clip) {
  switch (tab) {
    case 0: return 400;
    case 1: return audio_clip ? 910 : 620;
    case 2: return 440;
    default: return 720;
  }
}

DockLayout compute_dock(const DockInput& in) {
  DockLayout d;
  d.min_main = dock_tab_min_width(in.tab, in.audio_clip);
  d.cramped = d.min_main > in.width - kInspMin;
  d.overlay_active = in.inspector_overlay && in.inspector_open && d.cramped && !in.collapsed;
  d.inspector_chip_on = d.cramped ? d.overlay_active : in.inspector_open;
  if (!in.inspector_open) d.inspector_width = 0;
  else if (d.cramped) d.inspector_width = d.overlay_active ? std::max(in.width, 0.0f) : 0;
  else d.inspector_width = clamp_to(in.insp_w, kInspMin, std::max(std::min(in.width - d.min_main, kInspMax), kInspMin));
  return d;
}

}  // namespace vornell
