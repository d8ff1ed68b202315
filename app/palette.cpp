#include "app/palette.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "app/actions.h"
#include "app/app.h"
#include "app/app_actions.h"
#include "app/assist_text.h"
#include "app/notices.h"
#include "app/snapshot_lookups.h"
#include "engine/commands/text.h"

namespace vornell {

namespace {

using nlohmann::json;

struct Tool {
  const char* title;
  const char* command;
  const char* args;
  const char* done;
  const char* keywords;
};

const Tool kAudioTools[] = {
    {"Tune to the Song Key", "audio_tune", "{}", "Tuned", "pitch correct autotune vocal"},
    {"Tighten Timing to the Grid", "audio_quantize", R"({"grid": "1/16"})", "Tightened", "quantize audio timing"},
    {"Even Out the Performance", "audio_level", "{}", "Leveled", "ride level phrases volume"},
    {"Normalize Clip", "audio_normalize", "{}", "Normalized", "loudness gain"},
    {"Strip Silence", "audio_strip_silence", "{}", "Silence removed", "cut gaps"},
    {"Reduce Noise", "audio_denoise", "{}", "Noise reduced", "denoise hiss hum"},
    {"Reverse Clip", "audio_reverse", "{}", "Reversed", "backwards"},
    {"Restore Original Audio", "clip_revert", "{}", "Restored", "revert undo tuning"},
};

const Tool kMidiTools[] = {
    {"Quantize Notes to 1/16", "midi_quantize", R"({"grid": "1/16"})", "Quantized", "midi notes"},
    {"Quantize Notes to 1/8", "midi_quantize", R"({"grid": "1/8"})", "Quantized", "midi notes"},
    {"Quantize Notes Halfway", "midi_quantize", R"({"grid": "1/16", "strength": 0.5})", "Quantized 50%", "midi notes"},
    {"Transpose Up an Octave", "midi_transpose", R"({"semitones": 12})", "Transposed", "midi notes"},
    {"Transpose Down an Octave", "midi_transpose", R"({"semitones": -12})", "Transposed", "midi notes"},
};

const Tool kMixTools[] = {
    {"Gain-Stage the Mix", "mix_gain_stage", "{}", "Gain staged", "levels trim headroom"},
    {"Master for Streaming (\u221214 LUFS)", "master_match_loudness", R"({"target_lufs": -14.0})",
     "Mastered to \u221214 LUFS", "loudness limiter spotify"},
    {"Master Loud (\u22129 LUFS)", "master_match_loudness", R"({"target_lufs": -9.0})", "Mastered to \u22129 LUFS",
     "loudness limiter club"},
};

uint8_t action_icon(std::string_view id) {
  const AppAction* a = find_action(id);
  return a ? static_cast<uint8_t>(a->icon) : 0;
}

std::vector<std::string> first_keycaps(const AppAction& a) {
  return a.bindings.empty() ? std::vector<std::string>{} : shortcut_keycaps(a.bindings.front());
}

double song_end(const Project& p) {
  double end = 0;
  for (const Track& t : p.tracks)
    for (const Clip& c : t.clips) {
      const double e = c.start + c.length;
      if (e == e && e > end) end = e;
    }
  return end;
}

const Clip* selected_clip(const PaletteInput& in) {
  if (!in.selected_clip) return nullptr;
  for (const Track& t : in.project->tracks)
    for (const Clip& c : t.clips)
      if (c.id == *in.selected_clip) return &c;
  return nullptr;
}

uint8_t kind_icon(std::string_view kind) {
  if (kind == "drums" || kind == "kit" || kind == "pattern") return action_icon("new_drums");
  if (kind == "audio") return action_icon("new_audio");
  if (kind == "bus") return action_icon("new_bus");
  if (kind == "effect" || kind == "effect_preset" || kind == "chain") return action_icon("add_effect");
  return action_icon("new_instrument");
}

std::string kind_text(std::string kind) {
  std::replace(kind.begin(), kind.end(), '_', ' ');
  return kind;
}

}  // namespace

std::optional<std::string_view> action_condition(const PaletteInput& in, std::string_view id) {
  const Project& p = *in.project;
  const bool no_track = !in.selected_track, no_clip = !in.selected_clip;
  if (id == "export" && song_end(p) <= 0) return "nothing to export yet";
  if (id == "duplicate" && no_track && no_clip) return "select a clip or a track";
  for (std::string_view c : {"mute_clip", "crossfade", "nudge_left", "nudge_right", "loop_selection", "zoom_selection"})
    if (id == c && no_clip) return "select a clip";
  for (std::string_view t : {"arm_track", "mute_track", "solo_track", "add_effect", "delete_track", "duplicate_track"})
    if (id == t && no_track) return "select a track";
  if (id == "pick_instrument") {
    const Track* t = no_track ? nullptr : p.find_track(*in.selected_track);
    if (!t || t->kind != TrackKind::instrument) return "select an instrument track";
  }
  if (id == "reference_flip" && p.references.empty()) return "no reference loaded";
  return std::nullopt;
}

const std::vector<PaletteCandidates::Candidate>& PaletteCandidates::get(const PaletteInput& in, uint64_t key) {
  if (key_ == key) return list_;
  key_ = key;
  list_.clear();
  auto push = [this](PaletteEntry e, int32_t base, std::string_view match) {
    Candidate c;
    c.lower_title = cmdtext::lower(e.title);
    std::string joined = e.title + " " + e.subtitle + " " + std::string(match);
    c.lower_joined = cmdtext::lower(joined);
    c.joined_bytes = joined.size();
    c.base = base;
    c.entry = std::move(e);
    list_.push_back(std::move(c));
  };
  const Project& p = *in.project;
  for (const AppAction& a : app_actions()) {
    PaletteEntry e;
    e.title = std::string(a.label);
    e.subtitle = std::string(a.group);
    e.keycaps = first_keycaps(a);
    e.target.kind = PaletteTarget::Kind::Action;
    e.target.id = std::string(a.id);
    e.icon = static_cast<uint8_t>(a.icon);
    e.condition = action_condition(in, a.id);
    push(std::move(e), 12, a.description);
  }
  const Clip* clip = selected_clip(in);
  const std::string clip_subtitle = clip ? "on " + clip->name : "Clip";
  auto tools = [&](std::span<const Tool> list, bool fits, std::string_view condition, uint8_t icon) {
    for (const Tool& t : list) {
      PaletteEntry e;
      e.title = t.title;
      e.subtitle = clip_subtitle;
      e.icon = icon;
      e.target.kind = PaletteTarget::Kind::Command;
      e.target.name = t.command;
      e.target.done = t.done;
      e.target.args = json::parse(t.args);
      if (fits) e.target.args["clip"] = clip->id;
      else e.condition = condition;
      push(std::move(e), 8, t.keywords);
    }
  };
  tools(kAudioTools, clip && clip->kind == ClipKind::audio, "select an audio clip", action_icon("new_audio"));
  tools(kMidiTools, clip && clip->kind == ClipKind::midi, "select a MIDI clip", action_icon("editor"));
  const bool nothing_yet = song_end(p) <= 0;
  for (const Tool& t : kMixTools) {
    PaletteEntry e;
    e.title = t.title;
    e.subtitle = "Mix";
    e.icon = action_icon("mixer");
    e.target.kind = PaletteTarget::Kind::Command;
    e.target.name = t.command;
    e.target.done = t.done;
    e.target.args = json::parse(t.args);
    if (nothing_yet) e.condition = "nothing to mix yet";
    push(std::move(e), 8, t.keywords);
  }
  auto device_row = [&](const std::string& owner, const std::string& owner_name, const Plugin& d, std::string_view match) {
    PaletteEntry e;
    e.title = d.name + " on " + owner_name;
    e.subtitle = "Open device";
    e.icon = action_icon("add_effect");
    e.target.kind = PaletteTarget::Kind::OpenDevice;
    e.target.id = owner;
    e.target.device = d.id;
    push(std::move(e), 0, match);
  };
  for (const Track& t : p.tracks) {
    PaletteEntry e;
    e.title = t.name;
    e.subtitle = "Go to track";
    e.target.kind = PaletteTarget::Kind::SelectTrack;
    e.target.id = t.id;
    const bool drums = t.instrument && t.instrument->kind == PluginKind::builtin && t.instrument->type == "drums";
    e.icon = kind_icon(drums ? "drums" : t.kind == TrackKind::audio ? "audio" : t.kind == TrackKind::bus ? "bus" : "instrument");
    push(std::move(e), 4, "track select");
    if (t.instrument) device_row(t.id, t.name, *t.instrument, "device plugin insert");
    for (const Plugin& d : t.chain) device_row(t.id, t.name, d, "device plugin insert");
  }
  for (const Plugin& d : p.master.chain) device_row("master", "Master", d, "device plugin insert master");
  if (in.sounds) {
    for (const SoundItem& s : *in.sounds) {
      PaletteEntry e;
      const char* verb = s.kind == "chain" || s.kind == "effect" || s.kind == "effect_preset" ? "Add"
                         : s.kind == "audio"                                                ? "Import"
                                                                                            : "New track:";
      e.title = std::string(verb) + " " + s.name;
      e.subtitle = kind_text(s.kind) + " \u00b7 " + s.category;
      e.target.kind = PaletteTarget::Kind::AddSound;
      e.target.id = s.id;
      e.icon = kind_icon(s.kind);
      push(std::move(e), 2, s.tags);
    }
  }
  if (in.library && in.library->is_object() && in.library->contains("recent") && (*in.library)["recent"].is_array()) {
    uint64_t i = 0;
    for (const json& row : (*in.library)["recent"]) {
      if (i >= 12) break;
      if (!row.is_object()) continue;
      PaletteEntry e;
      e.title = "Open " + row.value("name", "");
      e.subtitle = "Recent project";
      e.target.kind = PaletteTarget::Kind::OpenRecent;
      e.target.index = i++;
      e.icon = action_icon("new");
      push(std::move(e), 0, "project song open");
    }
  }
  return list_;
}

std::vector<PaletteEntry> palette_entries(const PaletteInput& in, std::string_view query, PaletteCandidates& cache,
                                          uint64_t key) {
  std::vector<PaletteEntry> out;
  const std::string_view trimmed = trim_unicode(query);
  std::vector<std::string> words;
  for (std::string_view w : split_unicode_space(trimmed)) words.push_back(cmdtext::lower(w));
  if (words.empty()) {
    static const std::vector<std::string_view> empty = {"record_now", "new_instrument", "new_drums", "new_audio",
                                                        "sounds",     "open",           "projects",  "shortcuts"};
    static const std::vector<std::string_view> tracks = {"record_now", "new_drums", "new_instrument", "new_audio",
                                                         "sounds",     "loop",      "metronome",      "zoom_fit",
                                                         "export",     "save",      "shortcuts"};
    static const std::vector<std::string_view> clip = {"split",     "duplicate",      "loop_selection", "zoom_selection",
                                                       "mute_clip", "new_drums",      "new_instrument", "sounds",
                                                       "export",    "shortcuts"};
    const auto& ids = in.project->tracks.empty() ? empty : in.selected_clip ? clip : tracks;
    int32_t score = 1000;
    for (std::string_view id : ids) {
      const AppAction* a = find_action(id);
      if (!a) continue;
      PaletteEntry e;
      e.title = std::string(a->label);
      e.subtitle = std::string(a->description);
      e.keycaps = first_keycaps(*a);
      e.target.kind = PaletteTarget::Kind::Action;
      e.target.id = std::string(a->id);
      e.icon = static_cast<uint8_t>(a->icon);
      e.condition = action_condition(in, id);
      e.score = score--;
      out.push_back(std::move(e));
    }
    return out;
  }
  struct Hit {
    const PaletteCandidates::Candidate* c;
    int32_t score;
  };
  std::vector<Hit> hits;
  for (const PaletteCandidates::Candidate& c : cache.get(in, key)) {
    int32_t part;
    WordMatch m = match_words_lowered(words, c.lower_title, c.entry.title.size());
    if (m.matched) {
      part = m.score + 40;
    } else {
      m = match_words_lowered(words, c.lower_joined, c.joined_bytes);
      if (!m.matched) continue;
      part = m.score;
    }
    hits.push_back({&c, c.base + part - (c.entry.condition ? 25 : 0)});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > 40) hits.resize(40);
  out.reserve(hits.size() + 1);
  for (const Hit& h : hits) {
    out.push_back(h.c->entry);
    out.back().score = h.score;
  }
  if (trimmed.size() >= 3) {
    PaletteEntry ask;
    ask.title = "Ask the assistant: " + std::string(trimmed);
    ask.subtitle = "Sends this as a request";
    ask.target.kind = PaletteTarget::Kind::Ask;
    ask.target.id = std::string(trimmed);
    ask.icon = action_icon("ask");
    const bool first = out.empty() || (out.front().score < 120 && out.size() <= 2);
    out.insert(first ? out.begin() : out.end(), std::move(ask));
  }
  return out;
}

PaletteInput palette_input(const App& app) {
  PaletteInput in;
  in.project = app.snapshot().get();
  in.selected_track = app.selection.track;
  in.selected_clip = app.selection.clip;
  in.sounds = app.acts.sound_list ? &*app.acts.sound_list : nullptr;
  in.library = &app.acts.library_listing;
  return in;
}

uint64_t palette_cache_key(const App& app) {
  uint64_t h = app.snapshot_generation();
  auto mix = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  std::hash<std::string> hs;
  mix(app.selection.track ? hs(*app.selection.track) : 1);
  mix(app.selection.clip ? hs(*app.selection.clip) : 2);
  mix(app.acts.sound_list ? reinterpret_cast<uintptr_t>(app.acts.sound_list->data()) + app.acts.sound_list->size() : 3);
  mix(hs(app.acts.library_listing.dump()));
  return h;
}

void run_palette_entry(App& app, const PaletteEntry& e) {
  app.palette_open = false;
  if (e.condition) {
    app.show_notice(e.title + ": " + std::string(*e.condition) + " first.", false);
    return;
  }
  const PaletteTarget& t = e.target;
  switch (t.kind) {
    case PaletteTarget::Kind::Action:
      run_app_action(app, t.id);
      break;
    case PaletteTarget::Kind::Command:
      app.send_command_threaded(t.name, t.args, notice_reply_callback(platform_shortcut_string(t.done + ". Cmd-Z undoes it.")));
      break;
    case PaletteTarget::Kind::SelectTrack: {
      app.selection.track = t.id;
      app.selection.clip.reset();
      const auto& tracks = app.snapshot()->tracks;
      for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == t.id) app.scroll_y = std::max(static_cast<float>(i) * app.track_h - 60.0f, 0.0f);
      break;
    }
    case PaletteTarget::Kind::OpenDevice:
      select_device(app, t.id, t.device);
      break;
    case PaletteTarget::Kind::AddSound: {
      const auto& list = app.acts.sound_list;
      bool known = list && std::any_of(list->begin(), list->end(), [&](const SoundItem& s) { return s.id == t.id; });
      if (!known) app.show_notice("That sound is no longer in the library.", false);
      else app.send_command("sound_add", {{"id", t.id}}, note_failure);
      break;
    }
    case PaletteTarget::Kind::OpenRecent:
      if (app.menu) app.menu->activate("recent:" + std::to_string(t.index));
      break;
    case PaletteTarget::Kind::Ask:
      app.assistant = true;
      // The assistant is not part of this build: the engine says so.
      app.send_command("assistant_ask", {{"text", t.id}}, note_failure);
      break;
  }
}

