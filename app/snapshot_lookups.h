#pragma once
// What panels ask of the current snapshot: clips, devices, parameter values,
// MIDI learn, and the clip selection as a list.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

namespace vornell {

// The first clip with that id in the current snapshot, with its track.
std::optional<std::pair<const Track*, const Clip*>> find_snapshot_clip(const App& app, const std::string& clip_id);

// Makes that clip the selected one: its track (when the snapshot holds it)
// becomes the selected track, the extra clips are dropped. A reply names a
// clip before the frame takes the snapshot that holds it: then its track is
// selected when that snapshot arrives.
void find_clip_index(App& app, const std::string& clip_id);
// Called with each new snapshot.
void select_track_of_awaited_clip(App& app);

// Selects a device of a track or of "master" and opens the inspector.
void select_device(App& app, const std::string& track, const std::string& device_id);

// A value sent but not yet shown, else the device's own, else the
// catalogue's default, else 0.
double param_value(const App& app, const Plugin& device, const std::string& name);

struct MidiLearnState {
  std::optional<std::string> mapping;  // the controller text of a stored mapping
  bool learning = false;               // MIDI learn waits for this parameter
};

// `track` is "master" or a track id; the name of exactly one track is
// also taken for that track (a name two tracks share names neither).
MidiLearnState midi_learn_state(const App& app, const std::string& track, const std::optional<std::string>& device,
                                const std::string& param);

// The selected clip first, then the extra clips still in the snapshot.
std::vector<std::string> selected_clip_ids(const App& app);
void set_selected_clips(App& app, const std::vector<std::string>& ids);

}  // namespace vornell
