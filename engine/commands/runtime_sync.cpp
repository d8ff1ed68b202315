#include "engine/commands/runtime_sync.h"

#include "engine/automation/device_params.h"
#include "engine/automation/targets.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/assets/asset_cache.h"
#include "engine/dsp/factory.h"
#include "engine/dsp/pitch/key_scale.h"
#include "engine/editing/note_preview.h"
#include "engine/graph/automation_lanes.h"
#include "engine/graph/compensation.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/io/midi_ports.h"
#include "engine/midi/controller.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"
#if VORNELL_PLUGIN_HOSTING
#include "engine/hosted/hosted_devices.h"
#endif

namespace vornell {

namespace {

constexpr std::size_t kLargestBlock = 1024;
// How long an edit waits for a playing audio thread to take the settings it
// posted, so that the graph built next sees the devices' new latencies.
constexpr auto kSettleWait = std::chrono::milliseconds(50);

std::string host_key(const Plugin& p) {
  std::string key = p.type;
  if (p.kind == PluginKind::external && !p.isolate) key += "\x01in-process";
  return key;
}

// Older reverb records lack the algorithm and the parameters that came with it.
void upgrade_reverb_params(Plugin& p) {
  if (p.params.count("algo")) return;
  p.params["algo"] = 0;
  p.params.emplace("high_cut", 20000);
  p.params.emplace("duck", 0);
  p.params.emplace("predelay_sync", 0);
}

ParamMap to_param_map(const std::map<std::string, double>& params) { return ParamMap(params.begin(), params.end()); }

std::unordered_set<std::string> automated_device_ids(const Project& project) {
  std::unordered_set<std::string> ids;
  auto scan = [&ids](const Automation& automation) {
    for (const Lane& lane : automation.lanes) {
      if (!lane.read || lane.points.empty()) continue;
      if (auto parts = parse_fx_param_target(lane.param)) ids.emplace(parts->first);
    }
  };
  for (const Track& t : project.tracks) scan(t.automation);
  scan(project.master.automation);
  return ids;
}

}  // namespace

std::optional<ParamMap> automated_params(const EngineState& state, const Plugin& device, const AudioShared& audio) {
  const Project& project = state.project;
  const double rate = std::max(project.sample_rate, 1.0);
  double frames = static_cast<double>(audio.position.load());
  if (audio.playing.load()) {
    std::shared_ptr<Graph> graph = audio.load_graph();
    if (graph) frames = std::max(frames - static_cast<double>(graph->graph_latency), 0.0);
  }
  const double seconds = frames / rate;
  for (const Track& t : project.tracks)
    if (auto params = automated_plugin_params(t.automation, device, seconds)) return params;
  return automated_plugin_params(project.master.automation, device, seconds);
}

std::uint64_t state_hash(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

void rebuild_graph(EngineState& state, AudioShared& audio) {
  if (!state.master_runtime) state.master_runtime = std::make_shared<TrackRuntime>();
  if (!state.pdc_cache) state.pdc_cache = std::make_shared<PdcCache>();
  BuildInputs inputs;
  inputs.sample_rate = state.sample_rate;
  inputs.instances = &state.devices;
  inputs.runtimes = &state.track_runtimes;
  const AssetCache* cache = &state.asset_cache;
  inputs.assets = [cache](const std::string& id) -> SharedAudio {
    auto it = cache->find(id);
    return it == cache->end() ? SharedAudio() : it->second;
  };
  inputs.master_runtime = state.master_runtime;
  inputs.cache = state.pdc_cache.get();
  inputs.note_preview = note_preview_source_for_graph(state);
  inputs.midi_port_index = midi_port_index;
  Result<std::shared_ptr<Graph>> graph = build_graph(state.project, inputs);
  if (!graph) {
    // The previous graph keeps playing; the user learns why the edit is silent.
    state.warnings.push_back(graph.error());
    return;
  }
  std::shared_ptr<Graph> previous = audio.swap_graph(std::move(*graph));
  previous.reset();
  state.graph_generation += 1;
}

void apply_project(EngineState& state, AudioShared& audio) {
  Project& project = state.project;
  // Learned controls follow the project's mappings from this apply on.
  refresh_controller_filter(project.midi_map);

  // Decoded audio of assets not loaded yet; failures are retried next time.
  std::vector<AssetSource> missing;
  for (const auto& [id, asset] : project.assets)
    if (!state.asset_cache.count(id)) missing.push_back(AssetSource{id, asset.path});
  if (!missing.empty()) {
    for (std::string& w : load_missing_assets(state.asset_cache, missing, state.sample_rate))
      state.warnings.push_back(std::move(w));
  }

  // Looked at read-only first: writing to a track makes it private to this
  // project, which only a track with an old reverb record needs.
  auto old_reverb = [](const Plugin& p) {
    return p.kind == PluginKind::builtin && p.type == "reverb" && !p.params.count("algo");
  };
  // A track that is the very piece the last apply saw was looked at then
  // (and upgraded, which made it another piece), so only the others are.
  const PieceList<Track>& tracks = project.tracks;
  std::vector<char> seen_before(tracks.size(), 0);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    auto last = state.applied_tracks.find(tracks[i].id);
    seen_before[i] = last != state.applied_tracks.end() && last->second == tracks.piece(i);
  }
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (!seen_before[i] && std::any_of(tracks[i].chain.begin(), tracks[i].chain.end(), old_reverb))
      for (Plugin& p : project.tracks[i].chain)
        if (p.kind == PluginKind::builtin && p.type == "reverb") upgrade_reverb_params(p);
  for (Plugin& p : project.master.chain)
    if (p.kind == PluginKind::builtin && p.type == "reverb") upgrade_reverb_params(p);

  auto& keys = state.device_host_keys;
  // Views of the project's own device ids, which outlive this call.
  std::unordered_set<std::string_view> present;
  std::vector<SharedDevice*> posted;
  // Devices whose settings can change without an edit (lanes read them at
  // the playhead) are looked at every time; the others only when their track
  // is not the piece the last apply saw.
  const std::unordered_set<std::string> automated = automated_device_ids(project);
  const bool same_key = state.applied_key == project.key && state.applied_scale == project.scale;
  std::unordered_map<std::string, std::shared_ptr<const Track>> seen_tracks;
  std::vector<std::pair<const Plugin*, bool>> devices;  // with "may be as applied"
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    // An upgraded track is another piece now, and was not seen before.
    const std::shared_ptr<const Track>& piece = std::as_const(project).tracks.piece(i);
    const bool unchanged = same_key && seen_before[i];
    for (const Plugin* p : track_devices(*piece)) devices.emplace_back(p, unchanged);
    seen_tracks.emplace(piece->id, piece);
  }
  for (const Plugin& p : std::as_const(project).master.chain) devices.emplace_back(&p, false);
  present.reserve(devices.size());
  for (const auto& [device, unchanged] : devices) {
    const Plugin& d = *device;
    present.insert(d.id);
    if (unchanged && !automated.count(d.id) && !state.applied_automated.count(d.id) &&
        state.applied_settings.count(d.id)) {
      auto live = state.devices.find(d.id);
      auto known = keys.find(d.id);
      if (live != state.devices.end() && known != keys.end() && known->second == host_key(d)) {
        live->second->bypassed.store(d.bypass);
        continue;
      }
    }
    std::string key = host_key(d);
    auto known = keys.find(d.id);
    if (known != keys.end() && known->second != key) {
      state.devices.erase(d.id);
      state.plugin_instances.erase(d.id);
      state.applied_settings.erase(d.id);
    }
    if (!state.devices.count(d.id)) {
      state.applied_settings.erase(d.id);
      if (d.kind == PluginKind::external) {
#if VORNELL_PLUGIN_HOSTING
        // The record's bypass goes with the new slot; later applies set it below.
        if (std::shared_ptr<SharedDevice> hosted = load_hosted_device(state, d)) {
          state.devices[d.id] = std::move(hosted);
          keys[d.id] = key;
        }
#else
        state.warnings.push_back("plugin '" + d.name + "' needs the plugin host, which is not available in this build");
#endif
        continue;
      }
      std::unique_ptr<BuiltinProcessor> processor = create_builtin(d.type);
      if (!processor) continue;
      processor->prepare(static_cast<float>(state.sample_rate), kLargestBlock);
      if (std::shared_ptr<DeviceMeters> shared = processor->shared())
        state.device_shared[d.id] = std::move(shared);
      else
        state.device_shared.erase(d.id);
      state.devices[d.id] = std::make_shared<SharedDevice>(std::move(processor), d.bypass);
      keys[d.id] = key;
    }
    std::shared_ptr<SharedDevice>& slot = state.devices[d.id];
    slot->bypassed.store(d.bypass);
    if (d.kind != PluginKind::builtin) continue;
    // Only a device whose settings changed hears of the edit; a playing
    // device takes them from its mailbox at the start of its next block.
    auto settings = std::make_shared<DeviceSettings>();
    settings->state = d.state;
    std::optional<ParamMap> lanes = automated_params(state, d, audio);
    settings->params = lanes ? std::move(*lanes) : to_param_map(d.params);
    // Pitch devices follow the project's key and scale.
    if (d.type == "tune" || d.type == "voice" || d.type == "vocoder")
      settings->params = with_project_key_scale(settings->params, project.key, project.scale);
    auto& applied = state.applied_settings[d.id];
    if (applied && applied->state == settings->state && applied->params == settings->params) continue;
    applied = settings;
    if (slot->post(std::make_unique<DeviceSettings>(*settings))) posted.push_back(slot.get());
  }

