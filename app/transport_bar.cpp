#include "app/transport_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/status_strip.h"
#include "app/transport_buttons.h"
#include "engine/tempo/tempo_map.h"
#include "panels/fonts.h"
#include "panels/small_widgets.h"
#include "panels/text.h"

namespace vornell {

using nlohmann::json;

namespace {

ImU32 col(Color c) { return to_im_color(c); }

void box(ImDrawList* dl, const ImRect& r, Color fill) {
  dl->AddRectFilled(r.Min, r.Max, col(fill), 3.0f);
  dl->AddRect(ImVec2(r.Min.x + 0.5f, r.Min.y + 0.5f), ImVec2(r.Max.x - 0.5f, r.Max.y - 0.5f), col(bar_color::dark),
              3.0f, 0, 1.0f);
}

// A text of `points` whose left edge is at x and whose middle is at cy.
float paint_left(ImDrawList* dl, ImFont* font, float points, float x, float cy, std::string_view text, Color c) {
  TextLayout t = layout_lines(font, pt(points), text, 0);
  paint_layout(dl, t, ImVec2(x, cy - t.height / 2), c);
  return t.width;
}

void paint_right(ImDrawList* dl, ImFont* font, float points, float x, float cy, std::string_view text, Color c) {
  TextLayout t = layout_lines(font, pt(points), text, 0);
  paint_layout(dl, t, ImVec2(x - t.width, cy - t.height / 2), c);
}

ImFont* mono() { return current_fonts().mono ? current_fonts().mono : ImGui::GetFont(); }

void place(float x, float y) { ImGui::SetCursorScreenPos(ImVec2(x, y)); }

// The captioned box of the SIG and KEY fields.
Response draw_field_box(const ImRect& r, std::string_view salt, std::string_view caption, std::string_view value) {
  Response resp = interact(r, salt_id(salt_id("field"), salt), Sense::click);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  box(dl, r, resp.hovered ? bar_color::panel : bar_color::box);
  paint_text_at(dl, r.Min.x + 7, r.Min.y + 9, Anchor{Align::min, Align::center}, caption, bar_color::caption);
  if (!value.empty()) paint_left(dl, proportional_font(12.5f), 12.5f, r.Min.x + 7, r.Max.y - 10.5f, value, bar_color::value);
  return resp;
}

// A number dragged sideways at `per_pixel`; returns the value at the end of
// the drag. The value under way lives in the toolkit's state storage.
std::optional<double> num_drag(const ImRect& r, ImGuiID id, double value, double lo, double hi, double per_pixel) {
  Response resp = interact(r, id, Sense::click_and_drag);
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID start_key = ImHashStr("start", 0, id), travel_key = ImHashStr("travel", 0, id);
  if (resp.drag_started) {
    store->SetFloat(start_key, static_cast<float>(value));
    store->SetFloat(travel_key, 0);
  }
  double shown = value;
  const bool dragging = GImGui->ActiveId == id;
  if (dragging) {
    float travel = store->GetFloat(travel_key) + ImGui::GetIO().MouseDelta.x;
    store->SetFloat(travel_key, travel);
    shown = std::clamp(store->GetFloat(start_key) + travel * per_pixel, lo, hi);
  }
  if (resp.hovered || dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", shown);
  paint_left(ImGui::GetWindowDrawList(), mono(), 12.5f, r.Min.x + 5, r.GetCenter().y, text, bar_color::value);
  if (resp.drag_stopped) {
    double end = std::clamp(store->GetFloat(start_key) + store->GetFloat(travel_key) * per_pixel, lo, hi);
    return end;
  }
  return std::nullopt;
}

void note_failure(App& app, CommandResult r) { default_reply_callback(app, std::move(r)); }

}  // namespace

BarSizes bar_sizes(float width) {
  BarSizes s;
  if (width < 1250) {
    s.compact = true;
    s.gap = 8, s.position = 140, s.tempo = 66, s.sig = 48, s.key = 84;
  }
  s.cluster = 198 + s.gap + s.position + 10 + s.tempo + 6 + s.sig + 6 + s.key;
  return s;
}

float cluster_left(float left, float right, float cluster_width) {
  return std::max((left + right) / 2 - cluster_width / 2, left + 250);
}

ChipWidths chip_widths(float right, float cluster_end) {
  if ((right - 12) - cluster_end < 304) return {72, 48, 52};
  return {};
}

CpuMeterLook cpu_meter_look(float cpu) {
  CpuMeterLook m;
  m.fraction = std::isnan(cpu) ? 0.0f : std::min(std::max(cpu, 0.0f), 1.0f);
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", 100.0 * m.fraction);
  m.text = text;
  m.color = m.fraction > 0.8f ? bar_color::problem : m.fraction > 0.5f ? bar_color::cpu_mid : bar_color::green;
  return m;
}

std::optional<double> tempo_to_send(double old_bpm, double value) {
  if (!(std::fabs(value - old_bpm) > 1e-9)) return std::nullopt;
  const double rounded = std::round(value * 10) / 10;
  if (!std::isfinite(rounded)) return std::nullopt;
  return rounded;
}

TempoField tempo_field(const Project& project, double position, bool playing) {
  const auto& points = project.tempo.points;
  TempoField f;
  if (points.empty()) {
    f.bpm = project.bpm;
    return f;
  }
  TempoMap map = TempoMap::of(project);
  const double beat = map.seconds_to_beat(position);
  // Before the first point the song runs at the first point's tempo.
  size_t in_effect = 0;
  for (size_t i = points.size(); i-- > 0;) {
    if (points[i].beat <= beat + 1e-9) {
      in_effect = i;
      break;
    }
  }
  f.point = in_effect;
  const bool ramps = points[in_effect].ramp && in_effect + 1 < points.size();
  if (ramps || playing) {
    f.kind = TempoField::Kind::read_only;
    f.bpm = map.bpm_at_beat(beat);
  } else {
    f.kind = TempoField::Kind::point;
    f.bpm = points[in_effect].bpm;
  }
  return f;
}

std::string key_text(const std::string& key, const std::string& scale) {
  const std::string shown = scale == "major" ? "maj" : scale == "minor" ? "min" : scale;
  return key + " " + shown;
}

std::string minutes_seconds_text(double position) {
  double s = std::isfinite(position) ? std::max(position, 0.0) : 0.0;
  double minutes = std::floor(s / 60);
  char text[48];
  std::snprintf(text, sizeof text, "%.0f:%06.3f", minutes, s - 60 * minutes);
  return text;
}

std::string bar_beat_text(const Project& project, double position) {
  BarPosition p = TempoMap::of(project).position_at_seconds(std::isfinite(position) ? position : 0.0);
  double beat = std::max(p.beat_in_bar, 0.0);
  long long whole = static_cast<long long>(std::floor(beat + 1e-9));
  int quarter = std::clamp(static_cast<int>(std::floor((beat - whole) * 4 + 1e-6)), 0, 3);
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%lld.%d", static_cast<long long>(p.bar) + 1, whole + 1, quarter + 1);
  return text;
}

std::string signature_text(const Project& project, double position) {
  BarPosition p = TempoMap::of(project).position_at_seconds(std::isfinite(position) ? position : 0.0);
  return std::to_string(p.num) + "/" + std::to_string(p.den);
}

int64_t signature_start_bar(const Project& project, double position) {
  const int64_t bar = TempoMap::of(project).position_at_seconds(std::isfinite(position) ? position : 0.0).bar;
  int64_t start = -1;
  for (const SigPoint& s : project.tempo.sigs)
    if (static_cast<int64_t>(s.bar) <= bar) start = std::max(start, static_cast<int64_t>(s.bar));
  return start < 0 ? 1 : start + 1;
}

const std::vector<std::string>& project_scale_names() {
  static const std::vector<std::string> names = {"major",  "minor",    "dorian",           "mixolydian",
                                                 "lydian", "phrygian", "minor pentatonic", "major pentatonic",
                                                 "chromatic"};
  return names;
}

const std::vector<std::string>& pitch_names() {
  static const std::vector<std::string> names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return names;
}

void toggle_recording(App& app) {
  if (app.status.recording) {
    app.send_command("transport_stop", json::object(), note_failure);
    return;
  }
  for (const Track& t : app.snapshot()->tracks) {
    if (t.armed) {
      app.send_command("transport_record", json::object(), note_failure);
      return;
    }
  }
  app.show_notice(
      platform_shortcut_text("Arm a track to record (R on its header), or press Cmd-R to record now on a new one."),
      true);
}

void draw_transport_bar(App& app, const Box& region) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Project& project = *app.snapshot();
  LayoutState& ui = app.ui;
  const float left = region.x0, right = region.x1, top = region.y0, bottom = region.y1;
  const float cy = (top + bottom) / 2;
  dl->AddLine(ImVec2(left, bottom - 0.5f), ImVec2(right, bottom - 0.5f), col(bar_color::dark));

