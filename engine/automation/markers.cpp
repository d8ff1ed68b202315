// The marker commands: add, change, remove and list the song's markers.
#include <algorithm>
#include <cmath>

#include "engine/automation/commands.h"
#include "engine/automation/lanes.h"
#include "engine/commands/transaction.h"
#include "engine/graph/automation_listing.h"
#include "engine/runtime/engine.h"
#include "engine/tempo/tempo_map.h"
#include "engine/tempo/time_args.h"

namespace vornell {

using nlohmann::json;

namespace {

void sort_markers(Project& project) {
  std::stable_sort(project.markers.begin(), project.markers.end(),
                   [](const Marker& a, const Marker& b) { return a.time < b.time; });
}

const char* const kBadTime = "a time must be seconds or text like \"bar 17\"";

// An optional time argument: absent or null is none.
Result<std::optional<double>> optional_time(const Project& project, const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<double>();
  if (!it->is_number() && !it->is_string()) return fail(kBadTime);
  Result<double> t = time_value(project, *it);
  if (!t.ok()) return fail(t.error());
  return std::optional<double>(*t);
}

CommandResult edit_markers(Engine& engine, const std::function<CommandResult(Project&)>& edit) {
  EngineLock lock = lock_project(engine);
  Project snapshot = lock->project.clone();
  CommandResult value = edit(lock->project);
  return finish_edit(engine, *lock, std::move(snapshot), std::move(value));
}

CommandResult marker_add(Engine& engine, const json& args) {
  return edit_markers(engine, [&](Project& project) -> CommandResult {
    if (!args.is_object() || !args.contains("name") || !args["name"].is_string()) return fail("missing 'name'");
    if (!args.contains("time")) return fail("missing 'time'");
    Result<std::optional<double>> time = optional_time(project, args, "time");
    if (!time.ok()) return fail(time.error());
    if (!*time) return fail(kBadTime);
    Result<std::optional<double>> end = optional_time(project, args, "end");
    if (!end.ok()) return fail(end.error());
    Marker m;
    m.id = new_id("mk");
    m.name = args["name"].get<std::string>();
    m.time = **time;
    if (args.contains("color") && args["color"].is_string()) m.color = args["color"].get<std::string>();
    if (*end && **end - m.time > 0) m.length = **end - m.time;
    std::string id = m.id;
    project.markers.push_back(std::move(m));
    sort_markers(project);
    for (const Marker& k : project.markers)
      if (k.id == id) return marker_json(project, k);
    return fail("missing marker");
  });
}

CommandResult marker_set(Engine& engine, const json& args) {
  return edit_markers(engine, [&](Project& project) -> CommandResult {
    if (!args.is_object() || !args.contains("marker") || !args["marker"].is_string()) return fail("missing 'marker'");
    Result<std::string> id = resolve_marker_id(project, args["marker"].get<std::string>());
    if (!id.ok()) return fail(id.error());
    Result<std::optional<double>> time = optional_time(project, args, "time");
    if (!time.ok()) return fail(time.error());
    Result<std::optional<double>> end = optional_time(project, args, "end");
    if (!end.ok()) return fail(end.error());
    for (Marker& m : project.markers) {
      if (m.id != *id) continue;
      if (args.contains("name") && args["name"].is_string()) m.name = args["name"].get<std::string>();
      if (*time) m.time = **time;
      if (*end) m.length = std::max(0.0, **end - m.time);
      if (args.contains("color") && args["color"].is_string()) m.color = args["color"].get<std::string>();
      break;
    }
    sort_markers(project);
    for (const Marker& m : project.markers)
      if (m.id == *id) return marker_json(project, m);
    return fail("missing marker");
  });
}

CommandResult marker_remove(Engine& engine, const json& args) {
  return edit_markers(engine, [&](Project& project) -> CommandResult {
    const char* which = "which marker? Give 'marker' (id or name) or all=true";
    if (!args.is_object()) return fail(which);
    if (args.contains("all") && args["all"].is_boolean() && args["all"].get<bool>()) {
      std::size_t n = project.markers.size();
      project.markers.clear();
      return json{{"removed", n}};
    }
    if (!args.contains("marker") || !args["marker"].is_string()) return fail(which);
    Result<std::string> id = resolve_marker_id(project, args["marker"].get<std::string>());
    if (!id.ok()) return fail(id.error());
    project.markers.erase(std::remove_if(project.markers.begin(), project.markers.end(),
                                         [&](const Marker& m) { return m.id == *id; }),
                          project.markers.end());
    return json{{"removed", 1}};
  });
}

CommandResult marker_list(Engine& engine) {
  EngineLock lock = lock_project(engine);
  const Project& project = lock->project;
  json markers = json::array();
  for (const Marker& m : project.markers) markers.push_back(marker_json(project, m));
  return json{{"markers", markers},
              {"song_end", rounded(project_end(project), 3)},
              {"bar_seconds", rounded(bar_length_at(project, 0.0), 3)}};
}

}  // namespace

json marker_json(const Project& project, const Marker& marker) {
  TempoMap map = TempoMap::of(project);
  double end = section_end(project, marker);
  auto bars_at = [&](double t) {
    BarPosition p = map.position_at_seconds(std::max(t, 0.0));
    return static_cast<double>(p.bar) + p.beat_in_bar / static_cast<double>(std::max<uint32_t>(p.num, 1));
  };
  return {{"id", marker.id},
          {"name", marker.name},
          {"time", rounded(marker.time, 3)},
          {"end", rounded(end, 3)},
          {"at", bar_position_text(project, marker.time)},
          {"bars", rounded(bars_at(end) - bars_at(marker.time), 3)},
          {"region", marker.length > 0}};
}

CommandResult marker_command(Engine& engine, const std::string& name, const json& args) {
  if (name == "marker_add") return marker_add(engine, args);
  if (name == "marker_set") return marker_set(engine, args);
  if (name == "marker_remove") return marker_remove(engine, args);
  return marker_list(engine);
}

}  // namespace vornell
