#pragma once
// The status strip along the bottom: the latest notice or the sounds,
// palette and shortcuts buttons on the left; the audio device in use and the
// plugin delay on the right.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/engine_link.h"
#include "app/layout_math.h"

namespace vornell {

class App;

// How long a notice stays, in seconds.
inline constexpr double kNoticeSeconds = 7.0;

// «Speakers  ·  48.0 kHz  ·  256 smp  ·  11.3 ms», or "No audio device" for
// a reply without an output.
std::string device_status_text(const nlohmann::json& audio_device_status);

// "Plugin latency {:.1} ms ({} smp)  ·", or nothing for no delay.
std::optional<std::string> plugin_latency_text(uint64_t samples, double sample_rate);

// Asks the engine for the audio and MIDI device lists (once while a request
// is outstanding); the replies land in the App's layout state.
void request_device_lists(App& app);
// The same even while a request is outstanding (fresh lists after a change).
void send_device_lists(App& app);
// Keeps the input names of a "midi_devices" reply; a failed reply keeps the old ones.
void store_midi_inputs(App& app, CommandResult result);

void draw_status_strip(App& app, const Box& region);

}  // namespace vornell
