#pragma once
// The timeline command family: the meter map (meter_get, meter_set,
// meter_remove), the loop range (loop_set, loop_nudge) and click tracks
// (click_track_add, click_set, click_bounce), with their catalogue entries.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/catalogue.h"
#include "engine/commands/command.h"
#include "engine/core/result.h"
#include "engine/model/project.h"

namespace vornell {

class Engine;
class TempoMap;

// Answers the eight timeline names and `track_add` whose `kind` is the text
// "click"; declines (nullopt) every other name without taking the lock.
std::optional<CommandResult> run_timeline_command(Engine& engine, const std::string& name, nlohmann::json& args);

// The family's eight catalogue entries, in catalogue order.
std::vector<CommandSpec> timeline_command_specs();

// --- meter ---
// A bar number from 1 (number, or text "9" / "bar 9"); nothing when absent.
Result<std::optional<uint32_t>> arg_bar(const nlohmann::json& args, const char* key);
// "17/8" or [17, 8] with num 1..32 and den 1, 2, 4, 8, 16 or 32.
Result<std::pair<uint32_t, uint32_t>> parse_meter(const nlohmann::json& value);
nlohmann::json meter_map_json(const Project& project);
nlohmann::json meter_entry_json(const TempoMap& map, int64_t bar_from_zero);
CommandResult meter_get_report(const Project& project, const nlohmann::json& args);
CommandResult apply_meter_set(Project& project, const nlohmann::json& args);
CommandResult apply_meter_remove(Project& project, const nlohmann::json& args);

// --- loop ---
nlohmann::json loop_json(const Project& project);
CommandResult apply_loop_set(Project& project, const nlohmann::json& args);
CommandResult apply_loop_nudge(Project& project, const nlohmann::json& args);

// --- click tracks ---
bool is_click_track(const Track& track);
Result<std::string> find_click_track(const Project& project, const nlohmann::json& args);
Status apply_click_settings(Project& project, const std::string& track_id, const nlohmann::json& args);
nlohmann::json click_json(const Track& track);
CommandResult add_click_track(Project& project, const nlohmann::json& args);
CommandResult apply_click_set(Project& project, const nlohmann::json& args);

// The range of a click bounce: the click track and [start, end) in seconds.
struct ClickBounceRange {
  std::string track_id;
  double start = 0;
  double end = 0;
};
Result<ClickBounceRange> click_bounce_range(const Project& project, const nlohmann::json& args);

// Renders the click track's node of the live graph (after its instrument and
// inserts, before its fader) over [first, end) frames; nothing when the track
// has no node. The audio output is silent meanwhile; the transport stops.
std::optional<std::pair<std::vector<float>, std::vector<float>>> render_click_track(Engine& engine,
                                                                                    const std::string& track_id,
                                                                                    uint64_t first_frame,
                                                                                    uint64_t end_frame);

CommandResult click_bounce(Engine& engine, const nlohmann::json& args);

}  // namespace vornell
