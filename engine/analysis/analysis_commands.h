#pragma once
// The measuring commands the executor answers itself (analyze, spectrogram,
// pitch_notes, onsets) and the loudness match of the master.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"

namespace vornell {

class Engine;

// nullopt for a name that is not one of these commands.
std::optional<CommandResult> run_analysis_command(Engine& engine, const std::string& name, nlohmann::json& args);

CommandResult analyze_command(Engine& engine, const nlohmann::json& args);
CommandResult spectrogram_command(Engine& engine, const nlohmann::json& args);
CommandResult pitch_notes_command(Engine& engine, const nlohmann::json& args);
CommandResult onsets_command(Engine& engine, const nlohmann::json& args);
CommandResult master_match_loudness_command(Engine& engine, const nlohmann::json& args);

// "C4", "B3": sharp names and the octave floor(m / 12) − 1.
std::string midi_note_name(int midi);
// The in-key note nearest a sung pitch among round(p) − 2 … round(p) + 2
// (the lower on a tie); round(p) when none is in the key.
int nearest_in_key(float sung_midi, int root, const std::vector<int>& scale);

}  // namespace vornell
