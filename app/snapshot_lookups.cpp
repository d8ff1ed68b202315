#include "app/snapshot_lookups.h"

#include <algorithm>
#include <utility>

#include "app/midi_ui.h"
#include "engine/dsp/catalogue.h"

namespace vornell {

std::optional<std::pair<const Track*, const Clip*>> find_snapshot_clip(const App& app, const std::string& clip_id) {
  const EngineSnapshot& snap = app.snapshot();
  if (!snap) return std::nullopt;
  for (const Track& t : snap->tracks)
    for (const Clip& c : t.clips)
      if (c.id == clip_id) return std::make_pair(&t, &c);
  return std::nullopt;
}

void find_clip_index(App& app, const std::string& clip_id) {
  app.selection.clip = clip_id;
  app.clip_awaiting_track.reset();
  if (auto found = find_snapshot_clip(app, clip_id)) app.selection.track = found->first->id;
  else app.clip_awaiting_track = clip_id;
  app.extra_selected_clips.clear();
}

void select_track_of_awaited_clip(App& app) {
  std::optional<std::string> awaited = std::exchange(app.clip_awaiting_track, std::nullopt);
  if (!awaited || app.selection.clip != awaited) return;
  if (auto found = find_snapshot_clip(app, *awaited)) app.selection.track = found->first->id;
}

void select_device(App& app, const std::string& track, const std::string& device_id) {
  app.selection.device = std::make_pair(track, device_id);
  app.inspector = true;
  app.inspector_overlay = true;
  if (track != "master") app.selection.track = track;
}

double param_value(const App& app, const Plugin& device, const std::string& name) {
  if (auto it = app.pending_params.find(name); it != app.pending_params.end()) return it->second.value;
  return stored_param_value(device, name);
}

namespace {

// The track id a panel means: "master" and ids as they are; a name only when
// exactly one track has it.
std::string resolve_track(const App& app, const std::string& track) {
  const EngineSnapshot& snap = app.snapshot();
  if (track == "master" || !snap || snap->find_track(track)) return track;
  const Track* named = nullptr;
  for (const Track& t : snap->tracks) {
    if (t.name != track) continue;
    if (named) return track;
    named = &t;
  }
  return named ? named->id : track;
}

}  // namespace

MidiLearnState midi_learn_state(const App& app, const std::string& track, const std::optional<std::string>& device,
                                const std::string& param) {
  MidiLearnState state;
  const std::string id = resolve_track(app, track);
  if (const auto& t = app.midi_learn_target)
    state.learning = resolve_track(app, t->track) == id && t->device == device && t->param == param;
  if (const EngineSnapshot& snap = app.snapshot()) {
    for (const MidiMap& m : snap->midi_map) {
      if (m.track == id && m.plugin == device && m.param == param) {
        state.mapping = describe_midi_map_control(m);
        break;
      }
    }
  }
  return state;
}

std::vector<std::string> selected_clip_ids(const App& app) {
  std::vector<std::string> ids;
  if (!app.selection.clip) return ids;
  ids.push_back(*app.selection.clip);
  for (const std::string& id : app.extra_selected_clips) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    if (find_snapshot_clip(app, id)) ids.push_back(id);
  }
  return ids;
}

void set_selected_clips(App& app, const std::vector<std::string>& ids) {
  if (ids.empty()) {
    app.selection.clip.reset();
    app.extra_selected_clips.clear();
    return;
  }
  find_clip_index(app, ids.front());
  app.extra_selected_clips.assign(ids.begin() + 1, ids.end());
}

}  // namespace vornell
