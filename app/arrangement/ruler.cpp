#include "app/arrangement/ruler.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/arrangement/arrangement.h"
#include "app/arrangement/grid.h"
#include "app/arrangement/paint.h"
#include "engine/tempo/tempo_map.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;
using json = nlohmann::json;
using Kind = LoopDrag::Kind;

LoopDrag loop_drag_start(const LoopRange& loop, const TimelineView& view, float x, double snapped_press, bool shift,
                         const TempoMap& map) {
  LoopDrag d;
  d.press_start = loop.start;
  const double t = view.time_at(x);
  if (loop.exists()) {
    const float ds = std::fabs(x - view.x_of(loop.start)), de = std::fabs(x - view.x_of(loop.end));
    Kind k = Kind::none;
    if (ds <= 6 && ds <= de) k = Kind::start_handle;
    else if (de <= 6) k = Kind::end_handle;
    else if (x > view.x_of(loop.start) && x < view.x_of(loop.end) && !shift) k = Kind::move;
    if (k != Kind::none) {
      d.kind = k;
      d.anchor = t;
      d.start = loop.start;
      d.end = loop.end;
      if (k == Kind::move) d.length_beats = map.beats_between(loop.start, loop.end);
      return d;
    }
  }
  d.kind = Kind::new_loop;
  d.anchor = d.start = d.end = snapped_press;
  return d;
}

void loop_drag_update(LoopDrag& d, double t, double ts, bool snap, const TempoMap& map,
                      const std::function<double(double)>& snap_fn) {
  switch (d.kind) {
    case Kind::new_loop:
      d.start = std::min(d.anchor, ts);
      d.end = std::max(d.anchor, ts);
      break;
    case Kind::start_handle:
      if (ts > d.end) {
        d.start = d.end;
        d.end = ts;
        d.kind = Kind::end_handle;
      } else {
        d.start = ts;
      }
      break;
    case Kind::end_handle:
      if (ts < d.start) {
        d.end = d.start;
        d.start = ts;
        d.kind = Kind::start_handle;
      } else {
        d.end = ts;
      }
      break;
    case Kind::move: {
      double s = std::max(0.0, d.press_start + (t - d.anchor));
      if (snap) s = snap_fn(s);
      d.start = s;
      d.end = map.beat_to_seconds(map.seconds_to_beat(s) + d.length_beats);
      break;
    }
    case Kind::none:
      break;
  }
}

std::optional<json> loop_drag_end(const LoopDrag& d, const LoopRange& loop) {
  const double lo = std::min(d.start, d.end), hi = std::max(d.start, d.end);
  if (!(hi - lo > 0.001)) return std::nullopt;
  const bool differs = std::fabs(lo - loop.start) > 1e-6 || std::fabs(hi - loop.end) > 1e-6;
  if (!differs && loop.enabled) return std::nullopt;
  return json{{"loop_start", lo}, {"loop_end", hi}, {"loop_enabled", true}};
}

std::string loop_drag_label(const TempoMap& map, double lo, double hi) {
  const BarPosition a = map.position_at_seconds(lo), b = map.position_at_seconds(hi);
  auto pos = [](const BarPosition& p) {
    return std::to_string(p.bar + 1) + "." + std::to_string(static_cast<int64_t>(std::floor(p.beat_in_bar + 1e-6)) + 1);
  };
  std::string length;
  if (a.beat_in_bar < 1e-4 && b.beat_in_bar < 1e-4) {
    const int64_t n = b.bar - a.bar;
    length = std::to_string(n) + " bar" + (n == 1 ? "" : "s");
  } else {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f beats", map.beats_between(lo, hi));
    length = buf;
  }
  return pos(a) + " \xe2\x80\x93 " + pos(b) + "  \xc2\xb7  " + length;
}

LoopHover loop_hover(const LoopRange& loop, const TimelineView& view, float x) {
  if (!loop.exists()) return LoopHover::elsewhere;
  const float xs = view.x_of(loop.start), xe = view.x_of(loop.end);
  const float ds = std::fabs(x - xs), de = std::fabs(x - xe);
  if (ds <= 6 && ds <= de) return LoopHover::start_handle;
  if (de <= 6) return LoopHover::end_handle;
  if (x > xs && x < xe) return LoopHover::inside;
  return LoopHover::elsewhere;
}

