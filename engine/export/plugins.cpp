#include "engine/export/plugins.h"

#include <algorithm>
#include <thread>

#include "engine/model/project.h"
#include "engine/runtime/lookups.h"

namespace vornell {

namespace {

class HostedDevice final : public BuiltinProcessor {
 public:
  explicit HostedDevice(std::shared_ptr<ExportPluginInstance> instance) : instance_(std::move(instance)) {}
  void prepare(float, std::size_t) override {}
  void set_params(const ParamMap&) override {}
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    instance_->process(left, right, ctx);
  }
  void reset() override { instance_->reset(); }
  std::size_t latency() override { return instance_->latency(); }
  void set_offline(bool offline) override { instance_->set_offline(offline); }

 private:
  std::shared_ptr<ExportPluginInstance> instance_;
};

bool is_instrument_of_a_track(const Project& project, const std::string& id) {
  return std::any_of(project.tracks.begin(), project.tracks.end(),
                     [&](const Track& t) { return t.instrument && t.instrument->id == id; });
}

// 1.5 s of silence in blocks of 512, then a reset, so the twin starts from
// the same settled state a freshly played instance has.
void warm_up(ExportPluginInstance& instance, double rate) {
  const std::uint64_t blocks = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(1.5 * rate) / 512);
  std::vector<float> left(512), right(512);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    ProcessContext ctx;
    ctx.position = b * 512;
    ctx.sample_rate = static_cast<float>(rate);
    ctx.playing = false;
    instance.process(left, right, ctx);
  }
  instance.reset();
}

}  // namespace

const char* health_word(PluginHealthState state) {
  switch (state) {
    case PluginHealthState::ok: return "ok";
    case PluginHealthState::crashed: return "crashed";
    case PluginHealthState::unresponsive: return "unresponsive";
    case PluginHealthState::held: return "held";
  }
  return "ok";
}

ExportInstances prepare_export_plugins(const Project& project, const ExportInstances& live, ExportPluginHost* host,
                                       double sample_rate, bool realtime, std::vector<std::string>& warnings,
                                       LatencyWait wait) {
  ExportInstances prepared;
  for (const Plugin* record : all_plugins(project)) {
    if (record->kind == PluginKind::builtin) continue;
    const std::string& name = record->name;
    if (!host) {
      warnings.push_back("'" + name + "' was left out: plugin hosting is not available");
      continue;
    }
    auto found = live.find(record->id);
    if (found == live.end() || !found->second) {
      warnings.push_back("'" + name + "' is not loaded in the session and was left out of the export");
      continue;
    }
    ExportPluginInstance& twin_of = *found->second;
    const ExportPluginHealth live_health = twin_of.health();
    if (live_health.state != PluginHealthState::ok) {
      const char* effect = is_instrument_of_a_track(project, record->id) ? "silent" : "bypassed (dry)";
      warnings.push_back("'" + name + "' is " + health_word(live_health.state) +
                         " in the session, so it was exported the way it plays now: " + effect);
      continue;
    }
    Result<std::shared_ptr<ExportPluginInstance>> loaded =
        host->load_with(record->type, sample_rate, 1024, name, record->isolate);
    if (!loaded || !*loaded) {
      warnings.push_back("'" + name + "' was left out of the export: " +
                         (loaded ? std::string("the host gave no instance") : loaded.error()));
      continue;
    }
    std::shared_ptr<ExportPluginInstance> twin = std::move(*loaded);
    twin->set_state(twin_of.get_state());
    const ExportPluginHealth started = twin->health();
    if (started.state != PluginHealthState::ok) {
      const std::string reason = started.message ? *started.message : health_word(started.state);
      warnings.push_back("'" + name + "' did not start for the export (" + reason + ") and was left out");
      continue;
    }
    if (!realtime) twin->set_offline(true);
    warm_up(*twin, sample_rate);
    const std::size_t session_latency = twin_of.latency();
    std::size_t export_latency = twin->latency();
    const auto first_poll = std::chrono::steady_clock::now();
    while (export_latency != session_latency && std::chrono::steady_clock::now() - first_poll < wait.limit) {
      std::this_thread::sleep_for(wait.poll);
      export_latency = twin->latency();
    }
    if (export_latency != session_latency)
      warnings.push_back("'" + name + "' reports " + std::to_string(export_latency) +
                         " samples of latency in the export and " + std::to_string(session_latency) +
                         " in the session; its timing may be off by the difference");
    prepared[record->id] = std::move(twin);
  }
  return prepared;
}

std::unique_ptr<BuiltinProcessor> hosted_device(std::shared_ptr<ExportPluginInstance> instance) {
  return std::make_unique<HostedDevice>(std::move(instance));
}

}  // namespace vornell
