#pragma once
// The executor's own commands: project, undo and redo, transport, audio and
// MIDI devices, and the device-chain commands.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "engine/commands/command.h"

namespace vornell {

struct Project;
struct EngineState;
struct PdcSummary;

// The executor's exact-name table; nullopt when the name is not its own or
// its handler belongs to a module that is not built yet.
std::optional<CommandResult> run_own_command(Engine& engine, const std::string& name, nlohmann::json& args);

CommandResult project_get_command(Engine& engine);
// Adds each instrument's and insert's `latency_samples` and the compensated
// total (`latency`: samples and ms) to a project document; `pdc` may be null.
void annotate_latency(nlohmann::json& doc, const PdcSummary* pdc);
CommandResult project_set_command(Engine& engine, const nlohmann::json& args);
// The tempo change of project_set: bpm, first tempo point, normalised track.
Status set_project_bpm(EngineState& state, double bpm);

CommandResult transport_play_command(Engine& engine, const nlohmann::json& args);
CommandResult transport_stop_command(Engine& engine);
CommandResult transport_seek_command(Engine& engine, const nlohmann::json& args);
CommandResult transport_set_command(Engine& engine, const nlohmann::json& args);

CommandResult audio_configure_command(Engine& engine, const nlohmann::json& args);

CommandResult fx_params_command(Engine& engine, const nlohmann::json& args);
CommandResult fx_set_command_arm(Engine& engine, const nlohmann::json& args);

// Project, clip and device records as JSON values for results (null when a
// record cannot be written).
nlohmann::json project_to_json(const Project& project);

// Seconds to frames at a rate: negative or NaN gives 0, saturating at the
// largest unsigned 64-bit value.
std::uint64_t seconds_to_frames(double seconds, double rate);

}  // namespace vornell
