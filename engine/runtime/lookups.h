#pragma once
// Lookups that command handlers run on the state they hold under the engine
// lock, storing rendered audio as a new asset, and two path helpers. Their
// error texts reach the user and the assistant unchanged.
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/model/project.h"
#include "engine/runtime/engine.h"

namespace vornell {

// The clip with exactly that id (tracks in order, clips in order), or
// "no clip '<id>'".
Result<const Clip*> find_clip(const EngineState& state, const std::string& clip_id);
Result<Clip*> find_clip_mut(EngineState& state, const std::string& clip_id);

// A copy of the device on a target ("master" exactly, else a track id or
// name) chosen by a loose description: "instrument" (any case), an exact id,
// then the first type or name equal ignoring case. Fails with
// "no plugin '<text>' on <target>. There: <Name (id), ...>".
Result<Plugin> find_plugin_on_target(const EngineState& state, const std::string& target,
                                     const std::string& device);

// Every device of the project: per track its instrument, its MIDI effect and
// its chain, then the master chain.
std::vector<const Plugin*> all_plugins(const Project& project);
// The devices of a track in lookup order: instrument, MIDI effect, chain.
std::vector<const Plugin*> track_devices(const Track& track);

// Writes the channels as a 32-bit float WAV named "<stem>_<id>.wav" into
// folder, registers it as a project asset and in the decoded-asset cache,
// and returns the new asset id; on a write error nothing is registered.
Result<std::string> add_rendered_asset(EngineState& state, const std::string& name,
                                       const std::vector<std::vector<float>>& channels,
                                       const std::string& folder);

// The file stem add_rendered_asset uses: every character that is neither a
// letter nor a digit nor "-" becomes "_", and so does a leading "-"; the stem
// ends after at most 128 bytes of whole characters.
std::string rendered_asset_stem(const std::string& name);

// expand_home (engine/core/paths.h), then every trailing "/" and "\" removed.
std::string normalize_folder_path(const std::string& path);

}  // namespace vornell
