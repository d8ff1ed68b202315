#include "app/audio_settings.h"

#include "app/device_lists.h"

#include <cstdio>

namespace vornell {

using nlohmann::json;

namespace {

const json& key_of(const json& j, const char* key) {
  static const json null;
  if (!j.is_object()) return null;
  auto it = j.find(key);
  return it == j.end() ? null : *it;
}

std::optional<std::string> text(const json& j) {
  return j.is_string() ? std::optional<std::string>(j.get<std::string>()) : std::nullopt;
}

std::optional<uint32_t> whole(const json& j) {
  if (j.is_number_unsigned() && j.get<uint64_t>() <= UINT32_MAX) return static_cast<uint32_t>(j.get<uint64_t>());
  if (j.is_number_integer() && j.get<int64_t>() >= 0 && j.get<int64_t>() <= UINT32_MAX)
    return static_cast<uint32_t>(j.get<int64_t>());
  return std::nullopt;
}

}  // namespace

DeviceView build_device_view(const json& info) {
  DeviceView v;
  v.output_names = device_names(key_of(info, "outputs"));
  v.input_names = device_names(key_of(info, "inputs"));
  v.driver_id = text(key_of(info, "driver")).value_or("");
  v.drivers = driver_choices(key_of(info, "drivers"));
  const json& current = key_of(info, "current");
  v.current_output = text(key_of(current, "output")).value_or("");
  v.current_input = text(key_of(current, "input")).value_or("none");
  v.sample_rate = whole(key_of(current, "sample_rate")).value_or(0);
  v.buffer_size = whole(key_of(current, "buffer_size")).value_or(0);
  v.input_error = text(key_of(current, "input_error"));
  v.input_converted_from = whole(key_of(current, "input_converted_from"));
  const json& in_ms = key_of(current, "input_latency_ms");
  const json& out_ms = key_of(current, "output_latency_ms");
  v.input_latency_ms = in_ms.is_number() ? in_ms.get<double>() : 0;
  v.output_latency_ms = out_ms.is_number() ? out_ms.get<double>() : 0;

  v.rate_choices = output_sample_rates(info, v.current_output);
  const json* output = nullptr;
  if (key_of(info, "outputs").is_array()) {
    for (const json& o : key_of(info, "outputs")) {
      if (text(key_of(o, "name")) == v.current_output) {
        output = &o;
        break;
      }
    }
  }
  if (output) v.size_choices = whole_numbers(key_of(*output, "buffer_sizes"));
  if (v.size_choices.empty()) v.size_choices = {32, 64, 128, 256, 512, 1024, 2048, 4096};
  return v;
}

std::string latency_line(const DeviceView& v) {
  char line[128];
  std::snprintf(line, sizeof line, "in %.1f ms   out %.1f ms   round trip %.1f ms", v.input_latency_ms,
                v.output_latency_ms, v.input_latency_ms + v.output_latency_ms);
  return line;
}

std::string driver_label(const DeviceView& v) {
  for (const DriverChoice& d : v.drivers)
    if (d.id == v.driver_id) return d.name;
  return v.driver_id;
}

std::optional<json> driver_choice(const DeviceView& v, const std::string& name) {
  for (const DriverChoice& d : v.drivers)
    if (d.name == name && d.id != v.driver_id) return json{{"driver", d.id}};
  return std::nullopt;
}

uint32_t read_choice(const std::string& t, const std::string& ending, uint32_t fallback) {
  std::string digits = t;
  if (digits.size() >= ending.size() && digits.compare(digits.size() - ending.size(), ending.size(), ending) == 0)
    digits.resize(digits.size() - ending.size());
  if (digits.empty() || digits.size() > 9) return fallback;
  uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

AudioOutputState audio_output_problem(const std::optional<json>& info, const std::optional<std::string>& last_error,
                                      bool capture_no_audio) {
  AudioOutputState s;
  if (capture_no_audio && last_error) {
    s.kind = AudioOutputState::Kind::problem;
    s.message = *last_error;
    return s;
  }
  if (!info) return s;
  const json& current = key_of(*info, "current");
  const auto output = text(key_of(current, "output"));
  // A device that went away while in use is a problem even though the
  // settings still name it.
  const auto lost = text(key_of(*info, "output_lost"));
  if (output && !output->empty() && !lost && !last_error) {
    s.kind = AudioOutputState::Kind::working;
    s.output = *output;
    s.sample_rate = whole(key_of(current, "sample_rate")).value_or(0);
    return s;
  }
  s.kind = AudioOutputState::Kind::problem;
  const json& outputs = key_of(*info, "outputs");
  s.no_devices = !outputs.is_array() || outputs.empty();
  if (last_error) {
    s.message = *last_error;
  } else if (lost) {
    s.message = *lost;
  } else if (s.no_devices) {
    s.message =
        "No audio output device was found. Plug in headphones or speakers, or turn one on in the system's sound "
        "settings, then press Try again.";
  } else {
    s.message = "The audio output could not be opened.";
  }
  return s;
}

std::string learned_controls_label(size_t n) {
  return std::to_string(n) + (n == 1 ? " learned control…" : " learned controls…");
}

std::string input_conversion_note(uint32_t hz) {
  char line[128];
  std::snprintf(line, sizeof line, "The input runs at %.1f kHz and is converted to the session's rate.", hz / 1000.0);
  return line;
}

}  // namespace vornell