  // --- left group ---
  place(left + 9, cy - 13);
  if (projects_button(26, 26, false, bar_color::amber, platform_shortcut_text("Projects (Shift-Cmd-O)")).clicked) {
    if (!ui.projects_menu_open) ui.projects_menu_open = true;
    else if (project.path || !project.tracks.empty()) ui.projects_menu_open = false;
  }
  place(left + 38, cy - 13);
  if (project_files_button(26, 26, ui.files_open, bar_color::amber,
                           platform_shortcut_text("Project files (Shift-Cmd-F)"))
          .clicked) {
    ui.files_open = !ui.files_open;
    ui.projects_menu_open = false;
  }
  paint_left(dl, ImGui::GetFont(), 12.0f, left + 74, cy - 6, "VORNELL", bar_color::value);
  {
    const ImRect name_row(ImVec2(left + 74, cy + 1), ImVec2(left + 166, cy + 15));
    Response r = interact(name_row, salt_id("proj_name"), Sense::hover);
    float tx = left + 74;
    layout_text(dl, ImRect(ImVec2(tx, name_row.Min.y), name_row.Max), project.name, 11.0f, bar_color::secondary);
    if (r.hovered) {
      std::string tip = project.name + "\n" + (project.path ? *project.path : std::string("Not saved yet"));
      ImGui::SetTooltip("%s", tip.c_str());
    }
  }
  place(left + 172, cy - 13);
  if (undo_button(28, 26, false, bar_color::amber, platform_shortcut_text("Undo (Cmd-Z)")).clicked)
    app.send_command("undo", json::object(), note_failure);
  place(left + 203, cy - 13);
  if (redo_button(28, 26, false, bar_color::amber, platform_shortcut_text("Redo (Shift-Cmd-Z)")).clicked)
    app.send_command("redo", json::object(), note_failure);

