#pragma once
// One plugin loaded in this process, driven through the shim. Any thread
// may call these; each one's shim work runs on the message thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "host/records.h"
#include "host/shim/vh.h"

namespace vornell {

// What a catalogue uid names: "VST3|<id>|<old id>|<file>|<name>" or "AU|<id>".
struct PluginUid {
  std::string format;  // the shim's format name: "VST3" or "AudioUnit"
  std::string file;
  std::string name;
  uint32_t unique_id = 0;
  uint32_t deprecated_id = 0;
};
std::optional<PluginUid> parse_plugin_uid(std::string_view uid);

struct EditorPicture {
  EditorShot shot;
  std::vector<uint8_t> png;
};

class HostPlugin {
 public:
  HostPlugin(VhPlugin* handle) : handle(handle) {}
  ~HostPlugin();
  HostPlugin(const HostPlugin&) = delete;
  HostPlugin& operator=(const HostPlugin&) = delete;

  std::vector<ParamInfo> params() const;
  Programs programs() const;
  Status set_program(uint32_t index) const;
  std::vector<uint8_t> get_state() const;
  void set_state(std::span<const uint8_t> bytes) const;
  void prepare(double sample_rate, uint32_t largest_block) const;
  Status open_editor(std::string_view title) const;
  void hide_editor() const;
  bool is_editor_open() const;
  Status open_quiet_editor(std::string_view title) const;
  void close_quiet_editor() const;
  Result<EditorPicture> capture_editor(double scale) const;
  Result<nlohmann::json> editor_gesture(const nlohmann::json& gesture) const;
  nlohmann::json editor_window_state() const;

  LoadedInfo info;
  VhPlugin* handle = nullptr;
};

Result<std::shared_ptr<HostPlugin>> host_load_plugin(std::string_view uid, double sample_rate,
                                                     uint32_t largest_block);

// A shim answer of the window driver: {"ok": false, "error": ...} is an error.
Result<nlohmann::json> check_driver_reply(const std::string& text);

}  // namespace vornell
