#pragma once
// Recording at once: record_now arms or adds a track, starts the take and
// plays a count-in of clicks first; the output callback starts the take
// when the click has played out.
#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/commands/command.h"
#include "engine/io/audio_shared.h"

namespace vornell {

class Engine;
struct EngineState;

// Starts recording on the armed tracks; with "defer" true the take is
// prepared but the transport is left for the count-in to start. Answers an
// object with "tracks" (the names being recorded) or an error sentence.
using StartRecordingFn = std::function<CommandResult(Engine& engine, const nlohmann::json& args)>;
// The engine's recorder unless replaced (tests); without one record_now is
// not offered.
void set_start_recording(StartRecordingFn start);
bool start_recording_available();

// The click track of a count-in: `bars` bars of 30 ms clicks, 1600 Hz on
// each bar's first beat and 1000 Hz on the others; both channels equal.
StereoBuffer count_in_click(double bpm, std::uint32_t beats_per_bar, std::uint32_t beat_unit, std::uint32_t bars,
                            double rate);

// The lowest input channel no audio track uses (of the open input's
// channels, or of one when none is open); channel 0 when all are used.
std::vector<std::uint64_t> next_free_input(const Engine& engine, const EngineState& state);

CommandResult record_now_command(Engine& engine, const nlohmann::json& args);

}  // namespace vornell
