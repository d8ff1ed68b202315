#pragma once
// What the arrangement keeps between frames beyond the App's zoom, scroll,
// row height and snap switch: the grid choice, the drags in progress, the
// rubber band, the dropped files and the waveform peaks. UI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/arrangement/grid.h"
#include "app/layout_math.h"
#include "engine/model/project.h"

namespace vornell {

// The part of a clip under a point.
enum class ClipZone : uint8_t { body = 0, left_edge = 1, right_edge = 2, fade_in = 3, fade_out = 4 };

// A clip being dragged: as it was, and as the drag would leave it.
struct ClipDragState {
  Clip before;
  Clip ghost;
  double grab_offset = 0;  // time under the press minus the clip's start
  size_t source_track = 0;
  size_t target_track = 0;
  bool to_new_track = false;
  ClipZone zone = ClipZone::body;
};

// A committed drag shown in place of the clip until the engine's next state.
struct DropGhost {
  ClipDragState drag;
  uint64_t generation = 0;
  double committed_at = 0;
};

// The ruler's loop drag (and a second range shown in the loop band).
struct LoopDrag {
  enum class Kind : uint8_t { none, new_loop, start_handle, end_handle, move };
  Kind kind = Kind::none;
  double anchor = 0;
  double press_start = 0;
  double length_beats = 0;
  double start = 0, end = 0;  // not ordered while dragging
  bool active() const { return kind != Kind::none; }
};

struct CrossfadeDrag {
  std::string first, second;
  double centre = 0, length = 0;
};

// The waveform overview of one asset: min and max per column.
struct PeakData {
  std::vector<float> min, max;
};
// Peak data with coarser copies: level k has about n / 2^k columns, each
// the min and max of two columns of the level before. A painter reads the
// level whose columns are closest to one per pixel, so the work per frame
// follows the visible width, not the audio's length.
struct PeakLevels {
  std::vector<PeakData> levels;  // levels[0] is the engine's data
};
struct PeakEntry {
  std::shared_ptr<const PeakLevels> data;  // none while the request runs
  double requested_at = 0;
};

// The phrases of a comped clip's takes as the scoring reply gave them.
struct TakesScoreEntry {
  nlohmann::json phrases = nlohmann::json::array();
  bool waiting = false;
};

struct ArrangeState {
  SnapSetting snap_setting = SnapSetting::automatic();
  uint8_t tempo_lane_mode = 2;  // 0 hidden, 1 shown, 2 automatic
  std::optional<double> record_start;
  LoopDrag loop_drag, range_preview;
  double last_seek = -1;
  bool loop_drag_from_band = false;
  bool loop_drag_moved = false;

  bool lanes_dragging = false;  // the press on the lanes has become a drag
  std::optional<ClipDragState> clip_drag;
  std::optional<DropGhost> clip_drop_ghost;
  std::optional<std::pair<std::string, double>> cut_preview;  // (track id, time)

  std::optional<std::string> context_clip, context_track;
  double context_time = 0;

  std::pair<float, float> marquee_origin{0, 0};
  std::optional<std::vector<std::string>> marquee_base;
  std::optional<Box> marquee_rect;

  std::optional<CrossfadeDrag> crossfade_drag;

  // Files dropped on the window and when; another panel may claim a drop
  // over its own rectangle for a short while.
  std::optional<std::vector<std::string>> pending_dropped_files;
  double dropped_files_at = 0;
  std::optional<std::pair<Box, double>> drop_claim;
  bool files_dragged_over = false;
  std::set<std::string> take_lanes_shown;

  // The starter panel's request text.
  std::string assistant_input;
  bool dialogs_suppressed = false;

  std::map<std::string, TakesScoreEntry> takes_score_cache;
  // Where the project's video file was last found (key, path, when).
  std::optional<std::string> video_file_cache;

  // Waveform peaks by asset id.
  std::map<std::string, PeakEntry> peak_cache;

  // Batches of commands sent in one frame get distinct gesture ids.
  uint64_t gesture_sequence = 0;
};

}  // namespace vornell
