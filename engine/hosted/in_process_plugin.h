#pragma once
// A plugin running inside the application, through the host library.
#include <memory>

#include "engine/hosted/plugin_instance.h"
#include "host/host_plugin.h"

namespace vornell {

class InProcessPlugin final : public PluginInstance, public PluginEditorDriver {
 public:
  explicit InProcessPlugin(std::shared_ptr<HostPlugin> plugin)
      : plugin_(std::move(plugin)), is_instrument_(plugin_->info.is_instrument) {}

  void process(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events,
               const ProcessContext& context) override;
  void reset() override { vh_reset(plugin_->handle); }
  void set_offline(bool offline) override { vh_set_non_realtime(plugin_->handle, offline ? 1 : 0); }
  uint32_t latency() override;
  std::vector<PluginParam> params() override;
  void set_param(uint32_t index, double value) override;
  void queue_param(uint32_t index, double value) override { set_param(index, value); }
  std::vector<uint8_t> get_state() override { return plugin_->get_state(); }
  void set_state(std::span<const uint8_t> state) override { plugin_->set_state(state); }
  void show_editor(const std::string& title) override;
  PluginHealth health() override { return {}; }
  Status restart() override;
  Programs programs() override { return plugin_->programs(); }
  Status set_program(uint32_t index) override { return plugin_->set_program(index); }
  PluginEditorDriver& editor_driver() override { return *this; }

  Status open_quiet(const std::string& title) override { return plugin_->open_quiet_editor(title); }
  void close_quiet() override { plugin_->close_quiet_editor(); }
  Result<EditorCapture> capture(double scale, bool read_text) override;
  Result<nlohmann::json> gesture(const nlohmann::json& input) override { return plugin_->editor_gesture(input); }
  nlohmann::json window_state() override;

 private:
  std::shared_ptr<HostPlugin> plugin_;
  bool is_instrument_ = false;
};

}  // namespace vornell
