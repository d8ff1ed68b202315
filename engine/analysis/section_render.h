#pragma once
// Turning a render target named in a command (the mix, a track or a clip)
// and an optional time range into stereo audio to measure, and the meters
// that an analysis reads off the inserts of the rendered chain.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/decoded_audio.h"
#include "engine/core/result.h"
#include "engine/graph/graph.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
struct EngineState;

struct RenderedSection {
  std::vector<float> left, right;
  float sample_rate = 48000.0f;
  std::string description;  // what was measured ("measured" in results)
};

struct RenderTarget {
  enum class Kind { mix, track, clip } kind = Kind::mix;
  std::string id;  // track or clip id
};

// "mix" / "master" (any letter case), else a clip id, else a track id or
// name. Takes the engine lock itself.
Result<RenderTarget> resolve_render_target(Engine& engine, const std::string& target);

// Renders the target offline through the current graph (mix, track) or reads
// a clip's audio with its clip gain. The caller must not hold the engine lock.
Result<RenderedSection> render_section(Engine& engine, const std::string& target, std::optional<double> start,
                                       std::optional<double> end, bool after_inserts);

// The audible part of an audio clip's source: views into shared decoded
// audio, kept alive by `audio`. For tuning, the source of an earlier tuning
// is reused while the clip still spans it, and `tune` carries its state.
struct ClipAudio {
  SharedAudio audio;
  std::vector<std::span<const float>> channels;
  std::uint64_t start = 0, end = 0;
  std::optional<TuneState> tune;
};
// Under the engine lock (the caller holds `state`).
Result<ClipAudio> clip_audio(const EngineState& state, const std::string& clip_id);
Result<ClipAudio> clip_audio_for_tuning(const EngineState& state, const Clip& clip);
// Sum of all channels over the first channel's length, divided by the count.
std::vector<float> downmix(const ClipAudio& audio);

// Per-thread insert metering around one render: open, render, take.
void open_insert_meters();
// The readings of the rendered chain's inserts (empty when none was metered),
// closing the capture.
std::vector<DeviceStats> take_insert_meters();
bool insert_meters_open();

// One row of the `inserts` list of an analysis.
nlohmann::json insert_report_row(const Plugin& device, const DeviceStats& meter);

}  // namespace vornell
