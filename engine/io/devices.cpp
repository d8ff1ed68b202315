#include "engine/io/devices.h"

#include <algorithm>

#include "engine/io/io_thread.h"

namespace vornell {

using nlohmann::json;

namespace {

constexpr uint32_t kListedRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kBufferSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

std::string lower_ascii(std::string text) {
  for (auto& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

std::string fill(std::string pattern, const std::string& a, const std::string& b = {}) {
  auto at = pattern.find("{}");
  if (at != std::string::npos) {
    pattern.replace(at, 2, a);
    at = pattern.find("{}", at + a.size());
    if (at != std::string::npos) pattern.replace(at, 2, b);
  }
  return pattern;
}

std::string driver_note(const std::string& id) {
  if (id == "jack")
    return "Your JACK server. One device handles input and output; the buffer size and rate are "
           "set in the JACK server's own settings.";
  if (id == "alsa")
    return "Shared with other apps through the system's sound server, so the buffer size is a "
           "request. For the lowest latency use JACK.";
  return "";
}

// One entry of the device list, or nothing when the device cannot be read.
std::optional<json> device_entry(Device& device, bool output) {
  auto name = device.name();
  if (!name.ok()) return std::nullopt;
  auto config = output ? device.default_output_config() : device.default_input_config();
  if (!config.ok()) return std::nullopt;
  auto ranges = output ? device.supported_output_configs() : device.supported_input_configs();
  json rates = json::array();
  if (ranges.ok()) {
    for (uint32_t rate : kListedRates) {
      const bool inside = std::any_of(ranges->begin(), ranges->end(), [&](const ConfigRange& r) {
        return r.min_rate <= rate && rate <= r.max_rate;
      });
      if (inside) rates.push_back(rate);
    }
  }
  json entry = json::object();
  entry["name"] = *name;
  entry["channels"] = config->channels;
  entry["sample_rates"] = rates;
  entry["buffer_sizes"] = buffer_size_choices(config->buffer_size);
  entry["sample_format"] = std::string(sample_format_name(config->format));
  return entry;
}

}  // namespace

bool driver_is_one_device(const std::string& driver_id) { return driver_id == "jack"; }

std::string one_device_input_error(const std::string& driver_id, const std::string& output_name) {
  std::string upper = driver_id;
  for (auto& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return upper + " uses one device for input and output: choose " + output_name + " or none";
}

json audio_drivers(const std::vector<DriverInfo>& drivers) {
  json out = json::array();
  for (const auto& d : drivers) {
    json entry = json::object();
    entry["id"] = d.id;
    entry["name"] = d.name;
    entry["note"] = driver_note(d.id);
    // No driver here has a control panel of its own to open.
    entry["control_panel"] = false;
    entry["one_device"] = driver_is_one_device(d.id);
    out.push_back(entry);
  }
  return out;
}

std::vector<uint32_t> buffer_size_choices(std::optional<BufferSizeRange> range) {
  std::vector<uint32_t> all(std::begin(kBufferSizes), std::end(kBufferSizes));
  if (!range || range->min == 0 || range->max < range->min || range->max >= 1048576) return all;
  std::vector<uint32_t> out;
  for (uint32_t size : all)
    if (range->min <= size && size <= range->max) out.push_back(size);
  if (out.empty()) out.push_back(range->min);
  return out;
}

DeviceLists device_lists(Host& host, const std::string& driver_id,
                         const std::string& current_output) {
  DeviceLists lists;
  if (auto outs = host.output_devices(); outs.ok()) {
    for (auto& d : *outs)
      if (auto e = device_entry(*d, true)) lists.outputs.push_back(*e);
  }
  if (auto ins = host.input_devices(); ins.ok()) {
    for (auto& d : *ins)
      if (auto e = device_entry(*d, false)) lists.inputs.push_back(*e);
  }
  if (driver_is_one_device(driver_id)) {
    // One device serves both directions: only the current output's input.
    json kept = json::array();
    for (auto& e : lists.inputs)
      if (e["name"] == current_output) kept.push_back(e);
    lists.inputs = kept;
  }
  return lists;
}

json list_audio_devices(IoState& state) {
  const std::string driver = settings_driver(state.settings);
  std::string current_output;
  if (state.settings.is_object() && state.settings.contains("output") &&
      state.settings["output"].is_string())
    current_output = state.settings["output"].get<std::string>();

  json answer = json::object();
  answer["driver"] = driver;
  answer["drivers"] = audio_drivers(available_drivers());
  auto host = host_for_driver(state, driver);
  // With nothing open, look again: a server started since the last look
  // shows up.
  if (host.ok() && !state.output && !state.input) (*host)->refresh();
  if (host.ok()) {
    DeviceLists lists = device_lists(**host, driver, current_output);
    answer["inputs"] = lists.inputs;
    answer["outputs"] = lists.outputs;
  } else {
    answer["inputs"] = json::array();
    answer["outputs"] = json::array();
  }
  json current = state.settings;
  if (current.is_object()) {
    current["input_latency_ms"] = state.shared->input_latency_us.load() / 1000.0;
    current["output_latency_ms"] = state.shared->output_latency_us.load() / 1000.0;
  }
  answer["current"] = current;
  const std::string lost = state.shared->output_lost();
  answer["output_lost"] = lost.empty() ? json(nullptr) : json(lost);
  return answer;
}

Status open_control_panel(const std::string& driver_id) {
  if (driver_id == "jack")
    return fail(
        "the JACK driver has no control panel here: set the buffer size and rate in the JACK "
        "server's own settings");
  return fail(
      "no audio driver here has a control panel: ALSA devices are set up in the system's sound "
      "settings, and JACK in the JACK server's own settings");
}

std::string describe_device_error(const std::string& device_name, const std::string& error) {
  const std::string low = lower_ascii(error);
  const std::string name = device_name.empty() ? "The audio device" : device_name;
  if (has(low, "0x8889000a") || has(low, "in use") || has(low, "device_in_use") ||
      has(low, "busy"))
    return fill(
        "{} is in use by another app that took exclusive control of it. Close that app, or let "
        "the system's sound server share the device. ({})",
        name, error);
  if (has(low, "no longer available") || has(low, "not available") || has(low, "invalidated") ||
      has(low, "not found") || has(low, "no such device"))
    return fill("{} is not available: it may be unplugged, turned off or disabled. ({})", name,
                error);
  if (has(low, "not supported") || has(low, "unsupported"))
    return fill(
        "{} would not open in a format Vornell can use. Choose another output, or set its format "
        "to 48000 Hz in the system's sound settings. ({})",
        name, error);
  if (has(low, "access") && has(low, "denied"))
    return fill(
        "The system refused access to {}: check that your user may use audio devices (the "
        "\"audio\" group or the sound server's permissions). ({})",
        name, error);
  return fill("{} could not be opened. ({})", name, error);
}

std::string describe_input_error(const std::string& device_name, uint32_t rate,
                                 const std::string& error) {
  const std::string low = lower_ascii(error);
  if (has(low, "access") && has(low, "denied"))
    return fill(
        "The microphone {} is blocked by the system: check that your user may use audio "
        "devices, then press Try again.",
        device_name);
  return "input unavailable: " + device_name + " would not open at " + std::to_string(rate) +
         " Hz (" + error + ")";
}

}  // namespace vornell
