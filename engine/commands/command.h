#pragma once
// The one entry through which every caller (window, assistant, control port,
// learned MIDI controls, --cmd) runs a named command with JSON arguments.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace vornell {

class Engine;

// A JSON value (almost always an object) or an error sentence.
using CommandResult = Result<nlohmann::json>;

// A command family answers the names it owns and declines every other name by
// returning std::nullopt. A decline never leaves run_command.
using CommandFamily = std::optional<CommandResult> (*)(Engine& engine, const std::string& name,
                                                       nlohmann::json& args);

// Longest name, in characters, a command takes for anything it names (a
// project, track, clip, marker, device ...).
inline constexpr std::size_t kMaxNameChars = 256;

// Refuses arguments whose "name" is longer than kMaxNameChars.
Status check_name_lengths(const nlohmann::json& args);

// Refuses names that are too long, converts text time arguments to seconds,
// records the call's gesture id, runs
// the command, publishes the undo depth and hands pending warnings back.
// Safe to call from any thread; the engine lock is not held while the command
// itself runs.
CommandResult execute_command(Engine& engine, const std::string& name, nlohmann::json args);

// Alias rewrite, the families in their fixed order, the executor's own names,
// then the prefix routes. When nothing takes it: "'<name>' is not available
// in this build yet" for a catalogued name, else "unknown command '<name>'".
CommandResult run_command(Engine& engine, const std::string& name, nlohmann::json& args);

// Turns `start`, `end`, `time`, `from`, `loop_start`, `loop_end`,
// `first_downbeat` (and `length`, measured from `start`) given as text into
// seconds. Only used by execute_command; exposed for tests.
// `command` names the command the arguments belong to: meter_set's `from`
// is a bar and stays as given.
Result<nlohmann::json> normalize_time_args(Engine& engine, nlohmann::json args,
                                           std::string_view command = {});

// The gesture id of the command running on this thread (none between
// commands). It belongs to the call, so overlapping callers on other threads
// never see or overwrite each other's gesture.
const std::optional<std::string>& current_gesture();

// Sets the calling thread's gesture for the lifetime of the guard and puts the
// previous one back afterwards (nested commands run through the entry).
class GestureScope {
 public:
  explicit GestureScope(std::optional<std::string> gesture);
  ~GestureScope();
  GestureScope(const GestureScope&) = delete;
  GestureScope& operator=(const GestureScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace vornell
