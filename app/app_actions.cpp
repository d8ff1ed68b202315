#include "app/app_actions.h"

#include "app/layout.h"
#include "app/ux_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/actions.h"
#include "app/imports.h"
#include "app/layout.h"
#include "app/menu.h"
#include "app/notices.h"
#include "app/palette.h"
#include "app/snapshot_lookups.h"
#include "app/ux_state.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

namespace {

using nlohmann::json;

constexpr std::string_view kProjectActions[] = {"new",     "open",   "save",    "save_as",       "export",
                                                 "projects", "files", "reveal",  "close",         "library",
                                                 "audio",   "save_template", "collect", "cleanup", "quit"};

bool is_project_action(std::string_view id) {
  return std::find(std::begin(kProjectActions), std::end(kProjectActions), id) != std::end(kProjectActions);
}

void send(App& app, const std::string& name, json args) { app.send_command(name, std::move(args), note_failure); }

void notice(App& app, std::string text) { app.show_notice(std::move(text), false); }

// The parts of a window that are not built yet still answer: their command
// goes to the engine, whose sentence comes back as an error notice.
void unbuilt(App& app, const std::string& command, json args = json::object()) {
  app.send_command(command, std::move(args), note_failure);
}

const Track* selected_track_record(const App& app) {
  if (!app.selection.track) return nullptr;
  return app.snapshot()->find_track(*app.selection.track);
}

std::optional<std::pair<const Track*, const Clip*>> find_selected_clip(const App& app) {
  if (!app.selection.clip) return std::nullopt;
  return find_snapshot_clip(app, *app.selection.clip);
}

int64_t current_bar(const App& app, const TempoMap& map) {
  return map.position_at_seconds(std::max(app.status.position, 0.0) + 0.000001).bar;
}

// --- transport, loop and new tracks ---

void toggle_playback(App& app) {
  if (app.status.playing || app.status.recording) send(app, "transport_stop", json::object());
  else send(app, "transport_play", json::object());
}

void start_record_now(App& app) {
  if (app.status.recording || app.status.count_in) {
    send(app, "transport_stop", json::object());
    return;
  }
  json args = json::object();
  const Project& p = *app.snapshot();
  bool any_armed = std::any_of(p.tracks.begin(), p.tracks.end(), [](const Track& t) { return t.armed; });
  const Track* sel = selected_track_record(app);
  if (!any_armed && sel && sel->clips.empty() && sel->kind != TrackKind::bus) args["track"] = sel->id;
  app.send_command_threaded("record_now", std::move(args), note_recording_started());
}

void nudge_loop(App& app, int bars, const char* edge) {
  const Project& p = *app.snapshot();
  if (!(p.loop_end > p.loop_start + 0.000001)) {
    notice(app, "There is no loop yet: drag in the top of the ruler to draw one.");
    return;
  }
  send(app, "loop_nudge", {{"bars", bars}, {"edge", edge}});
}

void loop_selection(App& app) {
  auto found = find_selected_clip(app);
  if (!found) {
    notice(app, "Select a clip to loop it.");
    return;
  }
  json ids = json::array({found->second->id});
  for (const std::string& id : app.extra_selected_clips)
    if (id != found->second->id) ids.push_back(id);
  send(app, "loop_set", {{"clips", ids}});
}

void create_track(App& app, const std::string& type) {
  double start = 0;
  if (!app.status.playing) {
    TempoMap map = TempoMap::of(*app.snapshot());
    start = map.bar_to_seconds(map.position_at_seconds(app.status.position + 0.000001).bar);
  }
  app.send_command("track_create", {{"type", type}, {"start", start}, {"arm", type == "audio"}},
                   note_track_created(type));
}

void back_bar(App& app, const TempoMap& map, int64_t b) {
  double t = map.bar_to_seconds(b);
  if (app.status.position - t <= 0.02) t = map.bar_to_seconds(b > 0 ? b - 1 : 0);
  send(app, "transport_seek", {{"time", t}});
}

// --- editing ---

void split_clip_at_playhead(App& app) {
  const double t = app.status.position;
  auto inside = [t](const Clip& c) { return c.start + 0.001 < t && t < c.start + c.length - 0.001; };
  const Clip* target = nullptr;
  if (auto found = find_selected_clip(app); found && inside(*found->second)) target = found->second;
  if (!target) {
    if (const Track* tr = selected_track_record(app)) {
      for (const Clip& c : tr->clips)
        if (inside(c)) {
          target = &c;
          break;
        }
    }
  }
  if (!target) {
    notice(app, "Put the playhead inside a clip on the selected track to split.");
    return;
  }
  send(app, "clip_split", {{"clip", target->id}, {"time", t}});
}

void toggle_cut_tool(App& app) {
  app.acts.cut_tool_active = !app.acts.cut_tool_active;
  if (app.acts.cut_tool_active)
    notice(app, platform_shortcut_string("Cut tool: click a clip to cut it (on the grid when Snap is on, hold Opt for "
                                         "anywhere). T or Esc for the pointer."));
}

void crossfade_selected_clips(App& app) {
  std::vector<std::string> ids;
  for (const std::string& id : selected_clip_ids(app)) {
    auto found = find_snapshot_clip(app, id);
    if (found && found->second->kind == ClipKind::audio) ids.push_back(id);
  }
  if (ids.size() == 2) send(app, "clip_crossfade", {{"clip", ids[0]}, {"with", ids[1]}});
  else if (ids.size() == 1) send(app, "clip_crossfade", {{"clip", ids[0]}});
  else notice(app, "Select an audio clip that meets another (or the two clips) to crossfade them.");
}

void select_everything(App& app) {
  auto found = find_selected_clip(app);
  if (app.acts.editor_focused && app.tab == 1 && found && found->second->kind == ClipKind::midi) {
    app.acts.selected_notes.clear();
    for (size_t i = 0; i < found->second->notes.size(); ++i) app.acts.selected_notes.insert(i);
    return;
  }
  std::optional<std::string> keep = app.selection.track;
  const Project& p = *app.snapshot();
  std::vector<std::string> all;
  for (const Track& t : p.tracks)
    for (const Clip& c : t.clips) all.push_back(c.id);
  set_selected_clips(app, all);
  app.selected_track_ids.clear();
  for (const Track& t : p.tracks) app.selected_track_ids.push_back(t.id);
  if (keep && p.find_track(*keep)) app.selection.track = keep;
  else if (!p.tracks.empty()) app.selection.track = p.tracks.front().id;
  else app.selection.track.reset();
  app.acts.editor_focused = false;
}

void quantize_selected_notes(App& app) {
  if (app.tab != 1) return;
  auto found = find_selected_clip(app);
  if (!found || found->second->kind != ClipKind::midi) return;
  json args = {{"clip", found->second->id}, {"grid", app.acts.editor_grid}};
  if (!app.acts.selected_notes.empty()) args["notes"] = json(std::vector<size_t>(app.acts.selected_notes.begin(), app.acts.selected_notes.end()));
  send(app, "midi_quantize", std::move(args));
}

void duplicate_clip(App& app) {
  std::vector<std::string> ids = selected_clip_ids(app);
  if (ids.empty()) return;
  ClipBatch batch = next_clip_batch(app);
  for (const std::string& id : ids)
    app.send_command("clip_duplicate", {{"clip", id}, {"gesture", batch.gesture}},
                     note_clip_duplicated(batch.token, ids.size()));
}

double grid_step_beats(const App& app, const TempoMap& map, double at) {
  // One sixteenth when zoomed in, a beat at moderate zoom, a bar when far out:
  // the step a grid line stands for at this zoom.
  const double px_per_beat = app.pps * 60.0 / std::max(map.bpm_at_seconds(at), 1.0);
  if (px_per_beat >= 64) return 0.25;
  if (px_per_beat >= 16) return 1.0;
  BarPosition pos = map.position_at_seconds(at);
  const double den = pos.den == 0 ? 1.0 : pos.den;
  return pos.num * 4.0 / den;
}

void nudge(App& app, int d) {
  auto found = find_selected_clip(app);
  // Warp markers move only inside the warp editor, which this window does
  // not draw yet: the engine names what is missing.
  if (found && app.tab == 1 && app.acts.warp_marker_clip == found->second->id && !app.acts.selected_warp_markers.empty()) {
    unbuilt(app, "clip_warp_marker_nudge", {{"clip", found->second->id}});
    return;
  }
  if (!found) {
    notice(app, "Select a clip to nudge it.");
    return;
  }
  TempoMap map = TempoMap::of(*app.snapshot());
  const Clip& c = *found->second;
  double s = grid_step_beats(app, map, c.start);
  double start = std::max(map.seconds_after_beats(c.start, d * s), 0.0);
  send(app, "clip_move", {{"clip", c.id}, {"start", start}});
}

std::optional<std::pair<std::string, Plugin>> find_device(const Project& p, const std::string& owner,
                                                          const std::string& id) {
  auto in = [&](const std::vector<Plugin>& chain) -> const Plugin* {
    for (const Plugin& d : chain)
      if (d.id == id) return &d;
    return nullptr;
  };
  if (owner == "master") {
    if (const Plugin* d = in(p.master.chain)) return std::pair{owner, *d};
    return std::nullopt;
  }
  const Track* t = p.find_track(owner);
  if (!t) return std::nullopt;
  if (t->instrument && t->instrument->id == id) return std::pair{owner, *t->instrument};
  if (t->midi_fx && t->midi_fx->id == id) return std::pair{owner, *t->midi_fx};
  if (const Plugin* d = in(t->chain)) return std::pair{owner, *d};
  return std::nullopt;
}

void open_instrument(App& app) {
  std::optional<std::pair<std::string, Plugin>> target;
  if (app.selection.device) target = find_device(*app.snapshot(), app.selection.device->first, app.selection.device->second);
  if (!target && app.selection.track) {
    const Track* t = app.snapshot()->find_track(*app.selection.track);
    if (t && t->instrument) target = std::pair{t->id, *t->instrument};
  }
  if (!target) {
    notice(app, "Select an instrument track or a device first.");
    return;
  }
  open_plugin_editor(app, target->first, target->second);
}

void flip_track_flag(App& app, const char* key) {
  const Track* t = selected_track_record(app);
  if (!t) {
    notice(app, "Select a track first.");
    return;
  }
  bool now = std::string_view(key) == "mute" ? t->mute : std::string_view(key) == "solo" ? t->solo : t->armed;
  send(app, "track_set", {{"track", t->id}, {key, !now}});
}

void move_track_selection(App& app, int d) {
  const Project& p = *app.snapshot();
  const size_t n = p.tracks.size();
  if (n == 0) return;
  size_t i = 0;
  if (app.selection.track)
    for (size_t k = 0; k < n; ++k)
      if (p.tracks[k].id == *app.selection.track) {
        i = k;
        break;
      }
  size_t j = d < 0 ? (i == 0 ? 0 : i - 1) : std::min(i + 1, n - 1);
  app.selection.track = p.tracks[j].id;
  if (!app.selected_track_ids.empty()) app.selected_track_ids = {p.tracks[j].id};
  app.selection.clip.reset();
  const float y = static_cast<float>(j) * app.track_h;
  const float v = std::max(app.acts.arrange_rect.height() - 30 - app.track_h, app.track_h);
  app.scroll_y = std::min(std::max(app.scroll_y, std::max(y - v, 0.0f)), y);
}

void remove_tracks(App& app, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  app.send_command("track_remove", {{"tracks", ids}}, note_tracks_deleted(ids.size()));
}

bool remove_picked_tracks(App& app) {
  if (!app.selection.track) return false;
  const auto& picked = app.selected_track_ids;
  if (std::find(picked.begin(), picked.end(), *app.selection.track) == picked.end()) return false;
  std::vector<std::string> ids;
  for (const Track& t : app.snapshot()->tracks)
    if (std::find(picked.begin(), picked.end(), t.id) != picked.end()) ids.push_back(t.id);
  if (ids.empty()) return false;
  remove_tracks(app, ids);
  return true;
}

// --- views ---

void choose_tab(App& app, uint8_t t) {
  app.lower_collapsed = t == app.tab && !app.lower_collapsed && !app.inspector_overlay;
  app.tab = t;
  app.inspector_overlay = false;
}

void zoom(App& app, double f) {
  const ScreenRect& r = app.acts.arrange_rect;
  const double w = std::max(static_cast<double>(r.width()) - 304.0, 100.0);
  double a = std::clamp((app.status.position - app.scroll_x) * app.pps, 0.0, w);
  if (a <= 0 || a >= w) a = w / 2;
  const double t = a / app.pps + app.scroll_x;
  app.pps = std::min(std::max(app.pps * f, 3.0), 4000.0);
  app.scroll_x = std::max(t - a / app.pps, 0.0);
}

void toggle_sounds_panel(App& app) {
  const bool was_open = app.sounds;
  app.sounds = !app.sounds;
  save_ux_state(app);
  if (was_open) send(app, "sound_preview_stop", json::object());
}

// Actions whose windows are not part of this build, with the command each
// one's work would start with.
constexpr std::pair<std::string_view, const char*> kUnbuilt[] = {
    {"check_updates", "update_check"}, {"feedback", "feedback_send"}, {"cloud", "cloud_status"},
    {"cloud_backup", "cloud_backup"},  {"cloud_share", "cloud_share"},
};

bool run_table(App& app, std::string_view id) {
  for (const auto& [name, command] : kUnbuilt) {
    if (name != id) continue;
    unbuilt(app, command);
    return true;
  }
  const Project& project = *app.snapshot();
  const TempoMap map = TempoMap::of(project);
  const int64_t bar = current_bar(app, map);
  const std::string sid(id);

  // Transport.
  if (id == "play") {
    if (app.status.count_in) send(app, "transport_stop", json::object());
    else toggle_playback(app);
  } else if (id == "record") {
    if (app.status.count_in || app.status.recording) send(app, "transport_stop", json::object());
    else send(app, "transport_record", json::object());
  } else if (id == "record_now") {
    start_record_now(app);
  } else if (id == "to_start") {
    send(app, "transport_seek", {{"time", 0.0}});
  } else if (id == "to_end") {
    send(app, "transport_seek", {{"time", project_end(project)}});
  } else if (id == "back_bar") {
    back_bar(app, map, bar);
  } else if (id == "forward_bar") {
    send(app, "transport_seek", {{"time", map.bar_to_seconds(bar + 1)}});
  } else if (id == "loop") {
    send(app, "transport_set", {{"loop_enabled", !project.loop_enabled}});
  } else if (id == "metronome") {
    send(app, "transport_set", {{"metronome", !project.metronome}});
  } else if (id == "loop_selection") {
    loop_selection(app);
  } else if (id == "loop_back") {
    nudge_loop(app, -1, "both");
  } else if (id == "loop_forward") {
    nudge_loop(app, 1, "both");
  } else if (id == "loop_shorter") {
    nudge_loop(app, -1, "end");
  } else if (id == "loop_longer") {
    nudge_loop(app, 1, "end");
  }
  // Editing.
  else if (id == "undo" || id == "redo") {
    send(app, sid, json::object());
  } else if (id == "split") {
    split_clip_at_playhead(app);
  } else if (id == "split_tool") {
    toggle_cut_tool(app);
  } else if (id == "crossfade") {
    crossfade_selected_clips(app);
  } else if (id == "select_all") {
    select_everything(app);
  } else if (id == "quantize") {
    quantize_selected_notes(app);
  } else if (id == "duplicate") {
    if (app.selection.clip || !app.selection.track) duplicate_clip(app);
    else run_app_action(app, "duplicate_track");
  } else if (id == "delete") {
    clear_selection_edits(app);
  } else if (id == "mute_clip") {
    auto found = find_selected_clip(app);
    if (!found) notice(app, "Select a clip to mute it.");
    else send(app, "clip_set", {{"clip", found->second->id}, {"muted", !found->second->muted}});
  } else if (id == "nudge_left" || id == "nudge_right") {
    nudge(app, id == "nudge_left" ? -1 : 1);
  } else if (id == "snap") {
    app.snap = !app.snap;
  }
  // Tracks.
  else if (id == "new_audio" || id == "new_instrument" || id == "new_drums" || id == "new_bus") {
    static const std::pair<std::string_view, const char*> types[] = {
        {"new_audio", "audio"}, {"new_instrument", "instrument"}, {"new_drums", "drums"}, {"new_bus", "bus"}};
    for (const auto& [name, type] : types)
      if (name == id) create_track(app, type);
  } else if (id == "new_click") {
    app.send_command("click_track_add", json::object(), note_click_track_added());
  } else if (id == "pick_instrument" || id == "add_effect") {
    choose_instrument_for_selected_track(app, id == "add_effect");
  } else if (id == "open_instrument") {
    open_instrument(app);
  } else if (id == "mute_track") {
    flip_track_flag(app, "mute");
  } else if (id == "solo_track") {
    flip_track_flag(app, "solo");
  } else if (id == "arm_track") {
    flip_track_flag(app, "armed");
  } else if (id == "track_up" || id == "track_down") {
    move_track_selection(app, id == "track_up" ? -1 : 1);
  } else if (id == "midi_learn") {
    app.toggle_midi_learn();
  } else if (id == "track_inserts") {
    app.toggle_header_inserts();
  } else if (id == "duplicate_track") {
    if (app.selection.track)
      app.send_command("track_duplicate", {{"track", *app.selection.track}}, note_track_duplicated());
    else notice(app, "Select a track to duplicate it.");
  } else if (id == "delete_track") {
    const Track* t = selected_track_record(app);
    if (!t) notice(app, "Select a track first.");
    else if (!remove_picked_tracks(app)) remove_tracks(app, {t->id});
  }
  // Views, help and service.
  else if (id == "mixer" || id == "editor" || id == "plugins" || id == "reference") {
    choose_tab(app, id == "mixer" ? 0 : id == "editor" ? 1 : id == "plugins" ? 2 : 3);
  } else if (id == "steps") {
    auto found = find_selected_clip(app);
    bool drums = false;
    if (found && found->first->instrument)
      drums = found->first->instrument->type == "drums" || found->first->instrument->type == "pandrel";
    if (found && !drums) app.acts.melodic_step_grid = !app.acts.melodic_step_grid;
    else app.drum_piano_roll = !app.drum_piano_roll;
    app.tab = 1;
    app.lower_collapsed = false;
  } else if (id == "assistant_toggle") {
    app.assistant = !app.assistant;
  } else if (id == "ask") {
    app.assistant = true;
    app.acts.assistant_focus = true;
  } else if (id == "palette") {
    open_palette(app, "");
  } else if (id == "sounds") {
    toggle_sounds_panel(app);
  } else if (id == "shortcuts") {
    app.keys_overlay = !app.keys_overlay;
  } else if (id == "whats_new") {
    app.acts.news_open = !app.acts.news_open;
  } else if (id == "plugin_studio") {
    app.acts.studio_open = !app.acts.studio_open;
    if (app.acts.studio_open) app.ui.projects_menu_open = false;
  } else if (id == "zoom_in") {
    zoom(app, 1.4);
  } else if (id == "zoom_out") {
    zoom(app, 0.7142857142857143);
  } else if (id == "zoom_fit") {
    app.fit_pending = true;
  } else if (id == "zoom_selection") {
    if (auto found = find_selected_clip(app)) {
      const double w = std::max(static_cast<double>(app.acts.arrange_rect.width()) - 304.0, 100.0);
      app.pps = std::min(std::max((w - 60) / std::max(found->second->length, 0.05), 3.0), 4000.0);
      app.scroll_x = std::max(found->second->start - 30 / app.pps, 0.0);
    } else {
      app.fit_pending = true;
    }
  } else if (id == "taller") {
    app.track_h = std::min(app.track_h + 14, 160.0f);
  } else if (id == "shorter") {
    app.track_h = std::max(app.track_h - 14, 30.0f);
  } else if (id == "reference_flip") {
    if (project.references.empty())
      notice(app, "Load a reference song first: Reference tab, Add (or drop a file there).");
    else app.send_command_threaded("reference_ab", {{"listen", "toggle"}}, note_failure);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string multi_gesture(double frame_time) {
  const double ms = frame_time * 1000.0;
  uint64_t n = 0;
  if (ms >= 18446744073709551615.0) n = std::numeric_limits<uint64_t>::max();
  else if (ms > 0) n = static_cast<uint64_t>(ms);
  return "multi-" + std::to_string(n);
}

bool run_app_action(App& app, std::string_view id) {
  if (is_project_action(id)) {
    // The project commands run where the menu's entries run.
    if (auto command = parse_menu_command(id)) app.run_menu_command(*command);
    return true;
  }
  if (id.size() >= 6 && id.substr(0, 6) == "video_") return run_video_action(app, id);
  // The panels' own states (dock, inspector, files, assistant) belong to the layout.
  if (run_layout_action(app, id)) return true;
  return run_table(app, id);
}

std::optional<std::string_view> action_unavailable_reason(const App& app, std::string_view id) {
  return action_condition(palette_input(app), id);
}

void request_sound_list(App& app) {
  if (app.acts.sound_list || app.acts.sound_list_requested) return;
  app.acts.sound_list_requested = true;
  app.send_command("sound_list", json::object(), [](App& a, CommandResult r) {
    if (!r.ok()) {
      a.acts.sound_list_requested = false;
      a.show_notice(r.error(), true);
      return;
    }
    std::vector<SoundItem> items;
    const json& list = r->contains("items") ? (*r)["items"] : *r;
    if (list.is_array()) {
      for (const json& j : list) {
        if (!j.is_object()) continue;
        SoundItem it;
        it.id = j.value("id", "");
        it.name = j.value("name", "");
        it.kind = j.value("kind", "");
        it.category = j.value("category", "");
        it.tags = j.value("tags", "");
        it.about = j.value("about", "");
        items.push_back(std::move(it));
      }
    }
    a.acts.sound_list = std::move(items);
  });
}

void open_palette(App& app, std::string query) {
  app.open_command_palette(std::move(query));
  request_sound_list(app);
}

void open_picker(App& app, bool effects, const std::string& target, std::optional<std::string> replace, ScreenRect anchor) {
  request_sound_list(app);
  app.acts.picker_status_asked_at = -10;
  if (target != "master") app.selection.track = target;
  PickerState s;
  s.target = target;
  s.replace = std::move(replace);
  s.anchor = anchor;
  s.effects = effects;
  app.acts.picker = std::move(s);
}

void open_plugin_editor(App& app, const std::string& track, const Plugin& device) {
  select_device(app, track, device.id);
  if (device.kind == PluginKind::builtin) {
    app.acts.device_panel_floating = true;
    return;
  }
  if (app.acts.stopped_plugins.count(device.id)) {
    app.show_notice(device.name + " is not running. Reload it from its slot or the inspector.", true);
    return;
  }
  send(app, "fx_open_editor", {{"target", track}, {"plugin", device.id}});
}

void choose_instrument_for_selected_track(App& app, bool effects) {
  const Project& p = *app.snapshot();
  const Track* t = app.selection.track ? p.find_track(*app.selection.track) : nullptr;
  if (!t) {
    notice(app, "Select a track first.");
    return;
  }
  if (!effects && t->kind != TrackKind::instrument) {
    notice(app, t->name + " is not an instrument track. New Instrument Track makes one.");
    return;
  }
  size_t i = 0;
  while (i < p.tracks.size() && &p.tracks[i] != t) ++i;
  const ScreenRect& r = app.acts.arrange_rect;
  const float lo = r.y0 + 40, hi = std::max(r.y1, r.y0 + 41);
  const float x = r.x0 + 120;
  const float y = std::clamp(r.y0 + 30 + (static_cast<float>(i) + 0.5f) * app.track_h - app.scroll_y, lo, hi);
  open_picker(app, effects, t->id, std::nullopt, ScreenRect{x, y, x + 120, y + 18});
}

void remove_eq_band(App& app, const std::string& track, const Plugin& eq, size_t band) {
  const std::string n = std::to_string(band + 1);
  json params = json::object();
  params["b" + n + "_on"] = 0;
  params["b" + n + "_bypass"] = 0;
  params["b" + n + "_dyn_range"] = 0;
  double solo = std::round(param_value(app, eq, "solo_band"));
  if (solo > 0 && static_cast<uint64_t>(solo) == band + 1) params["solo_band"] = 0;
  send(app, "fx_set", {{"target", track}, {"plugin", eq.id}, {"params", params}});
  if (app.acts.selected_eq_band == band) app.acts.selected_eq_band.reset();
}

namespace {

const Lane* find_lane(const Project& p, const std::string& owner, const std::string& param) {
  const PieceList<Lane>* lanes = nullptr;
  if (owner == "master") lanes = &p.master.automation.lanes;
  else if (const Track* t = p.find_track(owner)) lanes = &t->automation.lanes;
  if (!lanes) return nullptr;
  for (const Lane& l : *lanes)
    if (l.param == param) return &l;
  return nullptr;
}

json points_json(const std::vector<Point>& points) {
  json out = json::array();
  for (const Point& pt : points) out.push_back({{"t", pt.t}, {"v", pt.v}});
  return out;
}

void set_lane_points(App& app, const std::string& owner, const std::string& param, const std::vector<Point>& points) {
  send(app, "automation_set", {{"track", owner}, {"param", param}, {"mode", "all"}, {"points", points_json(points)}});
}

}  // namespace

void clear_selection_edits(App& app) {
  ActionState& s = app.acts;
  const Project& p = *app.snapshot();
  // 1. Automation range.
  if (s.automation.range_selection) {
    const LaneRange r = *s.automation.range_selection;
    if (const Lane* lane = find_lane(p, r.owner, r.param)) {
      std::vector<Point> kept;
      for (const Point& pt : lane->points)
        if (pt.t < r.start - 0.000001 || pt.t > r.end + 0.000001) kept.push_back(pt);
      if (kept.size() < lane->points.size()) {
        s.automation.range_selection.reset();
        set_lane_points(app, r.owner, r.param, kept);
        return;
      }
    }
  }
  // 2. Automation point.
  if (s.automation.selected_point) {
    const LanePoint pt = *s.automation.selected_point;
    s.automation.selected_point.reset();
    if (const Lane* lane = find_lane(p, pt.owner, pt.param); lane && pt.index < lane->points.size()) {
      std::vector<Point> kept = lane->points;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(pt.index));
      set_lane_points(app, pt.owner, pt.param, kept);
      return;
    }
  }
  // 3. EQ band, while the EQ panel was just hovered.
  if (app.selection.device && s.selected_eq_band && app.frame_time - s.eq_panel_hovered_at <= 0.25) {
    auto dev = find_device(p, app.selection.device->first, app.selection.device->second);
    if (dev && dev->second.type == "eq") {
      remove_eq_band(app, dev->first, dev->second, *s.selected_eq_band);
      return;
    }
  }
  // 4. The device last clicked in a track header.
  if (s.clicked_device && app.selection.device && *s.clicked_device == *app.selection.device) {
    const auto [track_id, device_id] = *s.clicked_device;
    s.clicked_device.reset();
    if (const Track* t = p.find_track(track_id)) {
      bool in_chain = std::any_of(t->chain.begin(), t->chain.end(), [&](const Plugin& d) { return d.id == device_id; });
      if (in_chain) {
        send(app, "fx_remove", {{"target", track_id}, {"plugin", device_id}});
        app.selection.device.reset();
        return;
      }
    }
  }
  s.clicked_device.reset();
  // 5-7. Notes, pitch edits and warp markers of the clip in the editor.
  if (app.tab == 1 && app.selection.clip && !p.tracks.empty()) {
    if (auto found = find_selected_clip(app)) {
      const Clip& c = *found->second;
      if (c.kind == ClipKind::midi && !s.selected_notes.empty()) {
        json notes = json::array();
        for (size_t i = 0; i < c.notes.size(); ++i) {
          if (s.selected_notes.count(i)) continue;
          const Note& n = c.notes[i];
          notes.push_back({{"pitch", n.pitch}, {"velocity", n.velocity}, {"start", n.start}, {"length", n.length}});
        }
        s.selected_notes.clear();
        send(app, "midi_notes_set", {{"clip", c.id}, {"notes", notes}});
        return;
      }
      if (c.kind == ClipKind::audio && s.pitch_notes_open && !s.selected_pitch_notes.empty()) {
        std::vector<uint64_t> numbers;
        if (c.tune)
          for (const NoteEdit& e : c.tune->notes)
            if (s.selected_pitch_notes.count(e.index)) numbers.push_back(e.index);
        if (numbers.empty()) {
          notice(app, "The selected notes have no edits to clear.");
          return;
        }
        json notes = json::array();
        for (uint64_t n : numbers) {
          s.pending_pitch_notes.erase(n);
          notes.push_back({{"index", n}, {"clear", true}});
        }
        const std::string done = numbers.size() == 1 ? "Note edit cleared" : "Note edits cleared";
        app.send_command_threaded("audio_tune", {{"clip", c.id}, {"notes", notes}}, notice_reply_callback(done));
        return;
      }
      if (c.kind == ClipKind::audio && s.warp_marker_clip == c.id && !s.selected_warp_markers.empty()) {
        std::vector<double> src = std::move(s.selected_warp_markers);
        s.selected_warp_markers.clear();
        notice(app, "Removing markers…");
        app.send_command_threaded("clip_warp_marker_remove", {{"clip", c.id}, {"src", src}}, note_failure);
        return;
      }
    }
  }
  // 8. Clips, else the picked tracks.
  std::vector<std::string> ids = selected_clip_ids(app);
  if (ids.empty()) {
    remove_picked_tracks(app);
    return;
  }
  // Each batch has its own sequence number, so two batches sent in one
  // frame stay two undo steps.
  const std::string gesture = multi_gesture(app.frame_time) + " #" + std::to_string(app.next_batch++);
  for (const std::string& id : ids) send(app, "clip_delete", {{"clip", id}, {"gesture", gesture}});
  set_selected_clips(app, {});
}

}  // namespace vornell
