#pragma once
// A plugin running in a helper process of its own. It outlives its helpers:
// when one crashes or stops answering the instance stays, reports it, keeps
// the track's audio going and aligned, and restart brings a new helper with
// the last known state.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/hosted/plugin_instance.h"
#include "host/isolate/client.h"
#include "plugins/crash_records.h"

namespace vornell {

struct IsolatedInfo {
  std::string uid;
  std::string name;
  std::shared_ptr<CrashRecords> crash_records;
  std::mutex status_mutex;
  uint8_t status_state = 0;
  std::optional<std::string> status_message;
  std::atomic<uint64_t> late_carry{0};
  std::atomic<uint32_t> crashes{0};
};

class IsolatedPlugin final : public PluginInstance, public PluginEditorDriver {
 public:
  IsolatedPlugin(std::shared_ptr<IsolatedInfo> info, bool is_instrument, double sample_rate, uint32_t max_block);
  ~IsolatedPlugin() override;

  void process(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events,
               const ProcessContext& context) override;
  void reset() override;
  void set_offline(bool offline) override;
  uint32_t latency() override;
  std::vector<PluginParam> params() override;
  void set_param(uint32_t index, double value) override;
  void queue_param(uint32_t index, double value) override;
  std::vector<uint8_t> get_state() override;
  void set_state(std::span<const uint8_t> state) override;
  void show_editor(const std::string& title) override;
  PluginHealth health() override;
  Status restart() override;
  Programs programs() override;
  Status set_program(uint32_t index) override;
  PluginEditorDriver& editor_driver() override { return *this; }

  Status open_quiet(const std::string& title) override;
  void close_quiet() override;
  Result<EditorCapture> capture(double scale, bool read_text) override;
  Result<nlohmann::json> gesture(const nlohmann::json& input) override;
  nlohmann::json window_state() override;

  // The current helper, if any (tests and the crash demo).
  std::shared_ptr<HelperLink> link() const { return std::atomic_load(&link_); }
  // Starts a helper; an error only for a failure that is not a crash.
  Status start();

 private:
  Result<std::shared_ptr<HelperLink>> current_link();
  void keep_params(const std::vector<ParamInfo>& listed);
  // Input delayed by the reported latency, for blocks the helper did not
  // process, so the track stays aligned with the others.
  struct DelayRing {
    explicit DelayRing(size_t capacity) : mask(capacity - 1), left(capacity), right(capacity) {}
    size_t mask;
    std::vector<float> left, right;
    size_t write = 0;
  };
  void ensure_ring(uint32_t latency);
  void pass_delayed(std::span<float> left, std::span<float> right, DelayRing& ring, size_t start, uint32_t latency);

  std::shared_ptr<IsolatedInfo> info_;
  std::atomic<bool> is_instrument_;
  double sample_rate_;
  uint32_t max_block_;
  std::shared_ptr<HelperLink> link_;
  std::mutex retired_mutex_;
  std::vector<std::shared_ptr<HelperLink>> retired_;
  std::mutex saved_mutex_;
  std::optional<std::vector<uint8_t>> saved_state_;
  std::mutex params_mutex_;
  std::vector<PluginParam> params_;
  std::mutex restart_mutex_;
  std::atomic<DelayRing*> ring_{nullptr};
  std::mutex rings_mutex_;
  std::vector<std::unique_ptr<DelayRing>> rings_;
};

// The only error is a start failure that is not a crash; a plugin switched
// off for crashing while loading, or one that crashed now, still gives an
// instance.
Result<std::shared_ptr<IsolatedPlugin>> load_isolated(const std::string& uid, const std::string& name,
                                                      bool is_instrument, double sample_rate, uint32_t max_block,
                                                      std::shared_ptr<CrashRecords> crash_records);
std::vector<std::shared_ptr<IsolatedPlugin>> live_isolated_plugins();

}  // namespace vornell
