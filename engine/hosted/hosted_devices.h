#pragma once
// Hosted plugins as devices of the engine: the processor that puts a
// plugin instance into the graph, loading one for a project's device record,
// copying live states back into the records, and the export's view of them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/processor.h"
#include "engine/export/plugins.h"
#include "engine/hosted/plugin_instance.h"

namespace vornell {

struct EngineState;
struct Plugin;

class HostedProcessor final : public BuiltinProcessor {
 public:
  explicit HostedProcessor(std::shared_ptr<PluginInstance> instance) : instance_(std::move(instance)) {}
  // The plugin keeps its own parameters and state: the record's map and
  // text do not reach it through these.
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void set_state(std::optional<std::string_view>) override {}
  void queue_param(uint32_t index, double value) override { instance_->queue_param(index, value); }
  bool set_param_at(uint32_t index, double value) override {
    instance_->queue_param(index, value);
    return true;
  }
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    instance_->process(left, right, ctx.events, ctx);
  }
  void reset() override { instance_->reset(); }
  std::size_t latency() override { return instance_->latency(); }
  void set_offline(bool offline) override { instance_->set_offline(offline); }
  const std::shared_ptr<PluginInstance>& instance() const { return instance_; }

 private:
  std::shared_ptr<PluginInstance> instance_;
};

std::optional<std::vector<uint8_t>> decode_base64(const std::string& text);
std::string encode_base64(const std::vector<uint8_t>& bytes);

// Loads the plugin of a hosted device record (its uid in `type`) and gives
// its device slot, or none with a warning in state.warnings.
std::shared_ptr<SharedDevice> load_hosted_device(EngineState& state, const Plugin& device);
// Copies the state of every live hosted plugin into its device record.
void sync_hosted_states(EngineState& state);

// The export's view of the live instances and of the host, for an export
// session copied under the engine lock.
ExportInstances export_instances(const EngineState& state);
std::shared_ptr<ExportPluginHost> export_plugin_host(const EngineState& state);

}  // namespace vornell

namespace vornell {
class Engine;
// One look of the latency watcher: a hosted plugin whose latency differs
// from what the playing graph compensates for gets the graph rebuilt.
// True when it was.
bool check_latency_change(Engine& engine);
// Installs it as the engine's 250 ms latency tick.
void install_latency_watch();
}  // namespace vornell
