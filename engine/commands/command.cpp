#include "engine/commands/command.h"

#include <cmath>

#include "engine/commands/aliases.h"
#include "engine/commands/catalogue.h"
#include "engine/commands/families.h"
#include "engine/commands/own_commands.h"
#include "engine/commands/text.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/time_args.h"

namespace vornell {

using nlohmann::json;

namespace {

thread_local std::optional<std::string> t_gesture;

}  // namespace

const std::optional<std::string>& current_gesture() { return t_gesture; }

GestureScope::GestureScope(std::optional<std::string> gesture) : previous_(std::move(t_gesture)) {
  t_gesture = std::move(gesture);
}

GestureScope::~GestureScope() { t_gesture = std::move(previous_); }

Status check_name_lengths(const json& args) {
  if (!args.is_object()) return {};
  auto it = args.find("name");
  if (it == args.end() || !it->is_string()) return {};
  const std::size_t chars = cmdtext::utf8_chars(it->get_ref<const std::string&>());
  if (chars <= kMaxNameChars) return {};
  return fail("the name is too long: " + std::to_string(chars) + " characters (at most " +
              std::to_string(kMaxNameChars) + ")");
}

Result<json> normalize_time_args(Engine& engine, json args, std::string_view command) {
  static const char* const kPointKeys[] = {"start", "end", "time", "from", "loop_start", "loop_end", "first_downbeat"};
  if (!args.is_object()) return args;
  // meter_set's `from` is a bar and automation_ramp's `from` a value, read by
  // the commands themselves.
  auto skipped = [&](const char* key) {
    return (command == "meter_set" || command == "automation_ramp") && std::string_view(key) == "from";
  };
  bool any_text = false;
  // A number beyond the timeline's reach is a slip, like the same text: it
  // would otherwise be stored as a loop end or clip start nobody can reach.
  auto check_number = [](const char* key, const json& value) -> Status {
    if (!value.is_number() || std::fabs(value.get<double>()) <= kMaxTimeSeconds) return {};
    return fail("'" + std::string(key) + "' of " + value.dump() + " seconds is past the end of any timeline (at most " +
                std::to_string(static_cast<long long>(kMaxTimeSeconds)) + " seconds)");
  };
  for (const char* key : kPointKeys) {
    if (skipped(key)) continue;
    auto it = args.find(key);
    if (it == args.end()) continue;
    if (it->is_string()) any_text = true;
    if (Status ok = check_number(key, *it); !ok.ok()) return std::move(ok).take_error();
  }
  {
    auto it = args.find("length");
    if (it != args.end() && it->is_string()) any_text = true;
    if (it != args.end()) {
      if (Status ok = check_number("length", *it); !ok.ok()) return std::move(ok).take_error();
    }
  }
  if (!any_text) return args;

  // One hold for the whole conversion, so the tempo map and markers cannot
  // change between two keys.
  EngineLock guard = lock_project(engine);
  const Project& project = guard->project;
  for (const char* key : kPointKeys) {
    if (skipped(key)) continue;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) continue;
    Result<double> seconds = parse_time(project, it->get_ref<const std::string&>());
    if (!seconds) return std::move(seconds).take_error();
    *it = std::isfinite(*seconds) ? json(*seconds) : json(nullptr);
  }
  auto it = args.find("length");
  if (it != args.end() && it->is_string()) {
    double base = 0.0;
    auto start = args.find("start");
    if (start != args.end() && start->is_number()) base = start->get<double>();
    Result<double> length = parse_length(project, it->get_ref<const std::string&>(), base);
    if (!length) return std::move(length).take_error();
    *it = std::isfinite(*length) ? json(std::fabs(*length)) : json(nullptr);
  }
  return args;
}

CommandResult execute_command(Engine& engine, const std::string& name, json args) {
  if (args.is_null()) args = json::object();
  if (Status names = check_name_lengths(args); !names.ok()) return std::move(names).take_error();
  Result<json> prepared = normalize_time_args(engine, std::move(args), name);
  if (!prepared) return std::move(prepared).take_error();
  json call_args = std::move(prepared).value();

  std::optional<std::string> gesture;
  if (call_args.is_object()) {
    auto it = call_args.find("gesture");
    if (it != call_args.end() && it->is_string()) gesture = it->get<std::string>();
  }

  CommandResult result = [&]() -> CommandResult {
    GestureScope scope(std::move(gesture));
    try {
      return run_command(engine, name, call_args);
    } catch (const std::exception& e) {
      // Nothing a handler throws crosses the entry.
      return fail("'" + name + "' failed: " + e.what());
    }
  }();

  {
    EngineLock guard = lock_project(engine);
    engine.undo_depth.store(guard->undo.size());
    if (!result.ok()) return result;
    if (!guard->warnings.empty()) {
      std::vector<std::string> warnings = std::move(guard->warnings);
      guard->warnings.clear();
      if (result->is_object()) {
        json list = json::array();
        for (auto& w : warnings) list.push_back(std::move(w));
        (*result)["warnings"] = std::move(list);
      }
    }
    if (name == "project_get") publish_state(engine, *guard);
  }
  midi_learn_hook(engine, name, call_args);
  return result;
}

CommandResult run_command(Engine& engine, const std::string& name, json& args) {
  if (std::optional<RewrittenCall> call = rewrite_command(name, args)) {
    return run_command(engine, call->name, call->args);
  }
  for (const NamedFamily& family : dispatch_families()) {
    if (std::optional<CommandResult> answer = family.dispatch(engine, name, args)) return std::move(*answer);
  }
  if (std::optional<CommandResult> answer = run_own_command(engine, name, args)) return std::move(*answer);
  if (std::optional<CommandResult> answer = route_by_prefix(engine, name, args)) return std::move(*answer);
  // Catalogued commands whose subsystem is not part of this build: every
  // handler above had its chance, so a module that arrives later answers first.
  if (in_command_catalogue(name)) return fail("'" + name + "' is not available in this build yet");
  return fail("unknown command '" + name + "'");
}

}  // namespace vornell
