#pragma once
// MIDI learn: a touched on-screen control and a moved hardware controller,
// in either order and at most 20 s apart, become one learned mapping.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/midi/controller.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;

using LearnClock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kLearnWindow{20};

struct LearnSnapshot {
  bool armed = false;
  bool one_shot = false;
  std::optional<MidiMap> pending_target;
  std::optional<ControllerMessage> pending_control;
  std::optional<std::string> pending_port_name;
  std::optional<MidiMap> last_learned;
};

bool learn_armed();
// What a successful track_set / fx_set call would let learn bind.
std::optional<MidiMap> touched_control(Engine& engine, const std::string& name, const nlohmann::json& args);
void begin_learn(bool armed, bool one_shot, std::optional<MidiMap> target);
LearnSnapshot learn_snapshot();
// A controller moved while learning (now, or at `when` for tests).
void record_moved_control(Engine& engine, const ControllerMessage& message, LearnClock::time_point when = LearnClock::now());
// A control touched while learning.
void record_touched_control(Engine& engine, MidiMap target, LearnClock::time_point when = LearnClock::now());
void complete_midi_learn(Engine& engine);
// The executor's hook after track_set / fx_set.
void feed_midi_learn(Engine& engine, const std::string& name, const nlohmann::json& args);

}  // namespace vornell
