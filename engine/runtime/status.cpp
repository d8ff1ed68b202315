// The status the window polls every frame. Everything here is read from
// atomics and from the current graph, never under the engine lock.
#include <cmath>

#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {

namespace {

nlohmann::json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

double peak_db(float peak) {
  if (!(peak > 1e-9f)) {
    // NaN stays NaN so that it turns into null below.
    if (std::isnan(peak)) return peak;
    return -120.0;
  }
  double db = 20.0 * std::log10(static_cast<double>(peak));
  if (std::isfinite(db) && db < -120.0) db = -120.0;
  return db;
}

nlohmann::json take_levels(const std::shared_ptr<TrackRuntime>& runtime) {
  if (!runtime) return meter_levels_db(0.0f, 0.0f);
  float left = runtime->peak_left.exchange(0.0f);
  float right = runtime->peak_right.exchange(0.0f);
  return meter_levels_db(left, right);
}

}  // namespace

nlohmann::json meter_levels_db(float left, float right) {
  nlohmann::json::array_t pair;
  pair.reserve(2);
  pair.emplace_back(finite_or_null(peak_db(left)));
  pair.emplace_back(finite_or_null(peak_db(right)));
  return nlohmann::json(std::move(pair));
}

EngineStatus engine_status(const Engine& engine) {
  const AudioShared& audio = *engine.audio;
  std::shared_ptr<Graph> graph = audio.load_graph();
  std::uint32_t rate_u = audio.sample_rate.load();
  const double rate = rate_u == 0 ? 1.0 : static_cast<double>(rate_u);

  nlohmann::json::object_t tracks;
  if (graph) {
    for (const LayoutEntry& entry : graph->entries) {
      // A later entry with the same id replaces the earlier pair.
      tracks.insert_or_assign(entry.id, take_levels(entry.runtime));
    }
  }

  const bool playing = audio.playing.load();
  std::uint64_t frames = audio.position.load();
  const std::uint64_t latency = graph ? graph->graph_latency : 0;
  // While playing, what is heard lags what is processed by the graph latency.
  if (playing) frames = frames > latency ? frames - latency : 0;

  nlohmann::json preview = nullptr;
  const PreviewPlayer& voice = audio.preview;
  if (voice.state.load() != PreviewPlayer::Idle) {
    std::shared_ptr<const StereoBuffer> buffer = voice.buffer.current();
    const double length = buffer ? static_cast<double>(buffer->left.size()) : 0.0;
    preview = nlohmann::json::array(
        {finite_or_null(static_cast<double>(voice.read_pos.load()) / rate), finite_or_null(length / rate)});
  }

  nlohmann::json status = nlohmann::json::object();
  // Why the output stopped on its own (null while it runs or was closed on
  // purpose), so a window or agent can tell silence from a lost device.
  const std::string lost = audio.output_lost();
  status["audio_lost"] = lost.empty() ? nlohmann::json(nullptr) : nlohmann::json(lost);
  status["count_in"] = voice.count_in.load();
  status["cpu"] = finite_or_null(static_cast<double>(audio.cpu_load.load()));
  status["latency_samples"] = latency;
  status["master"] = take_levels(graph ? graph->master_runtime : nullptr);
  status["playing"] = playing;
  status["position"] = finite_or_null(static_cast<double>(frames) / rate);
  status["preview"] = std::move(preview);
  status["recording"] = audio.recording.load();
  status["tracks"] = nlohmann::json(std::move(tracks));
  status["undo_depth"] = engine.undo_depth.load();
  return status;
}

}  // namespace vornell
