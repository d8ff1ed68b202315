#include "engine/commands/runtime_sync.h"

#include "engine/io/midi_ports.h"
#include "engine/midi/controller.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "engine/assets/asset_cache.h"
#include "engine/dsp/factory.h"
#include "engine/editing/note_preview.h"
#include "engine/graph/compensation.h"
#include "engine/graph/graph.h"
#include "engine/io/audio_shared.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

namespace {

constexpr std::size_t kLargestBlock = 1024;

// The host key each live device was made with. A device whose key changes
// (another type under the same id, or a hosted plugin switching between
// isolated and in-process) is made anew. Kept per engine state; only touched
// under that engine's lock, and entries are rewritten whenever a device is
// made, so a stale entry can never keep a wrong processor.
std::mutex g_host_keys_mutex;
std::unordered_map<const EngineState*, std::unordered_map<std::string, std::string>> g_host_keys;

std::unordered_map<std::string, std::string>& host_keys_of(const EngineState& state) {
  std::lock_guard<std::mutex> lock(g_host_keys_mutex);
  return g_host_keys[&state];
}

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

}  // namespace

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

  for (Track& t : project.tracks)
    for (Plugin& p : t.chain)
      if (p.kind == PluginKind::builtin && p.type == "reverb") upgrade_reverb_params(p);
  for (Plugin& p : project.master.chain)
    if (p.kind == PluginKind::builtin && p.type == "reverb") upgrade_reverb_params(p);

  auto& keys = host_keys_of(state);
  std::unordered_set<std::string> present;
  for (const Plugin* device : all_plugins(project)) {
    const Plugin& d = *device;
    present.insert(d.id);
    std::string key = host_key(d);
    auto known = keys.find(d.id);
    if (known != keys.end() && known->second != key) {
      state.devices.erase(d.id);
      state.plugin_instances.erase(d.id);
    }
    if (!state.devices.count(d.id)) {
      if (d.kind == PluginKind::external) {
        state.warnings.push_back("plugin '" + d.name + "' needs the plugin host, which is not available in this build");
        continue;
      }
      std::unique_ptr<BuiltinProcessor> processor = create_builtin(d.type);
      if (!processor) continue;
      processor->prepare(static_cast<float>(state.sample_rate), kLargestBlock);
      state.devices[d.id] = std::make_shared<SharedDevice>(std::move(processor), d.bypass);
      keys[d.id] = key;
    }
    std::shared_ptr<SharedDevice>& slot = state.devices[d.id];
    slot->bypassed.store(d.bypass);
    if (d.kind == PluginKind::builtin) {
      ParamMap params = to_param_map(d.params);
      std::optional<std::string_view> text;
      if (d.state) text = std::string_view(*d.state);
      slot->with([&](BuiltinProcessor& proc) {
        proc.set_state(text);
        proc.set_params(params);
      });
    }
  }

  for (auto it = state.devices.begin(); it != state.devices.end();)
    it = present.count(it->first) ? std::next(it) : state.devices.erase(it);
  for (auto it = keys.begin(); it != keys.end();) it = present.count(it->first) ? std::next(it) : keys.erase(it);
  for (auto it = state.plugin_instances.begin(); it != state.plugin_instances.end();)
    it = present.count(it->first) ? std::next(it) : state.plugin_instances.erase(it);

  for (const Track& t : project.tracks)
    if (!state.track_runtimes.count(t.id)) state.track_runtimes[t.id] = std::make_shared<TrackRuntime>();

  rebuild_graph(state, audio);
}

void sync_device_states(EngineState&) {
  // Hosted plugins are not part of this build: no live instance holds a state
  // the project does not already have.
}

}  // namespace vornell