void palette_frame(App& app) {
  if (!app.palette_open) {
    app.acts.palette_submit = false;
    return;
  }
  if (!app.palette_rows) app.palette_rows = std::make_shared<PaletteFrame>();
  PaletteFrame& f = *app.palette_rows;
  PaletteInput in = palette_input(app);
  f.rows = palette_entries(in, app.palette_query, f.cache, palette_cache_key(app));
  if (app.palette_index >= f.rows.size()) app.palette_index = f.rows.empty() ? 0 : f.rows.size() - 1;
  if (app.acts.palette_submit) {
    app.acts.palette_submit = false;
    if (!f.rows.empty()) {
      PaletteEntry chosen = f.rows[app.palette_index];
      run_palette_entry(app, chosen);
    }
  }
}

void draw_palette(App& app) {
  if (!app.palette_open || !app.palette_rows) return;
  PaletteFrame& f = *app.palette_rows;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + 90), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::SetNextWindowSize(ImVec2(560, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(560, 0), ImVec2(560, 460));
  bool open = true;
  if (ImGui::Begin("Command Palette", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar |
                       ImGuiWindowFlags_AlwaysAutoResize)) {
    char buf[512];
    const size_t n = std::min(app.palette_query.size(), sizeof buf - 1);
    app.palette_query.copy(buf, n);
    buf[n] = '\0';
    if (app.palette_focus) {
      ImGui::SetKeyboardFocusHere();
      app.palette_focus = false;
    }
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputTextWithHint("##palette_query", "Type a command, track, sound or question", buf, sizeof buf)) {
      app.palette_query = buf;
      app.palette_index = 0;
    }
    ImGui::Separator();
    for (size_t i = 0; i < f.rows.size(); ++i) {
      const PaletteEntry& e = f.rows[i];
      ImGui::PushID(static_cast<int>(i));
      std::string caps;
      for (const std::string& c : e.keycaps) caps += (caps.empty() ? "" : "+") + c;
      std::string line = e.title;
      if (e.condition) line += "  (" + std::string(*e.condition) + ")";
      const bool selected = i == app.palette_index;
      if (ImGui::Selectable(line.c_str(), selected)) {
        PaletteEntry chosen = e;
        ImGui::PopID();
        run_palette_entry(app, chosen);
        break;
      }
      if (selected && app.acts.palette_moved) ImGui::SetScrollHereY();
      if (!caps.empty()) {
        ImGui::SameLine(440);
        ImGui::TextDisabled("%s", caps.c_str());
      }
      ImGui::TextDisabled("  %s", e.subtitle.c_str());
      ImGui::PopID();
    }
    app.acts.palette_moved = false;
  }
  ImGui::End();
  if (!open) app.palette_open = false;
}

}  // namespace vornell
