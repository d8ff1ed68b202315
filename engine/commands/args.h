#pragma once
// Argument readers shared by every command handler, so that every command
// accepts the same forms and fails with the same sentences.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/dsp/processor.h"

namespace vornell {

struct Project;
struct Plugin;

// Required text; "missing '<key>'" when absent or not a JSON string.
Result<std::string> arg_str(const nlohmann::json& args, std::string_view key);
// Text when the key holds a JSON string; nothing otherwise.
std::optional<std::string> arg_str_opt(const nlohmann::json& args, std::string_view key);
// Required finite number; "missing number '<key>'" when absent, not a JSON
// number, or not finite.
Result<double> arg_number(const nlohmann::json& args, std::string_view key);
// A finite JSON number; nothing otherwise.
std::optional<double> arg_number_opt(const nlohmann::json& args, std::string_view key);
// A JSON boolean; nothing otherwise.
std::optional<bool> arg_bool(const nlohmann::json& args, std::string_view key);

// `params`: nothing when absent or null; an error when not an object or a
// value is not a finite number/boolean/readable text.
Result<std::optional<ParamMap>> parse_params_object(const nlohmann::json& args);

// Track lookup: exact id first, then name in any letter case.
Result<std::string> resolve_track_id(const Project& project, std::string_view text);
// The device chain of "master" or one track.
Result<std::vector<Plugin>*> target_chain(Project& project, std::string_view text);
// Device by id: tracks in order (instrument, MIDI effect, chain), then master.
const Plugin* find_plugin(const Project& project, std::string_view id);
Plugin* find_plugin_mut(Project& project, std::string_view id);
// A track name no track has yet ("Bass", "Bass 2", ...).
std::string unique_track_name(const Project& project, std::string_view wanted);

// Grid in quarter-note beats ("1/16" -> 0.25, "1/8T", "1/8D", "0.5").
Result<double> parse_grid(std::string_view text);
// A MIDI pitch from "60", "60.5", "C4", "F#3"; nothing otherwise.
std::optional<float> parse_loose_number(std::string_view text);
// Semitone steps above the tonic; every unknown name means all twelve.
std::vector<int> scale_intervals(std::string_view name);

}  // namespace vornell
