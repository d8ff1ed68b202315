#include "engine/editing/recording_and_render.h"

#include <algorithm>
#include <cmath>

#include "engine/commands/args.h"
#include "engine/commands/text.h"
#include "engine/commands/transaction.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

std::string numbered_track_name(const Project& project, std::string_view base) {
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    bool taken = std::any_of(project.tracks.begin(), project.tracks.end(),
                             [&](const Track& t) { return cmdtext::ascii_iequal(t.name, candidate); });
    if (!taken) return candidate;
  }
}

namespace {

void arm_exclusively(Project& project, const std::string& id) {
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    const Track& seen = std::as_const(project).tracks[i];
    bool armed = seen.id == id && seen.kind != TrackKind::bus;
    if (seen.armed != armed) project.tracks[i].armed = armed;
  }
}

}  // namespace

Result<std::optional<std::string>> arm_for_recording(Engine& engine, const json& args, bool input_open,
                                                     const std::vector<std::uint64_t>& free_input) {
  std::optional<std::string> made;
  CommandResult r = edit_project(engine, args, [&](Project& project, const json& a) -> CommandResult {
    made.reset();
    if (std::optional<std::string> track = arg_str_opt(a, "track")) {
      Result<std::string> id = resolve_track_id(project, *track);
      if (!id) return std::move(id).take_error();
      arm_exclusively(project, *id);
      return json::object();
    }
    bool armed = std::any_of(project.tracks.begin(), project.tracks.end(),
                             [](const Track& t) { return t.armed && t.kind != TrackKind::bus; });
    if (armed) return json::object();
    if (!input_open)
      return fail("no audio input is open — pick an input with audio_configure");
    std::string name = arg_str_opt(a, "name").value_or(numbered_track_name(project, "Take"));
    Track t = Track::create(TrackKind::audio, name, project.tracks.size());
    t.input = free_input;
    t.armed = true;
    made = t.id;
    project.tracks.push_back(std::move(t));
    return json::object();
  });
  if (!r) return std::move(r).take_error();
  return made;
}

Status arm_only_track(Engine& engine, const std::string& track_id) {
  CommandResult r = edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    arm_exclusively(project, track_id);
    return json::object();
  });
  if (!r) return std::move(r).take_error();
  return {};
}

namespace {

std::uint64_t to_frame(double seconds, double rate) {
  double v = std::round(std::max(seconds, 0.0) * rate);
  if (!(v < 18446744073709551616.0)) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

Result<StereoAudio> render_range(Engine& engine, const std::optional<std::string>& track, double start, double end,
                                 bool after_chain, bool probe_chain) {
  double rate = 48000.0;
  std::optional<std::string> track_id;
  {
    EngineLock guard = lock_project(engine);
    rate = guard->sample_rate;
    if (track) {
      Result<std::string> id = resolve_track_id(guard->project, *track);
      if (!id) return std::move(id).take_error();
      track_id = *id;
    }
  }
  if (!engine.audio) return fail("there is no audio graph to render");
  const std::uint64_t first = to_frame(start, rate);
  const std::uint64_t last = std::max(to_frame(end, rate), first);
  // The result lists are made whole up front: a range is refused before
  // anything is stopped rather than allocating without bound.
  if (auto refused = render_length_refusal("render_range", static_cast<double>(last - first) / rate,
                                            "render a shorter range")) {
    return fail(*refused);
  }
  AudioShared& audio = *engine.audio;
  // Takes the render lock, stops the transport, makes the callbacks write
  // silence and waits until none is inside a block. When a callback does not
  // leave its block the stop is undone and nothing is rendered: the graph's
  // devices must never run on two threads at once.
  if (Status stopped = stop_audio_thread(audio); !stopped.ok()) return std::move(stopped).take_error();
  std::shared_ptr<Graph> graph = audio.load_graph();
  Result<StereoAudio> out = StereoAudio{};
  if (!graph) {
    out = fail("there is no audio graph to render");
  } else if (track_id) {
    std::optional<std::size_t> node;
    for (std::size_t i = 0; i < graph->entries.size(); ++i)
      if (graph->entries[i].id == *track_id) {
        node = i;
        break;
      }
    if (!node) {
      out = fail("track is not in the audio graph");
    } else {
      if (probe_chain && after_chain) arm_device_probe(*node);
      out = render_graph_offline(*graph, first, last,
                                 after_chain ? RenderMode::TrackPostChain : RenderMode::TrackPreChain, *node, true);
    }
  } else {
    if (probe_chain) arm_device_probe(MASTER_POSITION);
    out = render_graph_offline(*graph, first, last, RenderMode::Mix, 0, true);
  }
  graph.reset();
  // The next block resets the devices whose state the render advanced.
  resume_audio_thread(audio);
  return out;
}

Status clear_assets(Engine& engine) {
  CommandResult r = edit_project(engine, json::object(), [&](Project& project, const json&) -> CommandResult {
    project.assets.clear();
    engine.state.asset_cache.clear();
    return json::object();
  });
  if (!r) return std::move(r).take_error();
  return {};
}

}  // namespace vornell
