#pragma once
// The audio and MIDI settings window: what it shows, built from the engine's
// last device report, and the reading of that report every audio screen
// shares (can sound come out, and if not, why).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/device_lists.h"

namespace vornell {

// The values the settings panel shows, rebuilt every frame.
struct DeviceView {
  std::vector<std::string> output_names, input_names;
  std::string driver_id;
  std::vector<DriverChoice> drivers;
  std::string current_output;
  std::string current_input = "none";
  uint32_t sample_rate = 0, buffer_size = 0;
  std::vector<uint64_t> rate_choices, size_choices;
  std::optional<std::string> input_error;
  std::optional<uint32_t> input_converted_from;
  double input_latency_ms = 0, output_latency_ms = 0;
};

DeviceView build_device_view(const nlohmann::json& info);

// "in <a> ms   out <b> ms   round trip <c> ms", one decimal each.
std::string latency_line(const DeviceView& view);

// The label shown for the current driver: its entry's name, else the raw id.
std::string driver_label(const DeviceView& view);

// The change that choosing a driver name sends; none for the current driver.
std::optional<nlohmann::json> driver_choice(const DeviceView& view, const std::string& name);

// "<rate> Hz" / "<size> samples" read back; the fallback when unreadable.
uint32_t read_choice(const std::string& text, const std::string& ending, uint32_t fallback);

// Whether sound can come out.
struct AudioOutputState {
  enum class Kind { not_read, working, problem };
  Kind kind = Kind::not_read;
  std::string output;     // working
  uint32_t sample_rate = 0;
  bool no_devices = false;  // problem
  std::string message;      // problem
};

// `info`: the last device report (none before the first); `last_error`: the
// engine's message from the last failed attempt to open the device.
AudioOutputState audio_output_problem(const std::optional<nlohmann::json>& info,
                                      const std::optional<std::string>& last_error, bool capture_no_audio);

// The no-sound banner's title.
std::string no_sound_title(bool no_devices);

// The label of the learned-controls button ("1 learned control…", "3 learned controls…").
std::string learned_controls_label(size_t n);

// The sentence under the check when the input is converted.
std::string input_conversion_note(uint32_t hz);

}  // namespace vornell
