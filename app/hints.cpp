#include "app/hints.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/app_actions.h"
#include "app/snapshot_lookups.h"

namespace vornell {

namespace {

// The first n characters (not bytes) of UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

HintRow gesture(std::vector<std::string> caps, std::string text) { return HintRow{std::move(caps), std::move(text)}; }

HintCard card(std::string title, std::vector<HintRow> rows) { return HintCard{std::move(title), std::move(rows)}; }

bool drum_track(const Track& t) {
  return t.instrument && (t.instrument->type == "drums" || t.instrument->type == "pandrel");
}

HintCard clip_card(const Clip& c) {
  std::string title = first_chars(c.name, 22);
  if (c.kind == ClipKind::audio)
    return card(title, {hint_row("split_tool", "cut tool"), hint_row("crossfade", "crossfade"),
                        hint_row("duplicate", "duplicate"), hint_row("nudge_left", "nudge"),
                        hint_row("mute_clip", "mute"), hint_row("loop_selection", "loop it"),
                        hint_row("delete", "remove")});
  return card(title, {hint_row("split", "split"), hint_row("split_tool", "cut tool"), hint_row("duplicate", "duplicate"),
                      hint_row("nudge_left", "nudge"), hint_row("mute_clip", "mute"),
                      hint_row("loop_selection", "loop it"), hint_row("zoom_selection", "zoom to it"),
                      hint_row("delete", "remove")});
}

}  // namespace

std::vector<std::string> action_keycaps(std::string_view id) {
  const AppAction* a = find_action(id);
  if (!a || a->bindings.empty()) return {};
  return shortcut_keycaps(a->bindings.front());
}

HintRow hint_row(std::string_view id, std::string text) { return HintRow{action_keycaps(id), std::move(text)}; }

std::vector<std::string> filter_selected_tracks(const Project& project, const std::vector<std::string>& picked) {
  std::vector<std::string> out;
  for (const Track& t : project.tracks)
    if (std::find(picked.begin(), picked.end(), t.id) != picked.end()) out.push_back(t.id);
  return out;
}

HintCard context_hints(const App& app) {
  const Project& p = *app.snapshot();
  const ActionState& s = app.acts;
  if (app.status.count_in) return card("Counting in", {hint_row("play", "cancel")});
  if (app.status.recording)
    return card("Recording", {hint_row("play", "stop and keep the take"), hint_row("undo", "throw it away after")});
  if (s.dragged_sound)
    return card("Drop", {gesture({}, "on a track to use it there"), gesture({}, "on empty space for a new track")});
  if (s.cut_tool_active)
    return card("Cut tool", {gesture({"Click"}, "cut the clip there"), gesture({"Alt", "Click"}, "off the grid"),
                             hint_row("crossfade", "crossfade the cut"), hint_row("split_tool", "pointer")});
  const auto& picked = app.selected_track_ids;
  if (app.selection.track && std::find(picked.begin(), picked.end(), *app.selection.track) != picked.end() &&
      !app.selection.clip) {
    const size_t n = filter_selected_tracks(p, picked).size();
    if (n >= 2)
      return card(std::to_string(n) + " tracks", {hint_row("delete", "delete them"), gesture({"Shift", "Click"}, "range"),
                                                  gesture({"Ctrl", "Click"}, "add or remove"), hint_row("undo", "undo")});
  }
  if (app.selection.clip) {
    if (auto found = find_snapshot_clip(app, *app.selection.clip)) {
      const Track& t = *found->first;
      const Clip& c = *found->second;
      if (app.tab == 1 && !app.lower_collapsed) {
        if (c.kind == ClipKind::audio && s.pitch_notes_open)
          return card("Notes", {gesture({"Drag up/down"}, "pitch"), gesture({"Drag sideways"}, "timing"),
                                gesture({"Double-click"}, "snap to key"), hint_row("delete", "clear edits")});
        if (c.kind == ClipKind::midi) {
          const bool grid = drum_track(t) ? !app.drum_piano_roll : s.melodic_step_grid;
          if (grid)
            return card("Step grid", {gesture({"Click"}, "step on or off"), gesture({"Drag up/down"}, "velocity"),
                                      gesture({"Shift", "Click"}, "accent"), gesture({"Opt", "Click"}, "ghost"),
                                      hint_row("steps", "piano roll"), hint_row("play", "play")});
          return card("Piano roll", {gesture({"Drag"}, "draw or move"), gesture({"Right edge"}, "length"),
                                     hint_row("delete", "remove"), hint_row("steps", "step grid"),
                                     hint_row("play", "play")});
        }
      }
      return clip_card(c);
    }
  }
  if (p.tracks.empty())
    return card("New song", {hint_row("record_now", "record"), hint_row("new_instrument", "instrument"),
                             hint_row("new_drums", "drums"), hint_row("sounds", "sounds"),
                             hint_row("ask", "ask the assistant")});
  const Track* t = app.selection.track ? p.find_track(*app.selection.track) : nullptr;
  if (!t)
    return card("", {hint_row("play", "play"), hint_row("record", "record"), hint_row("palette", "run anything"),
                     hint_row("shortcuts", "all shortcuts")});
  std::string title = first_chars(t->name, 18);
  if (t->kind == TrackKind::instrument)
    return card(title, {hint_row("pick_instrument", "choose instrument"), hint_row("open_instrument", "its window"),
                        hint_row("add_effect", "add effect"), hint_row("record", "record"),
                        hint_row("mute_track", "mute"), hint_row("solo_track", "solo"), hint_row("sounds", "sounds"),
                        hint_row("palette", "anything else")});
  return card(title, {hint_row("play", "play"), hint_row("add_effect", "add effect"), hint_row("record", "record"),
                      hint_row("mute_track", "mute"), hint_row("solo_track", "solo"), hint_row("arm_track", "arm"),
                      hint_row("sounds", "sounds"), hint_row("palette", "anything else"), hint_row("ask", "ask")});
}

unsigned free_input(const Project& project) {
  bool used[64] = {};
  for (const Track& t : project.tracks) {
    if (t.kind != TrackKind::audio) continue;
    for (uint64_t ch : t.input)
      if (ch < 64) used[ch] = true;
  }
  for (unsigned i = 0; i < 64; ++i)
    if (!used[i]) return i + 1;
  return 1;
}

std::vector<NewTrackRow> new_track_rows(const Project& project) {
  auto row = [](std::string_view id, std::string subtitle) {
    NewTrackRow r;
    r.action = std::string(id);
    if (const AppAction* a = find_action(id)) {
      std::string_view label = a->label;
      if (label.substr(0, 4) == "New ") label.remove_prefix(4);
      r.label = std::string(label);
      r.icon = a->icon;
    }
    r.subtitle = std::move(subtitle);
    r.keycaps = action_keycaps(id);
    return r;
  };
  std::vector<NewTrackRow> rows = {
      row("new_audio", "Armed on input " + std::to_string(free_input(project)) + ", ready to record"),
      row("new_instrument", "Soft Keys to start; swap it in the sound browser"),
      row("new_drums", "A kit, a beat and the step grid"),
      row("new_bus", "Group tracks or host a shared effect"),
      row("new_click", "The click on its own fader and output, kept out of the mix"),
  };
  NewTrackRow now = row("record_now", "Arms a track, counts in a bar and rolls");
  now.label = "Record Now";
  now.separator_before = true;
  rows.push_back(now);
  NewTrackRow browse = row("sounds", "Pick a sound and the right track is made for it");
  browse.label = "From the Sound Browser\u2026";
  browse.action.clear();
  rows.push_back(browse);
  return rows;
}

void new_track_menu(App& app) {
  ImGui::Dummy(ImVec2(300, 0));
  for (const NewTrackRow& r : new_track_rows(*app.snapshot())) {
    if (r.separator_before) ImGui::Separator();
    std::string caps;
    for (const std::string& c : r.keycaps) caps += (caps.empty() ? "" : "+") + c;
    if (ImGui::MenuItem(r.label.c_str(), caps.empty() ? nullptr : caps.c_str())) {
      if (r.action.empty()) {
        app.sounds = true;
        app.acts.focus_sound_search = true;
      } else {
        run_app_action(app, r.action);
      }
    }
    ImGui::TextDisabled("  %s", r.subtitle.c_str());
  }
}

}  // namespace vornell