  // --- centre cluster ---
  const BarSizes sz = bar_sizes(right - left);
  const float x0 = cluster_left(left, right, sz.cluster);
  const bool playing = app.status.playing, recording = app.status.recording;
  place(x0, cy - 15);
  if (to_start_button(30, 30, false, bar_color::amber, "Return to start").clicked)
    app.send_command("transport_seek", {{"time", 0.0}}, note_failure);
  ui.play_anchor = Box{x0 + 33, cy - 15, x0 + 63, cy + 15};
  place(x0 + 33, cy - 15);
  if (play_button(30, 30, playing && !recording, bar_color::green, "Play (Space)").clicked)
    app.send_command("transport_play", json::object(), note_failure);
  place(x0 + 66, cy - 15);
  if (stop_button(30, 30, false, bar_color::amber, "Stop (Space) \xe2\x80\x94 twice returns to start").clicked)
    app.send_command("transport_stop", json::object(), note_failure);
  place(x0 + 99, cy - 15);
  if (record_button(30, 30, recording, bar_color::red, "Record armed tracks (R)", recording).clicked) toggle_recording(app);
  place(x0 + 132, cy - 15);
  if (loop_button(30, 30, project.loop_enabled, bar_color::amber,
                  "Loop \xe2\x80\x94 drag the top of the ruler to set the range")
          .clicked)
    app.send_command("transport_set", {{"loop_enabled", !project.loop_enabled}}, note_failure);
  place(x0 + 165, cy - 15);
  if (metronome_button(30, 30, project.metronome, bar_color::amber, "Metronome").clicked)
    app.send_command("transport_set", {{"metronome", !project.metronome}}, note_failure);

