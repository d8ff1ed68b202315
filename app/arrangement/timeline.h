#pragma once
// The arrangement's geometry as plain arithmetic: its bands, the one
// time-to-pixel mapping every time-based lane shares, the vertical layout of
// the track rows, and the zoom, scroll and follow rules of a frame. Drawing
// code only paints what these return.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/layout_math.h"

namespace vornell {

struct Project;

namespace arrange_size {
constexpr float kHeaderW = 304;      // the header column; lanes start right of it
constexpr float kRulerH = 30;        // ruler and corner toolbar
constexpr float kTempoLaneH = 54;
constexpr float kMarkerH = 18;
constexpr float kVideoH = 46;
constexpr float kAddRowH = 44;
constexpr float kMasterHeaderH = 22;
constexpr float kAutomationLaneH = 60;
constexpr double kPpsMin = 3, kPpsMax = 4000;
constexpr float kTrackHMin = 30, kTrackHMax = 160;
}  // namespace arrange_size

double clamp_pps(double pps);
float clamp_track_h(float track_h);

// The time-to-pixel mapping handed by value to every painter of a
// time-based lane. All lanes share rect.x0, so a time has one x everywhere.
struct TimelineView {
  Box rect;  // the track area: lanes left .. right, rows top .. bottom
  double scroll_x = 0;
  double pps = 58;

  // The product is taken in doubles and rounded to float before the
  // addition, so far-right times keep their precision.
  float x_of(double t) const { return rect.x0 + static_cast<float>((t - scroll_x) * pps); }
  double time_at(float x) const { return scroll_x + (static_cast<double>(x) - rect.x0) / pps; }
};

// The vertical layout of the track rows: row_offsets holds one entry per
// track plus one (the bottom of the last row).
struct RowLayout {
  std::vector<float> row_offsets{0.0f};
  Box rect;  // same rectangle as the TimelineView's
  float scroll_y = 0;

  size_t track_count() const { return row_offsets.empty() ? 0 : row_offsets.size() - 1; }
  // Top of row i; indices past the end give the bottom of the last row.
  float row_top(size_t i) const {
    if (row_offsets.empty()) return rect.y0 - scroll_y;
    return rect.y0 + row_offsets[std::min(i, row_offsets.size() - 1)] - scroll_y;
  }
  // The row whose main lane (row_top .. row_top + track_h) holds y; take and
  // automation lanes of a row do not count.
  std::optional<size_t> lane_row_at(float y, float track_h) const;
};

// The name the lane painters use for the same layout.
using TrackRows = RowLayout;

// 60 px per shown automation lane, summed over the tracks before each row:
// tracks + 1 entries, the first 0.
std::vector<float> automation_lane_offsets(const Project& project);

// Extra height of each track's open take lanes, summed like the automation
// offsets: 22 + 36 x the most takes of an unflattened take group among the
// track's clips, for tracks whose take lanes are shown.
std::vector<float> take_lane_offsets(const Project& project, const std::set<std::string>& shown);
// Height of one track's take-lane area (0 when none is shown).
float take_lane_height(const Project& project, size_t track_index, const std::set<std::string>& shown);

// Entry per index of first..last (inclusive): i x track_h + take[i] +
// automation[i]. Empty when first > last; the extra lists must cover the range.
std::vector<float> track_row_tops(size_t first, size_t last, float track_h, const std::vector<float>& take_extra,
                                  const std::vector<float>& automation_extra);

// The bands of the arrangement rectangle, top to bottom.
struct ArrangeAreas {
  Box corner;        // toolbar over the header column
  Box ruler;         // right of the corner
  Box tempo_lane;    // full width; zero height when hidden
  Box marker_strip;  // full width
  Box video_lane;    // full width; zero height without a video
  Box headers;       // header column beside the rows
  Box lanes;         // the track area (TimelineView::rect)
  float lane_width() const { return lanes.width(); }
};
ArrangeAreas arrange_areas(const Box& area, bool tempo_lane_shown, bool has_video);

// Whether the tempo lane shows: mode 1, or 2 with a tempo point or meter change.
bool tempo_lane_shown(uint8_t mode, const Project& project);

// The latest clip end over all tracks (0 without clips).
double latest_clip_end(const Project& project);

// Row offsets of the frame plus what lies below the last row.
struct RowMetrics {
  std::vector<float> row_offsets;
  float master_block = 0;  // 22 + 60 per shown master lane, or 0
  float content_height = 0;
};
RowMetrics row_metrics(const Project& project, float track_h, const std::set<std::string>& take_lanes_shown);

// --- one frame's view changes ---

struct ViewState {
  double pps = 58;
  double scroll_x = 0;
  float scroll_y = 0;
  bool fit_pending = false;
};

// Zoom to fit: consumed once the lanes are wider than 50 px; changes the view
// only when the latest clip ends after the first second.
void zoom_to_fit(ViewState& v, float lane_width, double latest_end);

struct ScrollInput {
  float dx = 0, dy = 0;  // scroll delta in pixels
  float zoom = 1;        // zoom factor of the frame's gesture
  std::optional<float> pointer_x, pointer_y;
};
// Zoom about the pointer and scroll, by where the pointer is: over the lanes
// everything applies, over the header column only the vertical scroll.
void apply_zoom_scroll(ViewState& v, const ScrollInput& in, const ArrangeAreas& areas, const Box& arrange);

// Keeps scroll_y within 0 .. content height - visible height.
float clamp_scroll_y(float scroll_y, float content_height, float visible_height);

// While playing (and no clip is dragged): a page jump when the playhead
// leaves 0 .. 97 % of the view, leaving 8 % of the width before it.
// `pps` is the zoom from before this frame's gesture.
double follow_playhead(double scroll_x, double position, double pps, float lane_width);

}  // namespace vornell
