#include "engine/midi/learn.h"

#include <atomic>
#include <mutex>

#include "engine/commands/args.h"
#include "engine/commands/text.h"
#include "engine/dsp/catalogue.h"
#include "engine/io/midi_ports.h"
#include "engine/model/document.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/lookups.h"

namespace vornell {

using nlohmann::json;

namespace {

struct LearnState {
  std::atomic<bool> armed{false};
  std::atomic<bool> one_shot{false};
  std::mutex mutex;
  std::optional<std::pair<MidiMap, LearnClock::time_point>> target;
  std::optional<std::pair<ControllerMessage, LearnClock::time_point>> control;
  std::optional<MidiMap> last;
};

LearnState& learn_state() {
  static LearnState state;
  return state;
}

MidiMap new_learn_target(std::string track, std::optional<std::string> plugin, std::string param, double min,
                         double max, bool stepped) {
  MidiMap m;
  m.track = std::move(track);
  m.plugin = std::move(plugin);
  m.param = std::move(param);
  m.min = min;
  m.max = max;
  m.stepped = stepped;
  return m;
}

bool unit_is_stepped(std::string_view unit) {
  for (std::string_view u : {"vel", "enum", "bool", "note", "band", "steps", "bands", "voices", "stages"})
    if (unit == u) return true;
  return false;
}

}  // namespace

bool learn_armed() { return learn_state().armed.load(); }

std::optional<MidiMap> touched_control(Engine& engine, const std::string& name, const json& args) {
  if (!args.is_object()) return std::nullopt;
  if (name == "fx_set") {
    auto params = args.find("params");
    if (params == args.end() || !params->is_object() || params->size() != 1) return std::nullopt;
    const std::string param = params->begin().key();
    EngineLock state = lock_project(engine);
    auto target_arg = args.find("target");
    if (target_arg == args.end() || !target_arg->is_string()) return std::nullopt;
    const std::string text = target_arg->get<std::string>();
    std::string target;
    if (Result<std::string> id = resolve_track_id(state->project, text); id.ok()) {
      target = *id;
    } else if (cmdtext::ascii_iequal(text, "master")) {
      target = "master";
    } else {
      return std::nullopt;
    }
    auto plugin_arg = args.find("plugin");
    if (plugin_arg == args.end() || !plugin_arg->is_string()) return std::nullopt;
    Result<Plugin> device = find_plugin_on_target(*state, target, plugin_arg->get<std::string>());
    if (!device.ok()) return std::nullopt;
    if (device->kind == PluginKind::external) return new_learn_target(target, device->id, param, 0.0, 1.0, false);
    const DeviceSpec* spec = find_device_spec(device->type);
    if (!spec) return std::nullopt;
    for (const ParamSpec& p : spec->params) {
      if (p.name != param) continue;
      MidiMap m = new_learn_target(target, device->id, param, p.min, p.max, unit_is_stepped(p.unit));
      m.log = p.min > 0.0 && (p.unit == "Q" || p.unit == "Hz" || p.unit == "ms" || p.unit == ":1");
      return m;
    }
    return std::nullopt;
  }
  if (name == "track_set") {
    EngineLock state = lock_project(engine);
    auto track_arg = args.find("track");
    if (track_arg == args.end() || !track_arg->is_string()) return std::nullopt;
    Result<std::string> id = resolve_track_id(state->project, track_arg->get<std::string>());
    if (!id.ok()) return std::nullopt;
    const Track* track = state->project.find_track(*id);
    if (!track) return std::nullopt;
    struct Row {
      const char* arg;
      const char* param;
      double min, max;
      bool stepped;
    };
    static const Row kRows[] = {{"volume_db", "volume", -60.0, 6.0, false},
                                {"pan", "pan", -1.0, 1.0, false},
                                {"mute", "mute", 0.0, 1.0, true},
                                {"solo", "solo", 0.0, 1.0, true},
                                {"armed", "arm", 0.0, 1.0, true}};
    for (const Row& row : kRows) {
      if (!args.contains(row.arg)) continue;
      if (std::string_view(row.arg) == "armed" && track->kind == TrackKind::bus) continue;
      return new_learn_target(*id, std::nullopt, row.param, row.min, row.max, row.stepped);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void begin_learn(bool armed, bool one_shot, std::optional<MidiMap> target) {
  LearnState& s = learn_state();
  s.armed.store(armed);
  s.one_shot.store(one_shot);
  std::lock_guard lock(s.mutex);
  if (target) s.target.emplace(std::move(*target), LearnClock::now());
  else s.target.reset();
  s.control.reset();
  if (armed) s.last.reset();
}

LearnSnapshot learn_snapshot() {
  LearnState& s = learn_state();
  LearnSnapshot out;
  std::lock_guard lock(s.mutex);
  out.armed = s.armed.load();
  out.one_shot = s.one_shot.load();
  if (s.target) out.pending_target = s.target->first;
  if (s.control) {
    out.pending_control = s.control->first;
    out.pending_port_name = midi_port_name(s.control->first.port);
  }
  out.last_learned = s.last;
  return out;
}

void record_moved_control(Engine& engine, const ControllerMessage& message, LearnClock::time_point when) {
  {
    LearnState& s = learn_state();
    std::lock_guard lock(s.mutex);
    s.control.emplace(message, when);
  }
  complete_midi_learn(engine);
}

void record_touched_control(Engine& engine, MidiMap target, LearnClock::time_point when) {
  {
    LearnState& s = learn_state();
    std::lock_guard lock(s.mutex);
    s.target.emplace(std::move(target), when);
  }
  complete_midi_learn(engine);
}

void complete_midi_learn(Engine& engine) {
  LearnState& s = learn_state();
  MidiMap map;
  ControllerMessage message;
  {
    std::lock_guard lock(s.mutex);
    if (!s.target || !s.control) return;
    const auto gap = s.target->second > s.control->second ? s.target->second - s.control->second
                                                          : s.control->second - s.target->second;
    if (gap > kLearnWindow) {
      if (s.target->second < s.control->second) s.target.reset();
      else s.control.reset();
      return;
    }
    map = std::move(s.target->first);
    message = s.control->first;
    s.target.reset();
    s.control.reset();
  }
  map.port = midi_port_name(message.port);
  map.ch = message.channel;
  map.cc = message.controller;
  CommandResult added = execute_command(engine, "midi_map_add", json{{"map", serialize_midi_map(map)}});
  if (added.ok()) {
    std::lock_guard lock(s.mutex);
    s.last = map;
  }
  if (s.one_shot.exchange(false)) s.armed.store(false);
}

void feed_midi_learn(Engine& engine, const std::string& name, const json& args) {
  if (!learn_armed() || (name != "track_set" && name != "fx_set")) return;
  if (args.is_object()) {
    auto from = args.find("from_midi");
    if (from != args.end() && from->is_boolean() && from->get<bool>()) return;
  }
  std::optional<MidiMap> target = touched_control(engine, name, args);
  if (!target) return;
  record_touched_control(engine, std::move(*target));
}

}  // namespace vornell