  const double position = app.status.position;
  const ImRect pos_box(ImVec2(x0 + 198 + sz.gap, cy - 17), ImVec2(x0 + 198 + sz.gap + sz.position, cy + 17));
  box(dl, pos_box, bar_color::box);
  const Color main_color = recording ? bar_color::red : playing ? bar_color::amber : bar_color::value;
  paint_left(dl, mono(), 18.0f, pos_box.Min.x + 12, pos_box.GetCenter().y, bar_beat_text(project, position), main_color);
  if (!sz.compact)
    paint_right(dl, mono(), 12.0f, pos_box.Max.x - 10, pos_box.GetCenter().y + 1, minutes_seconds_text(position),
                bar_color::secondary);

  const ImRect tempo_box(ImVec2(pos_box.Max.x + 10, pos_box.Min.y), ImVec2(pos_box.Max.x + 10 + sz.tempo, pos_box.Max.y));
  box(dl, tempo_box, bar_color::box);
  paint_text_at(dl, tempo_box.Min.x + 7, tempo_box.Min.y + 9, Anchor{Align::min, Align::center}, "TEMPO",
                bar_color::caption);
  const ImRect inner(ImVec2(tempo_box.Min.x + 3, tempo_box.Min.y + 15), ImVec2(tempo_box.Max.x - 3, tempo_box.Max.y - 2));
  const TempoField tf = tempo_field(project, position, playing);
  if (tf.kind == TempoField::Kind::read_only) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", tf.bpm);
    paint_left(dl, mono(), 12.5f, inner.Min.x + 5, inner.GetCenter().y, text, bar_color::value);
  } else if (tf.kind == TempoField::Kind::project_bpm) {
    if (auto v = num_drag(inner, salt_id("bpm"), tf.bpm, 20, 400, 0.25)) {
      if (auto bpm = tempo_to_send(tf.bpm, *v)) app.send_command("project_set", {{"bpm", *bpm}}, note_failure);
    }
  } else {
    if (auto v = num_drag(inner, salt_id("bpm_at", tf.point), tf.bpm, 20, 400, 0.25)) {
      if (auto bpm = tempo_to_send(tf.bpm, *v))
        app.send_command_threaded("tempo_point_set", {{"index", tf.point}, {"bpm", *bpm}}, note_failure);
    }
  }
  if (!project.tempo.points.empty()) {
    const float mx0 = tempo_box.Max.x - 19, my0 = tempo_box.Min.y + 4, mx1 = tempo_box.Max.x - 5, my1 = tempo_box.Min.y + 14;
    dl->AddTriangleFilled(ImVec2(mx0, my0), ImVec2(mx1, my0), ImVec2((mx0 + mx1) / 2, my1),
                          col(color_with_alpha(bar_color::amber, 229.0f / 255.0f)));
  }

  const ImRect sig_box(ImVec2(tempo_box.Max.x + 6, pos_box.Min.y), ImVec2(tempo_box.Max.x + 6 + sz.sig, pos_box.Max.y));
  if (draw_field_box(sig_box, "sig", "SIG", signature_text(project, position)).clicked) ImGui::OpenPopup("sig_menu");
  ImGui::SetNextWindowPos(ImVec2(sig_box.Min.x, sig_box.Max.y + 2));
  if (ImGui::BeginPopup("sig_menu")) {
    for (const char* s : {"2/4", "3/4", "4/4", "5/4", "6/8", "7/8"}) {
      if (ImGui::MenuItem(s)) {
        app.send_command("time_sig_set", {{"bar", signature_start_bar(project, position)}, {"sig", s}}, note_failure);
      }
    }
    ImGui::EndPopup();
  }

