#include "engine/midi/controller.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>
#include <thread>

#include "engine/io/audio_shared.h"
#include "engine/io/midi_ports.h"
#include "engine/midi/learn.h"
#include "engine/runtime/engine.h"

namespace vornell {

using nlohmann::json;

bool ControllerChannel::offer(const ControllerMessage& message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || queue_.size() >= kCapacity) return false;
    queue_.push_back(message.pack());
  }
  cv_.notify_one();
  return true;
}

std::optional<ControllerMessage> ControllerChannel::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, limit, [this] { return !queue_.empty() || closed_; })) return std::nullopt;
  if (queue_.empty()) return std::nullopt;
  const std::uint32_t w = queue_.front();
  queue_.pop_front();
  return ControllerMessage::unpack(w);
}

std::optional<ControllerMessage> ControllerChannel::try_take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  const std::uint32_t w = queue_.front();
  queue_.pop_front();
  return ControllerMessage::unpack(w);
}

void ControllerChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

namespace {

struct FilterEntry {
  std::uint8_t port, channel, controller;
  bool operator==(const FilterEntry&) const = default;
};

struct ControllerFilter {
  std::shared_mutex mutex;
  std::vector<FilterEntry> entries;
};

ControllerFilter& controller_filter() {
  static ControllerFilter filter;
  return filter;
}

struct ChannelCell {
  std::mutex mutex;
  std::shared_ptr<ControllerChannel> channel;
  std::shared_ptr<std::atomic<bool>> owner_running;  // the owning engine's flag
  // Channels handed over are kept: an input callback may still hold one.
  std::vector<std::shared_ptr<ControllerChannel>> retired;
  std::atomic<ControllerChannel*> raw{nullptr};
};

ChannelCell& channel_cell() {
  static ChannelCell cell;
  return cell;
}

}  // namespace

std::shared_ptr<ControllerChannel> midi_ctl_channel() {
  ChannelCell& cell = channel_cell();
  std::lock_guard lock(cell.mutex);
  return cell.channel;
}

void refresh_controller_filter(const std::vector<MidiMap>& mappings) {
  std::vector<FilterEntry> fresh;
  fresh.reserve(mappings.size());
  for (const MidiMap& m : mappings)
    fresh.push_back({m.port ? midi_port_index(*m.port) : kAnyMidiPort, m.ch, m.cc});
  ControllerFilter& filter = controller_filter();
  std::unique_lock lock(filter.mutex);
  if (fresh != filter.entries) filter.entries = std::move(fresh);
}

