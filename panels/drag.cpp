#include "panels/drag.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vornell {

namespace {
std::atomic<uint64_t> g_gesture_counter{1};
}  // namespace

uint64_t next_gesture_number() { return g_gesture_counter.fetch_add(1, std::memory_order_relaxed); }

std::string gesture_text(uint64_t gesture) { return "ui-" + std::to_string(gesture); }

KnobDrag drag_step(DragState& st, const DragInput& in, double now, double value, DragMapping mapping) {
  // An idle control draws a fresh number every frame, so a one-off change made
  // on such a frame (a reset, a typed value) carries a gesture of its own.
  auto idle = [&] {
    st = DragState{};
    st.gesture = next_gesture_number();
    KnobDrag r;
    r.shown = value;
    r.gesture = st.gesture;
    return r;
  };

  if (in.started) {
    st.start = st.current = st.last_sent = value;
    st.gesture = next_gesture_number();
    st.last_sent_at = now;
    st.phase = DragPhase::dragging;
  } else if (st.phase == DragPhase::none) {
    return idle();
  } else if (st.phase == DragPhase::settling) {
    if (std::fabs(value - st.current) < DragTiming::catch_up || now - st.released_at > DragTiming::hold)
      return idle();
    KnobDrag r;
    r.shown = st.current;
    r.gesture = st.gesture;
    r.redraw = true;
    return r;
  }

  KnobDrag r;
  r.gesture = st.gesture;
  if (in.dragged) {
    if (in.pointer && in.origin) st.current = mapping(st.start, *in.pointer, *in.origin, in.fine);
    if (std::fabs(st.current - st.last_sent) > DragTiming::change && now - st.last_sent_at >= DragTiming::send_every) {
      r.send = st.current;
      st.last_sent = st.current;
      st.last_sent_at = now;
    }
    st.phase = DragPhase::dragging;
    r.shown = st.current;
    r.active = true;
    r.redraw = true;
    return r;
  }
  if (in.stopped && std::fabs(st.current - st.start) > DragTiming::change) {
    st.phase = DragPhase::settling;
    st.released_at = now;
    r.end = st.current;
    r.shown = st.current;
    r.redraw = true;
    return r;
  }
  return idle();
}

double standard_knob_value(const ParamSpec& row, double start, DragPoint pointer, DragPoint origin, bool fine,
                           KnobTravel travel) {
  double dy = pointer.y - origin.y;
  double position = param_normalized(row, start) - dy / (fine ? travel.fine : travel.normal);
  return param_from_normalized(row, position);
}

double bound_knob_value(const ParamSpec& row, ParamUnit unit, double start, DragPoint pointer, DragPoint origin,
                        bool fine, KnobTravel travel) {
  double raw = standard_knob_value(row, start, pointer, origin, fine, travel);
  return clamp_value(snap_param_value(raw, unit), row.min, row.max);
}

double slider_bar_value(double start, DragPoint pointer, DragPoint origin, bool fine, double width) {
  double offset = (pointer.x - origin.x) / (fine ? 6.0 : 1.0);
  double v = clamp_value(start + offset / std::max(width, 1.0), 0.0, 1.0);
  return std::round(v * 1000) / 1000;
}

}  // namespace vornell
