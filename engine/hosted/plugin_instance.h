#pragma once
// A loaded plugin as the engine sees it, whether it runs in this process or
// in a helper process, and the driver of its editor window.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/dsp/midi_event.h"
#include "engine/dsp/processor.h"
#include "host/records.h"
#include "host/shim/vh.h"

namespace vornell {

// One automatable parameter.
struct PluginParam {
  std::string name;
  std::string text;
  std::string label;
  uint32_t index = 0;
  double value = 0;
  double default_value = 0;
};

struct PluginHealth {
  std::string message;  // empty when all is well
  bool has_process = false;
  uint32_t process_id = 0;
  uint64_t late_blocks = 0;
  uint32_t crashes = 0;
  bool isolated = false;
  uint8_t state = 0;  // 0 running, 1 crashed, 2 stopped answering, 3 left off at load
};

struct EditorCapture {
  EditorShot shot;
  std::vector<uint8_t> png;
  std::optional<std::vector<TextBox>> texts;
};

class PluginEditorDriver {
 public:
  virtual ~PluginEditorDriver() = default;
  virtual Status open_quiet(const std::string& title) = 0;
  virtual void close_quiet() = 0;
  virtual Result<EditorCapture> capture(double scale, bool read_text) = 0;
  virtual Result<nlohmann::json> gesture(const nlohmann::json& input) = 0;
  virtual nlohmann::json window_state() = 0;
};

class PluginInstance {
 public:
  virtual ~PluginInstance() = default;
  // Audio thread: one block in place; never blocks or allocates.
  virtual void process(std::span<float> left, std::span<float> right, std::span<const MidiEvent> events,
                       const ProcessContext& context) = 0;
  virtual void reset() = 0;
  virtual void set_offline(bool offline) = 0;
  virtual uint32_t latency() = 0;
  virtual std::vector<PluginParam> params() = 0;
  virtual void set_param(uint32_t index, double value) = 0;
  // Audio thread.
  virtual void queue_param(uint32_t index, double value) = 0;
  virtual std::vector<uint8_t> get_state() = 0;
  virtual void set_state(std::span<const uint8_t> state) = 0;
  virtual void show_editor(const std::string& title) = 0;
  virtual PluginHealth health() = 0;
  virtual Status restart() = 0;
  virtual Programs programs() = 0;
  virtual Status set_program(uint32_t index) = 0;
  virtual PluginEditorDriver& editor_driver() = 0;
};

// Where the song is at the start of the block, for the plugin's play head.
VhTransport transport_for_block(const ProcessContext& context);

}  // namespace vornell
