#pragma once
// Arming tracks for recording, rendering a time range of the project offline,
// and releasing the audio an engine holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/graph/graph.h"

namespace vornell {

class Engine;
struct Project;

// "Take 1", "Take 2", ...: the first base + " " + n that no track is named
// (ASCII letters compared ignoring case).
std::string numbered_track_name(const Project& project, std::string_view base);

// Makes sure something records: arms the named track alone, keeps tracks
// already armed, or makes an armed audio track on `free_input`. Returns the
// id of a track it made. One undo step when it changes anything.
Result<std::optional<std::string>> arm_for_recording(Engine& engine, const nlohmann::json& args, bool input_open,
                                                     const std::vector<std::uint64_t>& free_input);

// Arms exactly that track (buses never), disarming every other.
Status arm_only_track(Engine& engine, const std::string& track_id);

// The longest range render_range renders (its two lists take 2 x 4 bytes per
// frame: 30 minutes at 48 kHz is about 690 MB).
inline constexpr double kMaxRenderSeconds = 30.0 * 60.0;

// Renders [start, end) of the master mix, or of one track (id or name), at
// the engine rate. Playback stops and stays stopped; the audio callbacks
// write silence meanwhile. The caller must not hold the engine lock. A track
// is tapped after its inserts, or before them with `after_chain` false; with
// `probe_chain` the rendered chain (the master's for the mix, the track's
// when tapped after its inserts) is measured by this thread's device probe,
// which the caller takes with take_device_probe().
Result<StereoAudio> render_range(Engine& engine, const std::optional<std::string>& track, double start, double end,
                                 bool after_chain = true, bool probe_chain = false);

// Empties the project's assets and the engine's decoded audio (one undo step
// when there were assets).
Status clear_assets(Engine& engine);

}  // namespace vornell
