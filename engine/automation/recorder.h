#pragma once
// Recording control moves made while the song plays into automation lanes
// (touch, latch and write), the tick that keeps write passes going and lets
// go of released controls, and the thinning of recorded samples.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/automation/targets.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
struct EngineState;

struct AutomationGesture {
  std::string target;
  std::string key;
  std::vector<Point> snapshot;                     // the lane when the gesture began
  std::vector<std::pair<double, double>> samples;  // (seconds, value), in time order
  double start = 0.0;
  double rest = 0.0;  // the control's value before the move
  double last = 0.0;
  double latest = 0.0;
  double tolerance = 0.0;
  bool stepped = false;
  AutomationMode mode = AutomationMode::touch;
};

// The recording state kept in the engine state, under the engine lock.
struct AutomationRecording {
  std::vector<AutomationGesture> gestures;
  double write_pass_start = 0.0;
  bool write_pass_active = false;
};

enum class GestureEnd { keep_going, release, finish };

// One sample of a move at transport time `now`; writes the target's lane.
void record_automation_gesture(AutomationRecording& recording, Project& project, const std::string& target,
                               const ParamTarget& description, AutomationMode mode, double rest, double value,
                               double now);

// The lane the gesture makes when closed with `end` at `time`.
std::vector<Point> gesture_lane_points(const AutomationGesture& gesture, double time, GestureEnd end);

// Vertical-distance reduction: the first and last samples stay, and a sample
// stays when it strays more than `tolerance` from the line between kept ones.
std::vector<std::pair<double, double>> thin_samples(const std::vector<std::pair<double, double>>& samples,
                                                    double tolerance);

// The recording state of an engine state, made on first use.
AutomationRecording& recording_of(EngineState& state);

// Transport time in seconds: play position less the graph's latency while
// playing, never below 0.
double transport_seconds(const Engine& engine);

// After an undoable edit while playing: every automatable value the edit
// changed on a target that is not in read mode becomes a recorded sample in
// `live`. Runs with the engine lock held.
void record_edit_moves(Engine& engine, Project& live, const Project& before);

// One automatable parameter of a hosted plugin as fx_set handed it over.
struct HostedMove {
  std::string name;
  std::uint64_t index = 0;
  double value = 0.0;
};
// fx_set on a hosted plugin while playing and not in read mode: records each
// parameter that the instance lists (`listed`, matched ignoring case) and
// commits the change as one undo step. Takes the engine lock.
void record_hosted_param_moves(Engine& engine, const std::string& device_id, const std::vector<HostParam>& listed,
                               const std::vector<HostedMove>& moves);

// The automation thread's work, every 40 ms; installed when the program starts.
void automation_tick(Engine& engine);
void install_automation_tick();

}  // namespace vornell
