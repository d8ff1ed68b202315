#pragma once
// The transport bar across the top of the window: Projects and files
// buttons, the project's name, undo and redo, the transport buttons, the
// position, TEMPO, SIG and KEY fields, the CPU meter and the chips. It edits
// nothing itself: every change leaves as a named command.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layout_math.h"
#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

class App;

struct BarSizes {
  bool compact = false;
  float gap = 12, position = 214, tempo = 74, sig = 54, key = 112;
  float cluster = 686;  // W
};
// Compact below 1250 pixels.
BarSizes bar_sizes(float width);

// The centre cluster's left edge: centred, never closer than 250 to the left.
float cluster_left(float left, float right, float cluster_width);

struct ChipWidths {
  float assistant = 84, audio = 58, exported = 62;
};
ChipWidths chip_widths(float right, float cluster_end);

struct CpuMeterLook {
  float fraction = 0;  // 0..1
  std::string text;    // "{:.0}%"
  Color color;
};
CpuMeterLook cpu_meter_look(float cpu);

// The bpm a committed TEMPO value sends: one decimal, half away from zero;
// nothing for a value no different from the old one or not finite.
std::optional<double> tempo_to_send(double old_bpm, double value);

// What the TEMPO field shows and edits.
struct TempoField {
  enum class Kind { project_bpm, point, read_only } kind = Kind::project_bpm;
  size_t point = 0;  // index in the project's list (point)
  double bpm = 120;  // the value shown
};
TempoField tempo_field(const Project& project, double position, bool playing);

// "C maj", "A min", "D dorian".
std::string key_text(const std::string& key, const std::string& scale);
// Minutes and seconds of max(position, 0): 65.25 s reads "1:05.250".
std::string minutes_seconds_text(double position);
// Bar, beat and quarter of the beat, all from 1: "17.3.2".
std::string bar_beat_text(const Project& project, double position);
// The time signature in effect at the playhead, "3/4".
std::string signature_text(const Project& project, double position);

// The bar, counted from 1, where the signature in effect at the playhead
// starts: the last change at or before the playhead's bar, else 1.
int64_t signature_start_bar(const Project& project, double position);

// The project's scale names, in menu order.
const std::vector<std::string>& project_scale_names();
// The pitch names C to B.
const std::vector<std::string>& pitch_names();

// The record button's action: stop a recording, record on armed tracks, or
// say how to arm one.
void toggle_recording(App& app);

// Draws the bar into its region for this frame and acts on its clicks.
void draw_transport_bar(App& app, const Box& region);

}  // namespace vornell