bool route_controller_message(std::uint8_t port, const std::uint8_t* bytes, std::size_t size) {
  if (size < 3 || (bytes[0] & 0xF0) != 0xB0 || bytes[1] > 119) return false;
  const std::uint8_t channel = static_cast<std::uint8_t>((bytes[0] & 0x0F) + 1);
  if (!learn_armed()) {
    ControllerFilter& filter = controller_filter();
    std::shared_lock lock(filter.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    bool found = false;
    for (const FilterEntry& e : filter.entries) {
      if ((e.port == kAnyMidiPort || e.port == port) && e.controller == bytes[1] &&
          (e.channel == 0 || e.channel == channel)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  // The channel lives for the process once made; its raw pointer is read
  // without a lock.
  if (ControllerChannel* ch = channel_cell().raw.load(std::memory_order_acquire))
    ch->offer(ControllerMessage{port, channel, bytes[1], static_cast<std::uint8_t>(bytes[2] & 0x7F)});
  return true;
}

void on_midi_input(AudioShared& audio, std::uint8_t port, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return;
  if (route_controller_message(port, bytes, size)) return;
  audio.push_live_midi(pack_live_midi(port, bytes[0], size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0));
}

std::vector<ControllerMessage> settle_controller_burst(ControllerMessage first, ControllerChannel& channel) {
  std::vector<ControllerMessage> pending{first};
  std::this_thread::sleep_for(std::chrono::milliseconds(4));
  while (std::optional<ControllerMessage> m = channel.try_take()) {
    bool merged = false;
    for (ControllerMessage& p : pending) {
      if (p.same_control(*m)) {
        p.value = m->value;
        merged = true;
        break;
      }
    }
    if (!merged) pending.push_back(*m);
  }
  return pending;
}

double scale_controller_value(const MidiMap& map, std::uint8_t value) {
  const double t = double(value) / 127.0;
  double x = map.log && map.min > 0.0 ? map.min * std::pow(map.max / map.min, t) : map.min + (map.max - map.min) * t;
  if (map.stepped) x = std::round(x);
  return x;
}

Result<std::pair<std::string, json>> midi_control_command(const MidiMap& map, std::uint8_t value) {
  const double t = double(value) / 127.0;
  const double x = scale_controller_value(map, value);
  const json number = std::isfinite(x) ? json(x) : json(nullptr);
  json args = json::object();
  args["gesture"] = "midi-" + map.track + "-" + map.plugin.value_or("") + "-" + map.param;
  args["from_midi"] = true;
  if (!map.plugin) {
    args["track"] = map.track;
    if (map.param == "volume") args["volume_db"] = number;
    else if (map.param == "pan") args["pan"] = number;
    else if (map.param == "mute") args["mute"] = t >= 0.5;
    else if (map.param == "solo") args["solo"] = t >= 0.5;
    else if (map.param == "arm") args["armed"] = t >= 0.5;
    else return fail("unknown track control '" + map.param + "'");
    return std::make_pair(std::string("track_set"), std::move(args));
  }
  args["target"] = map.track;
  args["plugin"] = *map.plugin;
  args["params"] = json{{map.param, number}};
  return std::make_pair(std::string("fx_set"), std::move(args));
}

CommandResult apply_midi_control(Engine& engine, const MidiMap& map, std::uint8_t value) {
  auto command = midi_control_command(map, value);
  if (!command) return std::move(command).take_error();
  return execute_command(engine, command->first, std::move(command->second));
}

void run_controller_burst(Engine& engine, const std::vector<ControllerMessage>& burst) {
  std::vector<MidiMap> mappings;
  {
    EngineLock state = lock_project(engine);
    mappings = state->project.midi_map;
  }
  const bool debug = std::getenv("VORNELL_MIDI_DEBUG") != nullptr;
  for (const ControllerMessage& m : burst) {
    for (const MidiMap& map : mappings) {
      if (map.port) {
        const std::uint8_t index = midi_port_index(*map.port);
        if (index != kAnyMidiPort && index != m.port) continue;
      }
      if (map.ch != 0 && map.ch != m.channel) continue;
      if (map.cc != m.controller) continue;
      CommandResult r = apply_midi_control(engine, map, m.value);
      if (!r.ok() && debug) std::fprintf(stderr, "vornell: midi control %s: %s\n", map.param.c_str(), r.error().c_str());
    }
    if (learn_armed()) record_moved_control(engine, m);
  }
}

void spawn_midi_ctl_worker(std::weak_ptr<Engine> engine, std::shared_ptr<std::atomic<bool>> running) {
  auto channel = std::make_shared<ControllerChannel>();
  {
    ChannelCell& cell = channel_cell();
    std::lock_guard lock(cell.mutex);
    // One control thread per process; a later engine takes over only when
    // the one that owned it has gone, so learned controls keep working.
    if (cell.channel && cell.owner_running && cell.owner_running->load()) return;
    if (cell.channel) {
      cell.channel->close();
      cell.retired.push_back(cell.channel);
    }
    cell.owner_running = running;
    cell.channel = channel;
    cell.raw.store(channel.get(), std::memory_order_release);
  }
  try {
    std::thread worker([channel, engine = std::move(engine), running = std::move(running)] {
      while (running->load()) {
        std::optional<ControllerMessage> first = channel->wait(std::chrono::milliseconds(200));
        if (!first) continue;
        std::vector<ControllerMessage> burst = settle_controller_burst(*first, *channel);
        std::shared_ptr<Engine> strong = engine.lock();
        if (!strong) break;
        run_controller_burst(*strong, burst);
      }
      channel->close();
    });
    pthread_setname_np(worker.native_handle(), "vornell-midictl");
    worker.detach();
  } catch (const std::system_error&) {
    // Without the thread, learned controls are dropped for this process.
  }
}

}  // namespace vornell
