#pragma once
// Copies of devices and tracks under fresh ids.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

struct EngineState;

// Source device id -> the id of its copy.
using IdMap = std::map<std::string, std::string>;

// A whole copy of the device with a new "fx" id. Built-in devices carry their
// params and stored state. (A running hosted plugin would hand over its
// current state; none run in this build, so the stored state is copied.)
Plugin clone_plugin_with_new_id(const EngineState& state, const Plugin& device);

// A copy of the track with a new id, the name "<name> copy", no clips, no
// automation (mode read), not soloed, armed or monitoring, and every device
// copied under a new id; and the map of old to new device ids.
std::pair<Track, IdMap> clone_track(const EngineState& state, const Track& source);

// Whole copies of the clips, each with a new "clip" id (take ids inside stay).
std::vector<Clip> copy_clips_with_new_ids(const std::vector<Clip>& clips);

// Puts a copy of the track right after it and returns the copy's id.
Result<std::string> insert_track_copy(const EngineState& state, Project& project, const std::string& source_id,
                                      const std::optional<std::string>& name, bool clips, bool automation);

}  // namespace vornell
