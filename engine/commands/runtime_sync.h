#pragma once
// Brings the engine's runtime (decoded audio, device processors, hosted
// plugin instances, the processing graph) in line with the project after any
// change. Problems become warnings in the engine state; nothing fails.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/dsp/processor.h"

namespace vornell {

struct EngineState;
struct Plugin;
class AudioShared;

// The caller holds the engine lock. Does not publish: the caller calls
// publish_state afterwards.
void apply_project(EngineState& state, AudioShared& audio);

// Builds a new graph from the project and swaps it in; graph generation + 1.
void rebuild_graph(EngineState& state, AudioShared& audio);

// The parameters of a built-in device with the values of its read-enabled
// automation lanes at the playhead (the first track whose lanes name it, else
// the master's); none when no lane applies.
std::optional<ParamMap> automated_params(const EngineState& state, const Plugin& device, const AudioShared& audio);

// Waits (briefly, and only while an output plays) for the audio thread to
// take the settings posted to these devices, then applies what is left here.
void settle_posted_settings(const std::vector<SharedDevice*>& posted, const AudioShared& audio);

// Copies the saved state of every live hosted plugin back into the project.
void sync_device_states(EngineState& state);

// 64-bit FNV-1a over the bytes of a state text.
std::uint64_t state_hash(std::string_view text);

}  // namespace vornell
