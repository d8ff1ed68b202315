#pragma once
// Naming, listing and explaining audio devices: the driver table, the
// audio_devices answer, buffer-size choices, the control-panel request and
// the sentences that turn a device failure into advice a user can act on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"
#include "engine/io/driver.h"

namespace vornell {

struct IoState;

// The "drivers" array: id, name, note, control_panel, one_device.
nlohmann::json audio_drivers(const std::vector<DriverInfo>& drivers);
// The audio_devices answer (io thread only).
nlohmann::json list_audio_devices(IoState& state);

struct DeviceLists {
  nlohmann::json outputs = nlohmann::json::array();
  nlohmann::json inputs = nlohmann::json::array();
};
// Output and input entries of a host; for the one-device driver ("jack") only
// the input entry named like the current output is kept.
DeviceLists device_lists(Host& host, const std::string& driver_id,
                         const std::string& current_output);

// Buffer sizes offered for a range (none: the layer reports no range).
std::vector<uint32_t> buffer_size_choices(std::optional<BufferSizeRange> range);

// Nothing on success, else a sentence.
Status open_control_panel(const std::string& driver_id);

std::string describe_device_error(const std::string& device_name, const std::string& error);
std::string describe_input_error(const std::string& device_name, uint32_t rate,
                                 const std::string& error);

// Whether the driver uses one device for input and output.
bool driver_is_one_device(const std::string& driver_id);
// "input_error" of a one-device driver asked for another input than its
// output: "{DRIVER} uses one device for input and output: choose {} or none".
std::string one_device_input_error(const std::string& driver_id, const std::string& output_name);

}  // namespace vornell
