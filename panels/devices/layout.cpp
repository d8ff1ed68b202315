#include "panels/devices/layout.h"

#include "panels/theme.h"

namespace vornell {

PanelLayout knob_strip_layout(const ImRect& r) {
  PanelLayout l;
  l.wide = r.GetWidth() >= 780;
  const float g = l.wide ? 12 : 8;
  l.knob = l.wide ? 44 : 30;
  l.row = 34 + l.knob;
  l.controls = ImRect(r.Min.x + g, r.Max.y - g - (l.row + 8), r.Max.x - g, r.Max.y - g);
  l.view = ImRect(r.Min.x + g, r.Min.y + g, r.Max.x - g, l.controls.Min.y - 8);
  return l;
}

PanelLayout paint_knob_strip(ImDrawList* dl, const ImRect& r) {
  PanelLayout l = knob_strip_layout(r);
  dl->AddRectFilled(l.controls.Min, l.controls.Max, to_im_color(rgb(0x20, 0x23, 0x27)), 4);
  dl->AddRect(l.controls.Min, l.controls.Max, to_im_color(rgb(0x0a, 0x0b, 0x0c)), 4);
  return l;
}

}  // namespace vornell
