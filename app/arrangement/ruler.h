#pragma once
// The ruler above the lanes: bar numbers, seeking the playhead by click or
// drag, and the loop band along its top where the loop is drawn and dragged.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/arrangement/arrange_state.h"
#include "app/arrangement/timeline.h"

namespace vornell {

class App;
class TempoMap;
struct ArrangeFrame;

// The project's loop as the band reads it.
struct LoopRange {
  double start = 0, end = 0;
  bool enabled = false;
  bool exists() const { return end > start + 1e-6; }
};

// What a press in the band starts: a handle within 6 px (the start handle
// when nearer or equal), a move inside the loop (not with Shift), else a
// new loop from the snapped press time.
LoopDrag loop_drag_start(const LoopRange& loop, const TimelineView& view, float press_x, double snapped_press,
                         bool shift, const TempoMap& map);

// One frame of the drag: `t` the time at the pointer, `ts` its snapped
// form; `snap` whether a moved loop's start snaps (`snap_fn` does it).
void loop_drag_update(LoopDrag& d, double t, double ts, bool snap, const TempoMap& map,
                      const std::function<double(double)>& snap_fn);

// The transport_set arguments a released drag sends, or none.
std::optional<nlohmann::json> loop_drag_end(const LoopDrag& d, const LoopRange& loop);

// "3.1 – 5.1  ·  2 bars" or "3.2 – 4.1  ·  3.00 beats".
std::string loop_drag_label(const TempoMap& map, double lo, double hi);

enum class LoopHover : uint8_t { none, start_handle, end_handle, inside, elsewhere };
LoopHover loop_hover(const LoopRange& loop, const TimelineView& view, float x);
const char* loop_hover_tooltip(LoopHover h);

// Draws the ruler and handles it (step 11), then the loop overlay.
void draw_ruler(App& app, const ArrangeFrame& f);

}  // namespace vornell
