#include "engine/hosted/hosted_devices.h"

#include <algorithm>
#include <utility>

#include <openssl/evp.h>

#include "engine/commands/runtime_sync.h"
#include "engine/graph/compensation.h"
#include "engine/graph/graph.h"
#include "engine/hosted/plugin_host.h"
#include "engine/io/audio_shared.h"
#include "engine/model/project.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

namespace {

constexpr uint32_t kLargestBlock = 1024;

ExportPluginHealth export_health(const PluginHealth& h) {
  ExportPluginHealth out;
  out.state = h.state == 1   ? PluginHealthState::crashed
              : h.state == 2 ? PluginHealthState::unresponsive
              : h.state == 3 ? PluginHealthState::held
                             : PluginHealthState::ok;
  if (!h.message.empty()) out.message = h.message;
  return out;
}

class ExportInstance final : public ExportPluginInstance {
 public:
  explicit ExportInstance(std::shared_ptr<PluginInstance> instance) : instance_(std::move(instance)) {}
  ExportPluginHealth health() override { return export_health(instance_->health()); }
  std::string get_state() override { return encode_base64(instance_->get_state()); }
  void set_state(const std::string& state) override {
    if (auto bytes = decode_base64(state)) instance_->set_state(*bytes);
  }
  void set_offline(bool offline) override { instance_->set_offline(offline); }
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    instance_->process(left, right, ctx.events, ctx);
  }
  void reset() override { instance_->reset(); }
  std::size_t latency() override { return instance_->latency(); }

 private:
  std::shared_ptr<PluginInstance> instance_;
};

class ExportHost final : public ExportPluginHost {
 public:
  explicit ExportHost(std::shared_ptr<PluginHost> host) : host_(std::move(host)) {}
  Result<std::shared_ptr<ExportPluginInstance>> load_with(const std::string& uid, double sample_rate,
                                                           std::size_t max_block, const std::string& name,
                                                           bool isolate) override {
    auto loaded = host_->load_with(uid, sample_rate, uint32_t(max_block), LoadOptions{name, isolate});
    if (!loaded) return fail(loaded.error());
    return std::shared_ptr<ExportPluginInstance>(std::make_shared<ExportInstance>(*loaded));
  }

 private:
  std::shared_ptr<PluginHost> host_;
};

}  // namespace

std::optional<std::vector<uint8_t>> decode_base64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
    const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!letter && !pad) return std::nullopt;
  }
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  size_t size = size_t(n);
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

std::string encode_base64(const std::vector<uint8_t>& bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
  out.resize(size_t(std::max(n, 0)));
  return out;
}

std::shared_ptr<SharedDevice> load_hosted_device(EngineState& state, const Plugin& device) {
  const std::string unavailable = "plugin '" + device.name + "' needs the plugin host, which is not available in this build";
  if (!state.plugin_host) {
    state.warnings.push_back(unavailable);
    return nullptr;
  }
  auto loaded = state.plugin_host->load_with(device.type, state.sample_rate, kLargestBlock,
                                             LoadOptions{device.name, device.isolate});
  if (!loaded) {
    state.warnings.push_back("could not load plugin '" + device.name + "': " + loaded.error());
    return nullptr;
  }
  std::shared_ptr<PluginInstance> instance = *loaded;
  if (device.state) {
    // A text that is not Base64 is ignored: the plugin keeps its own state.
    if (auto bytes = decode_base64(*device.state)) instance->set_state(*bytes);
  }
  state.plugin_instances[device.id] = instance;
  return std::make_shared<SharedDevice>(std::make_unique<HostedProcessor>(instance), device.bypass);
}

void sync_hosted_states(EngineState& state) {
  std::unordered_map<std::string, std::string> texts;
  for (const auto& [id, instance] : state.plugin_instances) {
    const auto bytes = instance->get_state();
    if (!bytes.empty()) texts[id] = encode_base64(bytes);
  }
  auto take = [&](Plugin& device) {
    auto it = texts.find(device.id);
    if (it != texts.end()) device.state = it->second;
  };
  // Only the tracks whose devices have a state are written, so the others
  // stay shared with the undo history.
  auto has_state = [&](const Track& track) {
    if (track.instrument && texts.contains(track.instrument->id)) return true;
    return std::any_of(track.chain.begin(), track.chain.end(), [&](const Plugin& d) { return texts.contains(d.id); });
  };
  PieceList<Track>& tracks = state.project.tracks;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (!has_state(std::as_const(tracks)[i])) continue;
    Track& track = tracks[i];
    if (track.instrument) take(*track.instrument);
    for (Plugin& device : track.chain) take(device);
  }
  for (Plugin& device : state.project.master.chain) take(device);
}

ExportInstances export_instances(const EngineState& state) {
  ExportInstances out;
  for (const auto& [id, instance] : state.plugin_instances) out[id] = std::make_shared<ExportInstance>(instance);
  return out;
}

std::shared_ptr<ExportPluginHost> export_plugin_host(const EngineState& state) {
  if (!state.plugin_host) return nullptr;
  return std::make_shared<ExportHost>(state.plugin_host);
}

}  // namespace vornell

namespace vornell {

bool check_latency_change(Engine& engine) {
  if (engine.audio->output_stopped.load()) return false;
  std::unique_lock<std::timed_mutex> lock(engine.state_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  EngineState& state = engine.state;
  std::shared_ptr<Graph> graph = engine.audio->load_graph();
  if (!graph || !graph->pdc) return false;
  std::shared_ptr<const PdcSummary> summary = graph->pdc;
  for (const auto& [id, instance] : state.plugin_instances) {
    auto known = summary->device_latency.find(id);
    if (known == summary->device_latency.end()) continue;
    if (known->second != std::min<uint64_t>(instance->latency(), 524288)) {
      rebuild_graph(state, *engine.audio);
      publish_state(engine, state);
      return true;
    }
  }
  return false;
}

void install_latency_watch() {
  set_engine_tick(EngineThread::LatencyWatch, [](Engine& engine) { (void)check_latency_change(engine); });
}

}  // namespace vornell
