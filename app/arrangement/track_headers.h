#pragma once
// The track header column as plain arithmetic: where a header's rows, chips,
// meters and insert area go at each height, the colours it is painted in,
// the ADD row, and how a click on a header changes the track selection.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layout_math.h"
#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

namespace header_size {
constexpr float kColumn = 304;     // header column width
constexpr float kLaneHeight = 60;  // one automation lane
constexpr float kChipW = 20, kChipH = 18, kChipStep = 23;
constexpr float kShortBelow = 52;  // a second row from here on
constexpr float kTallFrom = 66;    // the insert row from here on
constexpr float kTallFull = 82;    // the tall layout fully opened out
}  // namespace header_size

// How much a header shows at its height.
enum class HeaderMode { hidden, tall, medium, short_ };

struct HeaderChip {
  const char* label;
  const char* key;  // the track field `track_set` changes
  const char* hover;
  Color on_color;
  Box rect;
};

struct HeaderLayout {
  HeaderMode mode = HeaderMode::short_;
  float cluster_left = 0;  // BX: the automation button's left edge
  float row1 = 0;          // Y1
  std::optional<float> row2;  // Y2; only with a second row
  std::optional<Box> insert_row;  // tall: the row of insert badges
  std::optional<Box> fx_badge;    // medium and short: the compact badge
  Box name;                       // name area (before a MIDI chip takes its part)
  Box automation_button;
  std::vector<HeaderChip> chips;  // M S R I (buses: M S)
  Box meter_left, meter_right;
  // Second row
  std::optional<Box> volume_bar, pan_knob, kind_item;
  float volume_text_x = 0;
};

// The layout of one header in rectangle `r`. `take_reserve` is the width the
// take toggle keeps at the insert row's right end (tall headers).
HeaderLayout header_layout(Box r, TrackKind kind, bool inserts_hidden, float take_reserve = 0);

// The MIDI-in chip: it is drawn only when it leaves the name 40 px; then it
// sits at the name area's right end and the name gives way.
struct MidiChipPlace {
  std::optional<Box> chip;
  Box name;
};
MidiChipPlace place_midi_chip(const Box& name_area, std::string_view label);

// Track header colours.
Color header_background(bool multi_selected, bool selected);
// The colour strip (`muted` darkens it) and, with muted = false, the volume
// bar's colour; buses are moved towards grey.
Color header_strip_color(std::string_view hex, TrackKind kind, bool muted);
// The colour of a track's automation lanes in the header column.
Color header_lane_color(std::string_view hex, TrackKind kind);

// "Bus  ·  {} in": tracks feeding a bus by their output, else by a send; each
// track counts once.
size_t bus_input_count(const std::vector<Track>& tracks, std::string_view bus_id);
// A committed rename: the trimmed text, nothing when empty or unchanged.
std::optional<std::string> committed_track_name(const std::string& current, const std::string& text);
std::string audio_input_text(const std::vector<uint64_t>& input);

// --- the column ---
struct ColumnRow {
  size_t index;
  float row_top;
  bool visible;           // the header is drawn
  float lanes_top;        // where the track's automation lane headers begin
  size_t shown_lanes;
};
struct ColumnPlan {
  std::vector<ColumnRow> rows;
  float add_top = 0;                     // y_add
  std::optional<Box> master_header;      // when the master has a shown lane
  float master_lanes_top = 0;
  bool add_row_visible = false;
};
// `offsets` has one entry per track plus the end (the row layout of the frame).
ColumnPlan plan_header_column(const Project& project, const std::vector<float>& offsets, float rows_top,
                              float column_bottom, float scroll_y, float track_h, float left);

size_t shown_lane_count(const Automation& automation);

struct AddButton {
  const char* action;
  int icon;
  Box rect;
};
std::vector<AddButton> add_row_buttons(float left, float add_top);

// --- selection ---
struct TrackSelectionState {
  std::optional<std::string> selected;  // the anchor
  std::vector<std::string> group;
};
TrackSelectionState select_track_click(const TrackSelectionState& now, const std::vector<std::string>& track_ids,
                                       const std::string& clicked, bool shift, bool command);
bool is_multi_selected(const TrackSelectionState& now, const std::vector<std::string>& track_ids,
                       std::string_view track_id);

}  // namespace vornell

namespace vornell {

// --- insert drag between headers ---
// What a dropped insert becomes: `fx_move` within its own track (nothing when
// its place does not change), else `fx_copy` (moving unless Alt is held).
struct InsertDropTarget {
  std::string track_id;
  std::optional<size_t> chip_index;  // a drop on a chip; none for a free slot
};
struct InsertDropCommand {
  std::string name;
  nlohmann::json args;
};
std::optional<InsertDropCommand> insert_drop_command(const std::string& source_track, const std::string& insert_id,
                                                     size_t source_index, const InsertDropTarget& target,
                                                     size_t target_chain_length, bool alt);

// The drag label: "Move {} to {}", "Copy {} to {}", "Copy {}" or the name alone.
std::string insert_drag_label(const std::string& insert_name, bool other_track, const std::string& dest_name,
                              bool alt);

}  // namespace vornell