const char* loop_hover_tooltip(LoopHover h) {
  switch (h) {
    case LoopHover::start_handle: return "Drag to move the loop start (Alt: off the grid)";
    case LoopHover::end_handle: return "Drag to move the loop end (Alt: off the grid)";
    case LoopHover::inside:
      return "Drag to move the loop \xc2\xb7 Shift-drag draws a new one \xc2\xb7 double-click turns it on or off";
    case LoopHover::elsewhere: return "Drag to draw a loop";
    case LoopHover::none: break;
  }
  return "";
}

namespace {

// Bar numbers and ticks of the visible range; numbers at least 40 px apart.
void paint_ruler(ImDrawList* dl, const ArrangeFrame& f, const Box& r) {
  const TimelineView& v = f.view;
  const double t0 = v.time_at(r.x0), t1 = v.time_at(r.x1);
  int64_t bar = f.map.position_at_seconds(std::max(t0, 0.0)).bar;
  float last_label = -1e9f;
  for (int visited = 0; visited < 20000; ++visited, ++bar) {
    const double ts = f.map.bar_to_seconds(bar);
    if (ts > t1) break;
    const float x = v.x_of(ts);
    if (x - last_label < 40) {
      ap::vline(dl, std::floor(x), r.y1 - 4, r.y1, rgb(0x3a, 0x3f, 0x46));
      continue;
    }
    last_label = x;
    ap::vline(dl, std::floor(x), r.y0 + 13, r.y1, rgb(0x4a, 0x50, 0x58));
    ap::text(dl, x + 4, r.y0 + 21, Anchor{Align::min, Align::center}, 10, std::to_string(bar + 1), theme::text_dim);
  }
}

}  // namespace

