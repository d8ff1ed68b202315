#pragma once
// What the arrangement's headers, automation lanes, marker strip and tempo
// lane keep between frames: gestures in progress and the frame's hit lists.
// UI thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/arrangement/automation_lane.h"
#include "app/arrangement/live_recording.h"
#include "app/arrangement/tempo_lane.h"
#include "app/layout_math.h"
#include "engine/model/project.h"

namespace vornell {

struct LaneRef {
  std::string target, key;
  bool operator==(const LaneRef&) const = default;
};

struct LaneSelection {
  std::string target, key;
  double t0 = 0, t1 = 0;
};

struct PendingLaneDrag {
  LaneDrag drag;
  uint64_t snapshot_id = 0;
  double released_at = 0;
};

struct MarkerDrag {
  std::string id;
  double grab_offset = 0;
  double time = 0;
};

struct MarkerRename {
  std::string id;
  std::string text;
  bool focus_requested = false;
};

// The shared edit state of the automation lanes and the marker strip (the
// Delete action reads its own copy of the selection from the action state).
struct LaneEditState {
  std::optional<LaneDrag> lane_drag;
  std::optional<PendingLaneDrag> pending_drag;
  std::optional<LaneSelection> selection;
  std::optional<LaneRef> focused_lane;
  std::optional<std::pair<LaneRef, size_t>> hovered_point;
  bool pencil = false;
  bool picker_opened = false;
  LaneClipboard clipboard;
  std::optional<MarkerDrag> marker_drag;
  std::optional<MarkerRename> marker_rename;
};

// An insert chip being dragged between track headers.
struct InsertDrag {
  std::string track_id;
  Plugin insert;
  size_t index = 0;
  bool moved = false;
  float press_x = 0, press_y = 0;
};
struct InsertChipTarget {
  std::string track_id;
  size_t index;
  Box rect;
};
struct InsertSlotTarget {
  std::string track_id;
  Box rect;
};

struct MeterFlagDrag {
  int64_t source_bar = 0, target_bar = 0;
};

struct ArrangeEditState {
  LaneEditState automation;
  TempoPointDrag tempo_drag;
  std::optional<size_t> tempo_hovered;
  std::optional<MeterFlagDrag> meter_flag_drag;
  std::optional<InsertDrag> insert_drag;
  std::vector<InsertChipTarget> insert_chip_targets;
  std::vector<InsertSlotTarget> insert_slot_targets;
  std::optional<std::pair<std::string, std::string>> header_insert_focus;  // (track id, insert id)
  // Live recording: filled from the engine's live state where it has one
  // (tests set it directly).
  LiveView live;
  // A track name being edited in its header.
  std::optional<MarkerRename> track_rename;
  // Meter pickers by caller key: (custom text, last error).
  std::map<std::string, std::pair<std::string, std::string>> meter_pickers;
  bool header_pressed = false;
};

}  // namespace vornell
