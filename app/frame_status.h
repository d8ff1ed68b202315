#pragma once
// The pure parts of a frame: reading the polled engine status, moving the
// level meters, repairing the selection after a new snapshot, and how soon
// the next frame must come.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/startup_selection.h"
#include "engine/model/project.h"

namespace vornell {

struct PolledStatus {
  std::optional<std::pair<double, double>> preview;
  double position = 0;
  uint64_t undo_depth = 0;
  float cpu = 0;
  bool playing = false;
  bool recording = false;
  bool count_in = false;
};

// Reads the status object; a missing key or one of another type gives its
// default.
PolledStatus read_status(const nlohmann::json& status);

struct LevelMeter {
  float level_l = -120, level_r = -120;  // falling bars, dB
  float peak_l = -120, peak_r = -120;    // held peaks, dB
  double peak_time_l = 0, peak_time_r = 0;
};

using LevelMeters = std::unordered_map<std::string, LevelMeter>;

// The frame interval the meters use: at most 0.1 s, NaN as 0.1.
float meter_frame_dt(double dt);

// Moves (or creates) the meter under `key` from a [left, right] dB pair.
void update_level_meter(float frame_dt, double frame_time, LevelMeters& meters, const std::string& key,
                        const nlohmann::json& levels);

// The master meter, then each track's (in key order), from the status.
void update_level_meters(float frame_dt, double frame_time, LevelMeters& meters, const nlohmann::json& status);

// Any bar or held peak above -60 dB.
bool meters_moving(const LevelMeters& meters);

// What keeps frames coming quickly.
struct MotionState {
  bool playing = false;
  bool recording = false;
  bool count_in = false;
  bool preview = false;
  bool meters_moving = false;
  bool assistant_busy = false;
  bool replies_awaited = false;
};

// Seconds until the next frame: 16 ms while anything moves, else 250 ms.
double frame_pacing_seconds(const MotionState& m);

// The device record of a selected device, searched in the master chain or in
// the track's chain, instrument slot and MIDI-effect slot.
std::optional<Plugin> find_selected_device(double position, const Project& project, const std::string& owner,
                                           const std::string& device_id);

// Repairs the selection against a new snapshot (clip, track, device, each on
// its own).
void check_selection(Selection& selection, const Project& project, double position);

}  // namespace vornell