void draw_ruler(App& app, const ArrangeFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Box& r = f.areas.ruler;
  if (r.tiny()) return;
  const Project& project = *app.snapshot();
  const TimelineView& v = f.view;
  ArrangeState& st = app.arrange;
  const ImGuiIO& io = ImGui::GetIO();
  const bool alt = io.KeyAlt, shift = io.KeyShift;
  const bool snap = app.snap && !alt;
  auto snapped = [&](double t) { return snapped_time(snap, v.pps, st.snap_setting, f.map, t); };
  const LoopRange loop{project.loop_start, project.loop_end, project.loop_enabled};

  ap::fill(dl, r, rgb(0x20, 0x23, 0x27));
  ap::fill(dl, Box{r.x0, r.y0, r.x1, r.y0 + 11}, rgb(0x19, 0x1b, 0x1e));
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  paint_ruler(dl, f, r);

  const Response resp = interact(ImRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1)), salt_id("ruler"), Sense::click_and_drag);
  const bool has_pointer = ImGui::IsMousePosValid(&io.MousePos);
  const ImVec2 pos = io.MousePos;
  const ImVec2 origin = io.MouseClickedPos[0];
  bool toggled = false;

  if (resp.drag_started) {
    st.loop_drag_from_band = origin.y < r.y0 + 15;
    st.loop_drag_moved = false;
    if (st.loop_drag_from_band) {
      st.loop_drag = loop_drag_start(loop, v, origin.x, snapped(v.time_at(origin.x)), shift, f.map);
    }
  }
  if (st.loop_drag.active() && has_pointer) {
    if (ImGui::IsMouseDragging(0)) st.loop_drag_moved = true;
    const double t = v.time_at(pos.x);
    loop_drag_update(st.loop_drag, t, snapped(t), snap, f.map, [&](double s) { return snapped(s); });
    ImGui::SetMouseCursor(st.loop_drag.kind == Kind::new_loop ? ImGuiMouseCursor_TextInput
                          : st.loop_drag.kind == Kind::move   ? ImGuiMouseCursor_Hand
                                                              : ImGuiMouseCursor_ResizeEW);
  }
  if (st.loop_drag.active() && (resp.drag_stopped || !ImGui::IsMouseDown(0))) {
    const LoopDrag d = st.loop_drag;
    st.loop_drag = LoopDrag{};
    if (auto args = loop_drag_end(d, loop)) app.send_command("transport_set", *args, default_reply_callback);
  }
  if (resp.double_clicked && has_pointer && pos.y < r.y0 + 15 && loop.exists() &&
      pos.x >= v.x_of(loop.start) - 6 && pos.x <= v.x_of(loop.end) + 6) {
    app.send_command("transport_set", json{{"loop_enabled", !loop.enabled}}, default_reply_callback);
    toggled = true;
  }
  // Seeking below the band, in grid steps while dragging; a click in the
  // band that never became a drag seeks too.
  const bool from_band = st.loop_drag_from_band && (resp.dragged || (resp.clicked && st.loop_drag_moved));
  if (!st.loop_drag.active() && !from_band && !toggled && has_pointer) {
    const double t = snapped(v.time_at(pos.x));
    if (resp.clicked || (resp.dragged && std::fabs(t - st.last_seek) > 1e-6)) {
      st.last_seek = t;
      app.send_command("transport_seek", json{{"time", t}}, default_reply_callback);
    }
  }

  // The loop region in the band.
  const LoopDrag* shown = st.loop_drag.active() ? &st.loop_drag : st.range_preview.active() ? &st.range_preview : nullptr;
  const double lo = shown ? std::min(shown->start, shown->end) : loop.start;
  const double hi = shown ? std::max(shown->start, shown->end) : loop.end;
  LoopHover hover = LoopHover::none;
  if (!shown && resp.hovered && has_pointer && pos.y < r.y0 + 15) hover = loop_hover(loop, v, pos.x);
  if (lo < hi) {
    const float xs = v.x_of(lo), xe = v.x_of(hi);
    const Color fill = !shown && !loop.enabled ? rgb(0x36, 0x3b, 0x42)
                       : hover == LoopHover::inside ? rgb(0xc8, 0x9a, 0x52)
                                                    : color_with_alpha(theme::accent, 0.85f);
    ap::fill(dl, Box{xs, r.y0, xe, r.y0 + 11}, fill);
    const Color handle = loop.enabled || shown ? rgb(0xf0, 0xce, 0x99) : rgb(0x6e, 0x75, 0x7f);
    const bool hot_start = (shown && shown->kind == Kind::start_handle) || hover == LoopHover::start_handle;
    const bool hot_end = (shown && shown->kind == Kind::end_handle) || hover == LoopHover::end_handle;
    ap::fill(dl, Box{xs, r.y0, xs + (hot_start ? 3.0f : 2.0f), r.y0 + 14}, hot_start ? theme::white : handle);
    ap::fill(dl, Box{xs, r.y0 + 11, xs + 6, r.y0 + 13}, hot_start ? theme::white : handle);
    ap::fill(dl, Box{xe - (hot_end ? 3.0f : 2.0f), r.y0, xe, r.y0 + 14}, hot_end ? theme::white : handle);
    ap::fill(dl, Box{xe - 6, r.y0 + 11, xe, r.y0 + 13}, hot_end ? theme::white : handle);
  }
  dl->PopClipRect();
  if (hover != LoopHover::none) {
    ImGui::SetTooltip("%s", loop_hover_tooltip(hover));
    if (hover == LoopHover::start_handle || hover == LoopHover::end_handle) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (hover == LoopHover::inside && !shift) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  } else if (resp.hovered && has_pointer && pos.y >= r.y0 + 15 && !shown) {
    ImGui::SetTooltip("Click to move the playhead");
  }

  // The loop overlay over the track rows, and the drag's label.
  if ((loop.enabled || shown) && lo < hi) {
    const Box& lanes = f.areas.lanes;
    const float xs = std::max(v.x_of(lo), lanes.x0), xe = std::min(v.x_of(hi), lanes.x1);
    if (xs < xe) {
      ap::fill(dl, Box{xs, lanes.y0, xe, f.area.y1}, color_with_alpha(theme::accent, 0.03f));
      ap::vline(dl, v.x_of(lo), lanes.y0, f.area.y1, color_with_alpha(theme::accent, 0.35f));
      ap::vline(dl, v.x_of(hi), lanes.y0, f.area.y1, color_with_alpha(theme::accent, 0.35f));
    }
  }
  if (shown && lo < hi) {
    const std::string label = loop_drag_label(f.map, lo, hi);
    const float w = static_cast<float>(label.size()) * 6.2f + 16;
    float x = (v.x_of(lo) + v.x_of(hi)) / 2 - w / 2;
    x = std::max(r.x0 + 2, std::min(x, r.x1 - w - 2));
    const Box box{x, r.y0 + 33, x + w, r.y0 + 49};
    ap::fill(dl, box, rgb(0x12, 0x13, 0x15), 3);
    dl->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), ap::im(color_with_alpha(theme::accent, 0.6f)), 3);
    ap::text(dl, box.x0 + 7, (box.y0 + box.y1) / 2, Anchor{Align::min, Align::center}, 10, label, theme::text);
  }
}

}  // namespace vornell
