#pragma once
// What the time-based effect panels share: the view box over a row of large
// knobs and a row of small ones, the readout strip at the top of the view,
// the tempo-sync chooser and the note-value knob, and the stamp that says
// when a prepared picture is out of date.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "panels/devices/knobs.h"
#include "panels/devices/panel_state.h"

namespace vornell {

struct ClassicLayout {
  ImRect view, large, small;
  float large_knob = 34, small_knob = 23;
  bool wide = false;
};
// Inset 8 (12 from 780 wide), large knobs 34 (54), small 23 (34); paints the
// controls box and the divider between the two knob rows when `dl` is given.
ClassicLayout classic_panel_layout(ImDrawList* dl, const ImRect& panel);

struct ReadoutPart {
  std::string text;
  Color colour;
};
// A strip across the top of a view box: the title, then the parts, and the
// status right-aligned.
void paint_readout_strip(ImDrawList* dl, const ImRect& view, std::string_view title,
                         std::span<const ReadoutPart> parts, std::string_view status, Color status_colour);

// One row of a note-value table: a length in beats and its label; 0 is "Free".
struct NoteValue {
  double beats;
  std::string_view label;
};
// The row nearest to `beats` (an index into rows).
std::size_t nearest_note_value(std::span<const NoteValue> rows, double beats);
// A knob that steps through the rows' values of a parameter.
void note_value_knob(DevicePanelCtx& ctx, float x, float y, float size, std::string_view name,
                     std::string_view label, Color colour, std::span<const NoteValue> rows);
// A chooser over the rows for a synced parameter; picking "Free" sends 0
// together with `companion` at `companion_value` (the time heard now).
void draw_sync_chooser(DevicePanelCtx& ctx, const ImRect& rect, std::string_view name,
                       std::span<const NoteValue> rows, Color colour, std::string_view companion,
                       double companion_value);

// Equal values, rectangle and flag give equal stamps.
uint64_t param_stamp(std::initializer_list<double> values, const ImRect& rect, bool flag);

// "{:.1} s" below 10 s, else "{:.0} s".
std::string format_seconds(double s);
std::string format_seconds_knob(double s);

}  // namespace vornell
