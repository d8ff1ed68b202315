#pragma once
// Dragging in the clip lanes: moving a clip in time and between tracks,
// trimming either edge, shaping the fades; and the commands a drag ends
// with. Plain functions of the drag state, the project and the pointer.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/arrangement/arrange_state.h"
#include "app/arrangement/hit_test.h"
#include "app/arrangement/timeline.h"

namespace vornell {

class TempoMap;

// A command to send: its name and arguments.
struct PendingCommand {
  std::string name;
  nlohmann::json args;
  bool operator==(const PendingCommand&) const = default;
};

// round(x x 100000) / 100000, halves away from zero; not finite: null.
nlohmann::json round5(double x);

// "multi-" and the frame time in whole milliseconds, then "-" and the
// batch's sequence number, so two batches of one frame never share an undo step.
std::string multi_gesture_id(double frame_time, uint64_t sequence);

// A MIDI clip's notes moved earlier by `beats`.
std::vector<Note> shift_notes_by_beats(const std::vector<Note>& notes, double beats);

// What a drag update needs of the frame.
struct DragFrame {
  const Project& project;
  const TempoMap& map;
  const RowLayout& rows;
  float track_h = 68;
  double pps = 58;
  SnapSetting setting;
  bool snap = true;  // snapping on and Alt not held
};

// The drag state at a press on a clip; `press_time` is the time at the press x.
ClipDragState begin_clip_drag(const ClipHit& hit, double press_time);

// One frame of the drag with the pointer at time t and height y.
void update_clip_drag(ClipDragState& drag, const DragFrame& frame, double t, float y);

// The commands a released drag sends, in order; empty when nothing changed.
// `selected` is the clip selection, primary first; `alt` whether Alt is held.
std::vector<PendingCommand> clip_drag_end_commands(const ClipDragState& drag, const Project& project,
                                                   std::span<const std::string> selected, bool alt,
                                                   const std::string& gesture);

// The shortest a trim may make a clip: 8 px at the zoom or the clip's own
// length when shorter, never under one sample.
double min_clip_length(double pps, double length, double sample_rate);

}  // namespace vornell
