#pragma once
// Learned controls at run time: the controller filter that every live MIDI
// input consults first, the bounded channel to the control thread
// "vornell-midictl", and how one controller value becomes a track_set or
// fx_set command.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
class AudioShared;

// Port index (midi_port_index), channel 1–16, controller 0–119, value 0–127.
struct ControllerMessage {
  std::uint8_t port = 255;
  std::uint8_t channel = 1;
  std::uint8_t controller = 0;
  std::uint8_t value = 0;
  std::uint32_t pack() const {
    return std::uint32_t(port) | (std::uint32_t(channel) << 8) | (std::uint32_t(controller) << 16) |
           (std::uint32_t(value) << 24);
  }
  static ControllerMessage unpack(std::uint32_t w) {
    return {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16), std::uint8_t(w >> 24)};
  }
  bool same_control(const ControllerMessage& o) const {
    return port == o.port && channel == o.channel && controller == o.controller;
  }
};

// A bounded FIFO of controller messages: many senders that never wait, one
// receiver that waits with a time limit.
class ControllerChannel {
 public:
  static constexpr std::size_t kCapacity = 4096;
  // False when full or closed (the message is dropped).
  bool offer(const ControllerMessage& message);
  // The next message, waiting at most `limit`.
  std::optional<ControllerMessage> wait(std::chrono::milliseconds limit);
  std::optional<ControllerMessage> try_take();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::uint32_t> queue_;
  bool closed_ = false;
};

// The controller filter follows the project's mappings (apply_project).
void refresh_controller_filter(const std::vector<MidiMap>& mappings);
// True when the message belongs to a mapping or to MIDI learn: it is then
// handed to the control thread and must not be played or recorded.
bool route_controller_message(std::uint8_t port, const std::uint8_t* bytes, std::size_t size);
// What every opened MIDI input calls: system messages and stray data bytes
// are dropped, controller messages routed, the rest queued for the audio
// thread.
void on_midi_input(AudioShared& audio, std::uint8_t port, const std::uint8_t* bytes, std::size_t size);

// The process-wide channel the filter feeds (null until the first engine
// starts its control thread).
std::shared_ptr<ControllerChannel> midi_ctl_channel();

// Starts the control thread for the first engine of the process; later calls
// do nothing.
void spawn_midi_ctl_worker(std::weak_ptr<Engine> engine, std::shared_ptr<std::atomic<bool>> running);

// After the first message of a burst: settle 4 ms, then take what waits,
// keeping the first-arrival order and the latest value of each control.
std::vector<ControllerMessage> settle_controller_burst(ControllerMessage first, ControllerChannel& channel);
// Runs every mapping that matches each message (and feeds learn while armed).
void run_controller_burst(Engine& engine, const std::vector<ControllerMessage>& burst);

// The mapping's value for a controller value 0–127.
double scale_controller_value(const MidiMap& map, std::uint8_t value);
// The command a mapping sends for a value: its name and arguments, or an error.
Result<std::pair<std::string, nlohmann::json>> midi_control_command(const MidiMap& map, std::uint8_t value);
CommandResult apply_midi_control(Engine& engine, const MidiMap& map, std::uint8_t value);

}  // namespace vornell
