#pragma once
// Placing an item of the online catalogue: its file is fetched, then ordinary
// commands sharing one gesture put it into the project.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"

namespace vornell {

class Engine;
struct CatalogEntry;

std::optional<std::string> preferred_audio_file(const CatalogEntry& entry);
std::optional<std::string> first_instrument_item(Engine& engine, const std::vector<std::string>& names);
std::string midi_track_name(bool drums, const std::string& item_name, const std::string& part);
inline constexpr const char* kDefaultInstrumentId = "inst:synth";
// Whole bars that hold `file_beats` in a meter of num/den (0 counts as 1).
std::uint64_t bars_for_beats(double file_beats, std::uint32_t num, std::uint32_t den);

CommandResult place_sound_item(Engine& engine, const nlohmann::json& args, const std::string& item_id,
                               const std::optional<std::string>& track, double start, const std::optional<std::string>& name);

}  // namespace vornell