  for (auto it = state.devices.begin(); it != state.devices.end();)
    it = present.count(it->first) ? std::next(it) : state.devices.erase(it);
  for (auto it = keys.begin(); it != keys.end();) it = present.count(it->first) ? std::next(it) : keys.erase(it);
  for (auto it = state.device_shared.begin(); it != state.device_shared.end();)
    it = present.count(it->first) ? std::next(it) : state.device_shared.erase(it);
  for (auto it = state.plugin_instances.begin(); it != state.plugin_instances.end();)
    it = present.count(it->first) ? std::next(it) : state.plugin_instances.erase(it);
  for (auto it = state.applied_settings.begin(); it != state.applied_settings.end();)
    it = state.devices.count(it->first) ? std::next(it) : state.applied_settings.erase(it);

  for (const Track& t : project.tracks)
    if (!state.track_runtimes.count(t.id)) state.track_runtimes[t.id] = std::make_shared<TrackRuntime>();
  state.applied_tracks = std::move(seen_tracks);
  state.applied_automated = automated;
  state.applied_key = project.key;
  state.applied_scale = project.scale;

  settle_posted_settings(posted, audio);
  rebuild_graph(state, audio);
}

void settle_posted_settings(const std::vector<SharedDevice*>& posted, const AudioShared& audio) {
  if (posted.empty()) return;
  auto waiting = [&] {
    bool any = false;
    for (SharedDevice* d : posted) {
      d->collect();
      any = any || d->settings_pending();
    }
    return any;
  };
  const bool playing_out = audio.output_running.load() && !audio.output_stopped.load();
  const auto until = std::chrono::steady_clock::now() + kSettleWait;
  while (playing_out && waiting() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  // Nothing is taking them (no output runs): they are applied here.
  for (SharedDevice* d : posted) d->apply_pending_here();
}

void sync_device_states([[maybe_unused]] EngineState& state) {
#if VORNELL_PLUGIN_HOSTING
  sync_hosted_states(state);
#endif
}

}  // namespace vornell
