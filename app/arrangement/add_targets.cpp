#include "app/arrangement/add_targets.h"

#include <sstream>

#include "app/app.h"
#include "app/arrangement/grid.h"
#include "app/arrangement/replies.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

bool is_instrument_preset(std::string_view tags) {
  std::istringstream in{std::string(tags)};
  std::string first, second;
  return (in >> first >> second) && second == "instrument";
}

AddTarget target_track_for_add(const Project& project, const std::optional<std::string>& selected_track,
                               double playhead, const SoundItem& item, const std::optional<std::string>& pad_label) {
  const Track* sel = nullptr;
  if (selected_track)
    for (const Track& t : project.tracks)
      if (t.id == *selected_track) {
        sel = &t;
        break;
      }
  const double bar_start = bar_span_at_seconds(TempoMap::of(project), playhead + 0.000001).first;
  const bool sel_audio = sel && sel->kind == TrackKind::audio;
  const bool sel_inst = sel && sel->kind == TrackKind::instrument;
  auto on = [&](std::string verb, double at) { return AddTarget{sel->id, at, verb + sel->name}; };
  auto fresh = [](std::string label, double at) { return AddTarget{std::nullopt, at, std::move(label)}; };
  const std::string& k = item.kind;
  if (k == "kit" || k == "instrument" || k == "preset" || (k == "plugin_preset" && is_instrument_preset(item.tags)))
    return sel_inst ? on("Use on ", 0) : fresh("New track", 0);
  if (k == "midi") {
    if (sel_inst) return on("Add to ", bar_start);
    if (item.tags.find(" drums ") != std::string::npos) return fresh("New drum track", bar_start);
    return fresh("New track", bar_start);
  }
  if (k == "pattern") {
    if (sel && sel->instrument && sel->instrument->type == "drums") return on("Add to ", bar_start);
    return fresh("New drum track", bar_start);
  }
  if (k == "loop" || k == "audio") return sel_audio ? on("Add to ", playhead) : fresh("New track", playhead);
  if (k == "sample") {
    if (sel && pad_label) return AddTarget{sel->id, 0, "Put on " + *pad_label};
    return sel_audio ? on("Add to ", playhead) : fresh("New track", playhead);
  }
  if (item.tags.find("master") != std::string::npos) return AddTarget{"master", 0, "Add to Master"};
  if (sel) return on("Add to ", 0);
  return AddTarget{"master", 0, "Add to Master"};
}

AddTarget target_track_for_add(const App& app, const SoundItem& item) {
  return target_track_for_add(*app.snapshot(), app.selection.track, app.status.position, item);
}

void add_track(App& app, const std::string& kind) {
  app.send_command("track_add", nlohmann::json{{"kind", kind}}, on_track_added);
}

}  // namespace vornell
