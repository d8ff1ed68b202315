#pragma once
// The drag engine behind every control that edits a number by dragging, as a
// plain state machine: the caller hands it the frame's drag flags, pointer
// positions and time, and it decides what to show and when to send. Drawing
// and the toolkit's per-control memory stay with the widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/dsp/catalogue.h"
#include "panels/units.h"

namespace vornell {

// A drag's gesture number; every control of the process draws from one
// counter, first value 1, so no two gestures share a number.
uint64_t next_gesture_number();
// The engine's gesture text of a number: "ui-" and the number.
std::string gesture_text(uint64_t gesture);

struct DragPoint {
  double x = 0, y = 0;
};

// A non-owning reference to the caller's mapping from pointer travel to a
// value: (start value, pointer, press origin, fine) -> value. Copying it
// allocates nothing; the referenced callable must outlive the call.
class DragMapping {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, DragMapping>>>
  DragMapping(const F& f)  // NOLINT: implicit on purpose, callers pass lambdas
      : object_(&f), call_([](const void* o, double s, DragPoint p, DragPoint origin, bool fine) {
          return (*static_cast<const F*>(o))(s, p, origin, fine);
        }) {}
  double operator()(double start, DragPoint pointer, DragPoint origin, bool fine) const {
    return call_(object_, start, pointer, origin, fine);
  }

 private:
  const void* object_;
  double (*call_)(const void*, double, DragPoint, DragPoint, bool);
};

enum class DragPhase : uint8_t { none, dragging, settling };

// The record kept per control between frames.
struct DragState {
  DragPhase phase = DragPhase::none;
  double released_at = 0;
  double start = 0;
  double current = 0;
  uint64_t gesture = 0;
  double last_sent = 0;
  double last_sent_at = 0;
};

// What the toolkit reports of the control this frame.
struct DragInput {
  bool started = false;
  bool dragged = false;
  bool stopped = false;
  std::optional<DragPoint> pointer;
  std::optional<DragPoint> origin;
  bool fine = false;  // Shift held
};

// One frame's result.
struct KnobDrag {
  std::optional<double> end;   // the frame a changed drag ends: the final value
  std::optional<double> send;  // a dragging frame with a new value due
  double shown = 0;            // what the control shows
  uint64_t gesture = 0;        // the gesture of this frame's values
  bool active = false;         // being dragged
  bool redraw = false;         // the control wants the next frame
};

struct DragTiming {
  static constexpr double catch_up = 1e-9;    // settling ends once the engine is this close
  static constexpr double hold = 0.5;         // ...or once this long has passed since the release
  static constexpr double change = 1e-12;     // smaller moves are no change
  static constexpr double send_every = 0.033; // least time between two offers to send
};

// One frame of the drag engine on `state`. `now` is the frame's input time in
// seconds; `value` what the engine reports for the control now.
KnobDrag drag_step(DragState& state, const DragInput& in, double now, double value, DragMapping mapping);

// Pointer travel in points for the full range of a standard knob.
struct KnobTravel {
  double normal = 190;
  double fine = 1000;
};

// The standard knob: position = param_normalized(start) - dy / travel, value
// = param_from_normalized(position).
double standard_knob_value(const ParamSpec& row, double start, DragPoint pointer, DragPoint origin, bool fine,
                           KnobTravel travel = {});

// The same, rounded to the unit's step and kept within the row's range: the
// mapping of controls bound to a parameter.
double bound_knob_value(const ParamSpec& row, ParamUnit unit, double start, DragPoint pointer, DragPoint origin,
                        bool fine, KnobTravel travel = {});

// The hosted-plugin slider: start + dx / width (six times finer with Shift),
// kept within 0..1 and rounded to 0.001.
double slider_bar_value(double start, DragPoint pointer, DragPoint origin, bool fine, double width);

}  // namespace vornell