  const ImRect key_box(ImVec2(sig_box.Max.x + 6, pos_box.Min.y), ImVec2(sig_box.Max.x + 6 + sz.key, pos_box.Max.y));
  if (draw_field_box(key_box, "key", "KEY", key_text(project.key, project.scale)).clicked) ImGui::OpenPopup("key_menu");
  ImGui::SetNextWindowPos(ImVec2(key_box.Min.x, key_box.Max.y + 2));
  ImGui::SetNextWindowSizeConstraints(ImVec2(250, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("key_menu")) {
    ImGui::BeginGroup();
    draw_caption("TONIC");
    for (size_t i = 0; i < pitch_names().size(); ++i) {
      const std::string& p = pitch_names()[i];
      if (i % 4) ImGui::SameLine(0, 2);
      const bool on = p == project.key;
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(col(on ? bar_color::amber : bar_color::button)));
      if (ImGui::Button(p.c_str(), ImVec2(30, 20))) app.send_command("project_set", {{"key", p}}, note_failure);
      ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    draw_caption("SCALE");
    for (const std::string& s : project_scale_names()) {
      if (ImGui::MenuItem(s.c_str(), nullptr, s == project.scale))
        app.send_command("project_set", {{"scale", s}}, note_failure);
    }
    ImGui::EndGroup();
    ImGui::EndPopup();
  }

  // --- right group ---
  const ChipWidths cw = chip_widths(right, x0 + sz.cluster);
  const ImRect asst(ImVec2(right - 12 - cw.assistant, cy - 13), ImVec2(right - 12, cy + 13));
  if (chip(asst, "asst_toggle", "Assistant", app.assistant, bar_color::amber).clicked) app.assistant = !app.assistant;
  const ImRect audio(ImVec2(asst.Min.x - 8 - cw.audio, cy - 13), ImVec2(asst.Min.x - 8, cy + 13));
  if (chip(audio, "audio_toggle", "Audio", ui.audio_settings_open, bar_color::amber).clicked) {
    const bool was_open = ui.audio_settings_open;
    ui.audio_settings_open = !ui.audio_settings_open;
    if (!was_open && !ui.device_lists_pending) request_device_lists(app);
  }
  if (ui.audio_device_status) {
    if (device_status_text(*ui.audio_device_status) == "No audio device")
      dl->AddCircleFilled(ImVec2(audio.Max.x - 5, audio.Min.y + 5), 3.5f, col(bar_color::problem));
  }
  const ImRect exp(ImVec2(audio.Min.x - 8 - cw.exported, cy - 13), ImVec2(audio.Min.x - 8, cy + 13));
  if (chip(exp, "export_toggle", "Export", ui.export_dialog_open, bar_color::amber,
           platform_shortcut_text("Export the mix, stems or delivery masters (Cmd-E)"))
          .clicked) {
    if (ui.export_dialog_open) ui.export_dialog_open = false;
    else ui.projects_menu_open = false, ui.export_dialog_open = true;
  }

  const float cpu_x = exp.Min.x - 70;
  if (x0 + sz.cluster + 10 <= cpu_x) {
    paint_text_at(dl, cpu_x, cy - 6, Anchor{Align::min, Align::center}, "CPU", bar_color::caption);
    const CpuMeterLook m = cpu_meter_look(app.status.cpu);
    paint_right(dl, mono(), 10.0f, cpu_x + 56, cy - 6, m.text, bar_color::secondary);
    dl->AddRectFilled(ImVec2(cpu_x, cy + 3), ImVec2(cpu_x + 56, cy + 7), col(bar_color::dark), 1.0f);
    if (m.fraction > 0)
      dl->AddRectFilled(ImVec2(cpu_x, cy + 3), ImVec2(cpu_x + 56 * m.fraction, cy + 7), col(m.color), 1.0f);
  }
}

}  // namespace vornell
