#pragma once
// Hosted plugins in an export. A hosted plugin keeps playing in the live
// session while an export renders, so the export loads a twin of each one,
// hands it the live instance's state and renders with the twin. The hosting
// module adapts its instances and its host to the two interfaces below.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/result.h"
#include "engine/dsp/processor.h"

namespace vornell {

struct Project;

enum class PluginHealthState { ok, crashed, unresponsive, held };

struct ExportPluginHealth {
  PluginHealthState state = PluginHealthState::ok;
  std::optional<std::string> message;
};

// "ok", "crashed", "unresponsive" or "held".
const char* health_word(PluginHealthState state);

// One loaded hosted plugin, as the export drives it.
class ExportPluginInstance {
 public:
  virtual ~ExportPluginInstance() = default;
  virtual ExportPluginHealth health() = 0;
  virtual std::string get_state() = 0;
  virtual void set_state(const std::string& state) = 0;
  virtual void set_offline(bool offline) = 0;
  // Both channels in place; the context carries the block's MIDI events.
  virtual void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) = 0;
  virtual void reset() = 0;
  virtual std::size_t latency() = 0;
};

using ExportInstances = std::unordered_map<std::string, std::shared_ptr<ExportPluginInstance>>;

// Loads new instances of hosted plugins.
class ExportPluginHost {
 public:
  virtual ~ExportPluginHost() = default;
  // A new instance of the plugin `uid`, or the host's error sentence.
  virtual Result<std::shared_ptr<ExportPluginInstance>> load_with(const std::string& uid, double sample_rate,
                                                                   std::size_t max_block, const std::string& name,
                                                                   bool isolate) = 0;
};

// How long the latency check waits for a twin to report the live latency.
struct LatencyWait {
  std::chrono::milliseconds poll{5};
  std::chrono::milliseconds limit{1500};
};

// Loads, fills, warms up and checks a twin of every hosted plugin of the
// project (in the order of all_plugins). Every plugin that cannot take part
// becomes one warning sentence, appended to `warnings`, and is left out.
ExportInstances prepare_export_plugins(const Project& project, const ExportInstances& live,
                                       ExportPluginHost* host, double sample_rate, bool realtime,
                                       std::vector<std::string>& warnings, LatencyWait wait = {});

// The graph's view of a prepared twin: a device whose calls go to the instance.
std::unique_ptr<BuiltinProcessor> hosted_device(std::shared_ptr<ExportPluginInstance> instance);

}  // namespace vornell
