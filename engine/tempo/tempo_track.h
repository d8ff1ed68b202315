#pragma once
// Cleaning of the stored tempo track and the tempo description the tempo
// commands answer with.
#include <nlohmann/json.hpp>

#include <cstddef>

namespace vornell {

struct Project;
class TempoMap;

// Brings `tempo` (and `bpm`) into the form every reader relies on: finite
// sorted points 1e-6 apart from beat 0, never exactly one point, no ramp on
// the last; meter changes sorted, one per bar, none at bar 0, none repeating
// the meter before it.
void normalize_tempo_track(Project& project);

// {bpm, constant, points, time_sigs} of the project.
nlohmann::json tempo_map_json(const Project& project);

// One tempo point as reported: {index, bar, beat, qn, time, bpm, ramp}.
nlohmann::json tempo_point_report(const TempoMap& map, std::size_t index, double beat, double bpm, bool ramp);

}  // namespace vornell
