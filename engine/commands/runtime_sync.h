#pragma once
// Brings the engine's runtime (decoded audio, device processors, hosted
// plugin instances, the processing graph) in line with the project after any
// change. Problems become warnings in the engine state; nothing fails.
#include <cstdint>
#include <string_view>

namespace vornell {

struct EngineState;
class AudioShared;

// The caller holds the engine lock. Does not publish: the caller calls
// publish_state afterwards.
void apply_project(EngineState& state, AudioShared& audio);

// Builds a new graph from the project and swaps it in; graph generation + 1.
void rebuild_graph(EngineState& state, AudioShared& audio);

// Copies the saved state of every live hosted plugin back into the project.
void sync_device_states(EngineState& state);

// 64-bit FNV-1a over the bytes of a state text.
std::uint64_t state_hash(std::string_view text);

}  // namespace vornell
