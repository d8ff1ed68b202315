#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/app_actions.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/automation_lane.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/track_headers.h"
#include "engine/automation/lanes.h"
#include "engine/automation/scales.h"
#include "app/frame_input.h"
#include "app/snapshot_lookups.h"
#include "panels/param.h"
#include "panels/small_widgets.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

namespace {

constexpr Color kColumnFill = rgb(0x19, 0x1b, 0x1e);
constexpr Color kLine = rgb(0x0a, 0x0b, 0x0c);
constexpr Color kAccent = rgb(0xe3, 0xa5, 0x45);
constexpr Anchor kLeftMid{Align::min, Align::center};
constexpr Anchor kRightMid{Align::max, Align::center};

ImRect im_rect(const Box& b) { return ImRect(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1)); }

// The fader's value beside the volume bar: the unit is left out for room.
std::string format_db_text(double db) {
  if (!std::isfinite(db) || db <= -60) return "-\u221e";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f", db);
  return buf;
}

std::string format_pan_text(double pan) {
  const long n = std::lround(std::clamp(pan, -1.0, 1.0) * 100);
  if (n == 0) return "C";
  return n > 0 ? "R" + std::to_string(n) : "L" + std::to_string(-n);
}

float meter_fraction(float db) { return std::clamp((db + 60.0f) / 66.0f, 0.0f, 1.0f); }

void paint_meter(ImDrawList* dl, const Box& b, float level, float hold) {
  ap::fill(dl, b, rgb(0x0f, 0x10, 0x12));
  const float h = b.height() * meter_fraction(level);
  const Color c = level > -0.1f ? rgb(0xe0, 0x6a, 0x5e) : level > -9 ? rgb(0xd9, 0xb8, 0x3c) : rgb(0x58, 0xb9, 0x8a);
  if (h > 0) ap::fill(dl, Box{b.x0, b.y1 - h, b.x1, b.y1}, c);
  if (hold > -60) {
    const float y = b.y1 - b.height() * meter_fraction(hold);
    ap::hline(dl, b.x0, b.x1, y, theme::text_dim);
  }
}

// MIDI learn on a header control: the pulsing outline while it is the learn
// target, and the learn menu on a right-click.
void midi_learn_context(App& app, const Response& r, const std::string& track, const char* param) {
  const MidiLearnState st = midi_learn_state(app, track, std::nullopt, param);
  if (st.learning) {
    paint_highlight_pulse(ImGui::GetWindowDrawList(), r.rect);
    app.gui->request_repaint();
  }
  const ImGuiID popup = salt_id(r.id, "learn_menu");
  if (r.secondary_clicked) ImGui::OpenPopupEx(popup);
  ImGui::PushOverrideID(popup);
  if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings)) {
    if (std::optional<MidiLearnAction> a = midi_learn_button(MidiLearnInfo{st.mapping, st.learning}, false)) {
      if (*a == MidiLearnAction::CancelLearn) {
        app.midi_learn_target.reset();
        app.send_command("midi_learn", {{"on", false}});
      } else if (*a == MidiLearnAction::Forget) {
        app.send_command("midi_map_remove", {{"track", track}, {"param", param}});
      } else if (*a == MidiLearnAction::Learn) {
        app.midi_learn_target = MidiLearnTarget{track, std::nullopt, param};
        app.send_command("midi_learn", {{"on", true}, {"track", track}, {"param", param}});
      }
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void send_track_toggle(App& app, const std::string& track_id, const char* key, bool on) {
  app.send_command("track_set", {{"track", track_id}, {key, !on}});
}

// The automation button of one target: the mode's letter, lit by its lanes
// or a recording mode.
void draw_automation_button(App& app, const Box& r, const std::string& target, const Automation& automation,
                            std::string_view seed) {
  const ModeLook look = automation_mode_look(automation.mode);
  const bool lit = automation_button_lit(automation);
  Response resp = interact(im_rect(r), salt_id(salt_id(seed), "auto_btn"), Sense::click);
  paint_chip(ImGui::GetWindowDrawList(), im_rect(r), look.letter, lit, resp.hovered, look.color);
  if (resp.hovered) ImGui::SetTooltip("Automation: lanes and write mode (%s)", look.name);
  if (resp.clicked) {
    // Shows the volume lane (or hides every lane when some are shown): the
    // quickest way to reach a track's automation from its header.
    const bool any_shown = shown_lane_count(automation) > 0;
    nlohmann::json args = lane_target_args(target, "volume");
    args["shown"] = !any_shown;
    if (any_shown) {
      for (const Lane& l : automation.lanes)
        if (l.shown) {
          nlohmann::json a = lane_target_args(target, l.param);
          a["shown"] = false;
          app.send_command("automation_lane", a);
        }
    } else {
      app.send_command("automation_lane", args);
    }
  }
}

void draw_lane_headers(App& app, const Box& column, const std::string& target, const std::vector<Lane>& lanes,
                       Color colour, float y) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Project& project = *app.snapshot();
  const float L = column.x0, R = column.x1;
  size_t k = 0;
  for (const Lane& lane : lanes) {
    if (!lane.shown) continue;
    const float y0 = y + kAutomationLaneHeight * float(k++), y1 = y0 + kAutomationLaneHeight;
    if (y0 > column.y1 || y1 < column.y0) continue;
    std::optional<ParamTarget> t = resolve_param_target(project, target, lane.param);
    if (!t || !mappable_target(*t)) continue;
    ap::fill(dl, Box{L, y0, R, y1}, kColumnFill);
    ap::fill(dl, Box{L, y0, L + 5, y1}, mix_color(colour, kColumnFill, 0.62f));
    ap::hline(dl, L, R, y1 - 1, Color{10, 11, 12, 127});
    ap::text(dl, R - 6, y0 + 8, kRightMid, 8.5f, axis_value_label(*t, t->max), theme::caption);
    ap::text(dl, R - 6, y1 - 8, kRightMid, 8.5f, axis_value_label(*t, t->min), theme::caption);
    ap::hline(dl, R - 3, R, y0 + 8, Color{110, 117, 127, 127});
    ap::hline(dl, R - 3, R, y1 - 8, Color{110, 117, 127, 127});
    layout_text(dl, ImRect(L + 30, y0 + 7, R - 112, y0 + 23), lane_display_name(*t), 12,
                lane.read ? theme::text : theme::text_dim);
    layout_text(dl, ImRect(L + 30, y0 + 23, R - 112, y0 + 37), lane_owner_text(*t), 10, theme::caption);
    const HeaderValue v = lane_header_value(lane, *t, app.status.position);
    const bool lane_colour = lane.read && !lane.points.empty() && v.from_lane;
    ap::text(dl, L + 30, y1 - 12, kLeftMid, 10.5f, format_automation_value(*t, v.value),
             lane_colour ? mix_color(colour, theme::white, 0.45f) : theme::text_dim);
    if (!lane.read) ap::text(dl, L + 100, y1 - 12, kLeftMid, 9.5f, "lane off", theme::caption);
    const std::string salt = "lane_hdr" + target + lane.param;
    Response read = interact(ImRect(R - 106, y0 + 7, R - 76, y0 + 23), salt_id(salt_id(salt), "read"), Sense::click);
    paint_chip(dl, read.rect, lane.read ? "On" : "Off", lane.read, read.hovered, mix_color(colour, theme::white, 0.2f));
    if (read.hovered) ImGui::SetTooltip("Play this lane. Off keeps the points and uses the control's own value.");
    if (read.clicked) {
      nlohmann::json a = lane_target_args(target, lane.param);
      a["read"] = !lane.read;
      app.send_command("automation_lane", a);
    }
    Response hide = interact(ImRect(R - 72, y0 + 7, R - 56, y0 + 23), salt_id(salt_id(salt), "hide"), Sense::click);
    if (hide.hovered) ap::fill(dl, Box{R - 72, y0 + 7, R - 56, y0 + 23}, theme::widget_hovered, 2);
    const float cx = R - 64, cy = y0 + 15;
    const ImU32 xc = ap::im(hide.hovered ? theme::text : theme::caption);
    dl->AddLine(ImVec2(cx - 3.5f, cy - 3.5f), ImVec2(cx + 3.5f, cy + 3.5f), xc, 1.4f);
    dl->AddLine(ImVec2(cx - 3.5f, cy + 3.5f), ImVec2(cx + 3.5f, cy - 3.5f), xc, 1.4f);
    if (hide.hovered) ImGui::SetTooltip("Hide the lane (its automation keeps playing)");
    if (hide.clicked) {
      nlohmann::json a = lane_target_args(target, lane.param);
      a["shown"] = false;
      app.send_command("automation_lane", a);
    }
  }
}

// The insert row of a tall header: one badge per insert that fits, then the
// add button; every badge and the row are drop targets of an insert drag.
bool draw_insert_area(App& app, const Track& track, const HeaderLayout& h) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ArrangeEditState& es = app.arrange_edit;
  bool hovered_any = false;
  if (h.insert_row) {
    const Box row = *h.insert_row;
    es.insert_slot_targets.push_back({track.id, row});
    float x = row.x0;
    for (size_t i = 0; i < track.chain.size(); ++i) {
      const Plugin& p = track.chain[i];
      const float w = std::clamp(ap::text_width(10, p.name) + 20, 46.0f, 96.0f);
      if (x + w + 3 + 18 > row.x1) {
        const size_t hidden = track.chain.size() - i;
        const std::string more = std::to_string(hidden) + " more";
        const Box b{x, row.y0, x + ap::text_width(10, more) + 10, row.y1};
        ap::fill(dl, b, theme::entry_fill, 2);
        ap::text(dl, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, Anchor{Align::center, Align::center}, 10, more,
                 theme::text_dim);
        es.insert_chip_targets.push_back({track.id, i, b});
        x = b.x1 + 3;
        break;
      }
      const Box b{x, row.y0, x + w, row.y1};
      es.insert_chip_targets.push_back({track.id, i, b});
      Response r = interact(im_rect(b), salt_id(salt_id("hfx" + track.id), p.id), Sense::click_and_drag);
      hovered_any = hovered_any || r.hovered;
      const bool focused = es.header_insert_focus && es.header_insert_focus->first == track.id &&
                           es.header_insert_focus->second == p.id;
      ap::fill(dl, b, focused ? rgb(0x48, 0x41, 0x36) : r.hovered ? theme::widget_hovered : theme::widget_idle, 2);
      if (focused) ap::stroke_inside(dl, b, Color{227, 165, 69, 216}, 2);
      dl->AddCircleFilled(ImVec2(b.x0 + 7, (b.y0 + b.y1) / 2), 2.8f,
                          ap::im(p.bypass ? kLine : p.kind == PluginKind::external ? rgb(0x4f, 0xb3, 0xc8)
                                                                                   : rgb(0x58, 0xb9, 0x8a)));
      layout_text(dl, ImRect(b.x0 + 13, b.y0, b.x1 - 4, b.y1 - 1), p.name, 10,
                  p.bypass ? theme::caption : theme::text);
      if (ImGui::IsItemActive() || (r.hovered && ImGui::IsMouseDown(0))) es.header_pressed = true;
      if (r.clicked) {
        es.header_insert_focus = std::make_pair(track.id, p.id);
        app.selection.track = track.id;
        app.selection.device = std::make_pair(track.id, p.id);
      }
      if (r.drag_started) {
        const ImVec2 at = ImGui::GetIO().MouseClickedPos[0];
        es.insert_drag = InsertDrag{track.id, p, i, false, at.x, at.y};
      }
      x += w + 3;
    }
    const Box add{x, row.y0, x + 18, row.y1};
    es.insert_chip_targets.push_back({track.id, track.chain.size(), add});
    Response r = interact(im_rect(add), salt_id("hfx_add" + track.id), Sense::click);
    hovered_any = hovered_any || r.hovered;
    ap::fill(dl, add, r.hovered ? theme::widget_idle : theme::entry_fill, 2);
    const ImVec2 c((add.x0 + add.x1) / 2, (add.y0 + add.y1) / 2);
    const ImU32 pc = ap::im(r.hovered ? theme::text : theme::caption);
    dl->AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), pc, 1.2f);
    dl->AddLine(ImVec2(c.x, c.y - 5), ImVec2(c.x, c.y + 5), pc, 1.2f);
    if (track.chain.empty()) ap::text(dl, add.x1 + 6, c.y, kLeftMid, 10, "No inserts", rgb(0x4a, 0x4f, 0x57));
    if (r.hovered) ImGui::SetTooltip("Add an insert");
    if (r.clicked) {
      app.selection.track = track.id;
      run_app_action(app, "add_effect");
    }
  } else if (h.fx_badge) {
    const Box b = *h.fx_badge;
    es.insert_slot_targets.push_back({track.id, b});
    Response r = interact(im_rect(b), salt_id("hfx_badge" + track.id), Sense::click);
    hovered_any = r.hovered;
    const bool all_bypassed =
        std::all_of(track.chain.begin(), track.chain.end(), [](const Plugin& p) { return p.bypass; });
    ap::fill(dl, b, r.hovered ? theme::widget_hovered : track.chain.empty() ? theme::entry_fill : theme::widget_idle,
             2);
    const float cy = (b.y0 + b.y1) / 2;
    if (!track.chain.empty()) {
      dl->AddCircleFilled(ImVec2(b.x0 + 7, cy), 2.6f, ap::im(all_bypassed ? kLine : rgb(0x58, 0xb9, 0x8a)));
      ap::text(dl, b.x0 + 13, cy, kLeftMid, 10, std::to_string(track.chain.size()) + " FX",
               all_bypassed ? theme::caption : theme::text, true);
    } else {
      ap::text(dl, b.x0 + 15, cy, kLeftMid, 10, "FX", theme::caption);
    }
    if (r.hovered) {
      std::string names;
      for (const Plugin& p : track.chain) names += (names.empty() ? "" : " \u2192 ") + p.name;
      ImGui::SetTooltip("%s", track.chain.empty() ? "No inserts. Click to add one."
                                                  : (names + " Click to see and edit the chain.").c_str());
    }
    if (r.clicked) {
      app.selection.track = track.id;
      if (track.chain.empty()) run_app_action(app, "add_effect");
      else app.selection.device = std::make_pair(track.id, track.chain.front().id);
    }
  }
  return hovered_any;
}

void draw_track_header(App& app, const Box& r, size_t index, const Track& track, const std::vector<Track>& tracks) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const Track& t : tracks) ids.push_back(t.id);
  const TrackSelectionState sel{app.selection.track, app.selected_track_ids};
  const bool multi = is_multi_selected(sel, ids, track.id);
  ap::fill(dl, r, header_background(multi, app.selection.track == track.id));
  if (multi) ap::stroke_inside(dl, r, Color{227, 165, 69, 140});
  const std::string seed = "hdr" + track.id;
  auto select_click = [&] {
    const ImGuiIO& io = ImGui::GetIO();
    TrackSelectionState next = select_track_click(sel, ids, track.id, io.KeyShift, io.KeyCtrl);
    app.selection.track = next.selected;
    app.selected_track_ids = next.group;
    app.selection.clip.reset();
    app.extra_selected_clips.clear();
  };
  ap::fill(dl, Box{r.x0, r.y0, r.x0 + 5, r.y1}, header_strip_color(track.color, track.kind, track.mute));
  ap::hline(dl, r.x0, r.x1, r.y1 - 1, kLine);

  const HeaderLayout h = header_layout(r, track.kind, false);
  const LevelMeter none;
  auto meter_it = app.level_meters.find(track.id);
  const LevelMeter& m = meter_it == app.level_meters.end() ? none : meter_it->second;
  paint_meter(dl, h.meter_left, m.level_l, m.peak_l);
  paint_meter(dl, h.meter_right, m.level_r, m.peak_r);

  ap::text(dl, r.x0 + 13, h.row1 + 9, kLeftMid, 9.5f, std::to_string(index + 1), theme::caption, true);
  Box name = h.name;
  if (track.kind == TrackKind::instrument) {
    const std::string label = track.midi_in ? *track.midi_in : "All";
    MidiChipPlace mc = place_midi_chip(name, label);
    if (mc.chip) {
      ap::fill(dl, *mc.chip, theme::entry_fill, 3);
      layout_text(dl, ImRect(mc.chip->x0 + 5, mc.chip->y0, mc.chip->x1 - 5, mc.chip->y1), label, 10,
                  track.midi_in ? theme::text : theme::caption);
      name = mc.name;
    }
  }
  std::optional<MarkerRename>& rename = app.arrange_edit.track_rename;
  if (rename && rename->id == track.id) {
    // Renaming in place: committed when the field gives up the focus,
    // dropped with Escape.
    ImGui::SetCursorScreenPos(ImVec2(name.x0, name.y0));
    ImGui::PushItemWidth(name.width());
    ImGui::PushID(salt_id(salt_id(seed), "name_edit"));
    if (!rename->focus_requested) {
      ImGui::SetKeyboardFocusHere();
      rename->focus_requested = true;
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", rename->text.c_str());
    if (ImGui::InputText("##rename", buf, sizeof buf)) rename->text = buf;
    const bool done = ImGui::IsItemDeactivated();
    ImGui::PopID();
    ImGui::PopItemWidth();
    if (done) {
      const std::string text = rename->text;
      rename.reset();
      if (!escape_pressed(*app.gui))
        if (std::optional<std::string> n = committed_track_name(track.name, text))
          app.send_command("track_set", {{"track", track.id}, {"name", *n}});
    }
  } else {
    Response name_r = interact(im_rect(name), salt_id(salt_id(seed), "name"), Sense::click);
    layout_text(dl, im_rect(name), track.name, 12.5f, track.mute ? theme::text_dim : theme::text);
    if (name_r.double_clicked) rename = MarkerRename{track.id, track.name, false};
    else if (name_r.clicked) select_click();
  }

  draw_automation_button(app, h.automation_button, track.id, track.automation, seed);
  for (const HeaderChip& c : h.chips) {
    const bool on = std::string_view(c.key) == "mute"    ? track.mute
                    : std::string_view(c.key) == "solo"  ? track.solo
                    : std::string_view(c.key) == "armed" ? track.armed
                                                         : track.monitor;
    Response cr = interact(im_rect(c.rect), salt_id(salt_id(seed), c.key), Sense::click);
    paint_chip(dl, im_rect(c.rect), c.label, on, cr.hovered, c.on_color);
    if (cr.hovered) ImGui::SetTooltip("%s", c.hover);
    if (cr.clicked) send_track_toggle(app, track.id, c.key, on);
  }

  if (h.volume_bar) {
    const Color strip = header_lane_color(track.color, track.kind);
    const double vol = automated_value_at(*app.snapshot(), track.id, "volume", app.status.position)
                           .value_or(track.volume_db);
    const Box vb = *h.volume_bar;
    // The bar spans -60 .. +12 dB; one drag is one undo step.
    Response vr = interact(im_rect(vb), salt_id(salt_id(seed), "vol"), Sense::click_and_drag);
    if (vr.dragged && ImGui::IsMousePosValid()) {
      const double db = std::clamp(-60.0 + 72.0 * (ImGui::GetIO().MousePos.x - vb.x0) / vb.width(), -60.0, 12.0);
      const double rounded = std::round(db * 10) / 10;
      if (std::isfinite(rounded) && std::abs(rounded - vol) > 1e-9)
        app.send_command("track_set", {{"track", track.id}, {"volume_db", rounded},
                                       {"gesture", "ui-" + std::to_string(vr.id)}});
    }
    if (vr.double_clicked)
      app.send_command("track_set", {{"track", track.id}, {"volume_db", 0.0}});
    ap::fill(dl, vb, theme::entry_fill, 2);
    const float frac = float(std::clamp((vol + 60.0) / 72.0, 0.0, 1.0));
    ap::fill(dl, Box{vb.x0, vb.y0 + 6, vb.x0 + vb.width() * frac, vb.y1 - 6}, strip, 2);
    midi_learn_context(app, vr, track.id, "volume");
    ap::text(dl, h.volume_text_x, vb.y0 + 9, kLeftMid, 10, format_db_text(vol), theme::text_dim, true);
    const double pan = automated_value_at(*app.snapshot(), track.id, "pan", app.status.position).value_or(track.pan);
    const Box pk = *h.pan_knob;
    Response pr = interact(im_rect(pk), salt_id(salt_id("pan"), track.id), Sense::click_and_drag);
    // A drag turns the knob from where it was pressed: 100 px up is full right.
    ImGuiStorage* store = ImGui::GetStateStorage();
    if (pr.drag_started) store->SetFloat(pr.id, float(pan));
    if (pr.dragged) {
      const double from = store->GetFloat(pr.id, float(pan));
      const double next =
          std::round(std::clamp(from - ImGui::GetMouseDragDelta(0, 0.0f).y / 100.0, -1.0, 1.0) * 100) / 100;
      if (std::isfinite(next) && std::abs(next - pan) > 1e-9)
        app.send_command("track_set",
                         {{"track", track.id}, {"pan", next}, {"gesture", "ui-" + std::to_string(pr.id)}});
    }
    if (pr.double_clicked) app.send_command("track_set", {{"track", track.id}, {"pan", 0.0}});
    paint_knob(dl, (pk.x0 + pk.x1) / 2, (pk.y0 + pk.y1) / 2, 20, float((pan + 1) / 2), 0.5f, theme::text,
               pr.dragged);
    if (pr.hovered) ImGui::SetTooltip("Pan %s", format_pan_text(pan).c_str());
    midi_learn_context(app, pr, track.id, "pan");
    const Box ki = *h.kind_item;
    if (track.kind == TrackKind::bus) {
      layout_text(dl, ImRect(ki.x0 + 5, ki.y0, ki.x1 - 5, ki.y1),
                  "Bus  \u00b7  " + std::to_string(bus_input_count(tracks, track.id)) + " in", 10.5f, theme::caption);
    } else if (ki.width() > 10) {
      ap::fill(dl, ki, theme::entry_fill, 2);
      const std::string text = track.kind == TrackKind::instrument
                                   ? (track.instrument ? track.instrument->name : std::string("No instrument"))
                                   : audio_input_text(track.input);
      layout_text(dl, ImRect(ki.x0 + 5, ki.y0, ki.x1 - 5, ki.y1), text, 10.5f, theme::text_dim);
    }
  }
  draw_insert_area(app, track, h);
  // The background is made last, so that the controls on it take the pointer first.
  Response bg = interact(im_rect(r), salt_id(salt_id(seed), "bg"), Sense::click);
  if (bg.clicked) select_click();
}

void resolve_insert_drag(App& app) {
  ArrangeEditState& es = app.arrange_edit;
  if (!es.insert_drag) return;
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMousePosValid(&io.MousePos)) {
    es.insert_drag.reset();
    return;
  }
  InsertDrag& d = *es.insert_drag;
  const ImVec2 p = io.MousePos;
  if (std::hypot(p.x - d.press_x, p.y - d.press_y) > 5) d.moved = true;
  const InsertChipTarget* chip = nullptr;
  const InsertSlotTarget* slot = nullptr;
  for (const InsertChipTarget& c : es.insert_chip_targets)
    if (p.x >= c.rect.x0 - 1.5f && p.x <= c.rect.x1 + 1.5f && p.y >= c.rect.y0 - 3 && p.y <= c.rect.y1 + 3) {
      chip = &c;
      break;
    }
  if (!chip)
    for (const InsertSlotTarget& s : es.insert_slot_targets)
      if (p.x >= s.rect.x0 - 2 && p.x <= s.rect.x1 + 2 && p.y >= s.rect.y0 - 4 && p.y <= s.rect.y1 + 4) {
        slot = &s;
        break;
      }
  const bool alt = io.KeyAlt;
  const std::string target_track = chip ? chip->track_id : slot ? slot->track_id : std::string();
  const Project& project = *app.snapshot();
  if (d.moved) {
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    std::optional<float> mx;
    Box tr;
    if (chip) {
      tr = chip->rect;
      if (chip->track_id == d.track_id && !alt) {
        if (chip->index > d.index) mx = tr.x1 + 1.5f;
        else if (chip->index < d.index) mx = tr.x0 - 1.5f;
      } else {
        mx = tr.x0 - 1.5f;
      }
    } else if (slot) {
      tr = slot->rect;
      mx = tr.x1 + 1.5f;
    }
    if (mx) fg->AddLine(ImVec2(*mx, tr.y0 - 2), ImVec2(*mx, tr.y1 + 2), ap::im(kAccent), 2);
    if (alt && (chip || slot)) fg->AddRect(ImVec2(tr.x0, tr.y0), ImVec2(tr.x1, tr.y1), ap::im(Color{204, 148, 62, 229}), 2);
    const Track* dest = project.find_track(target_track);
    const bool other = !target_track.empty() && target_track != d.track_id;
    const std::string label = insert_drag_label(d.insert.name, other, dest ? dest->name : std::string(), alt);
    const float w = ap::text_width(10, label) + 12;
    fg->AddRectFilled(ImVec2(p.x + 12, p.y + 4), ImVec2(p.x + 12 + w, p.y + 22), ap::im(Color{7, 8, 9, 235}), 3);
    ap::text(fg, p.x + 18, p.y + 13, kLeftMid, 10, label, theme::text);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (ImGui::IsMouseDown(0)) return;
  const InsertDrag done = d;
  es.insert_drag.reset();
  if (!done.moved || (!chip && !slot)) return;
  const Track* t = project.find_track(target_track);
  const InsertDropTarget target{target_track, chip ? std::optional<size_t>(chip->index) : std::nullopt};
  std::optional<InsertDropCommand> cmd =
      insert_drop_command(done.track_id, done.insert.id, done.index, target, t ? t->chain.size() : 0, alt);
  if (!cmd) return;
  if (cmd->name == "fx_copy") app.send_command_threaded(cmd->name, cmd->args);
  else app.send_command(cmd->name, cmd->args);
}

void draw_add_row(App& app, float left, float add_top) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ap::text(dl, left + 12, add_top + 20, kLeftMid, 10, "ADD", theme::caption);
  static const char* kGlyph[] = {"Au", "In", "Dr", "Bus", ""};
  static const char* kHover[] = {"New audio track", "New instrument track", "New drum track", "New bus",
                                 "Record now"};
  size_t i = 0;
  for (const AddButton& b : add_row_buttons(left, add_top)) {
    Response r = interact(im_rect(b.rect), salt_id(salt_id("icon"), std::string("addrow") + b.action), Sense::click);
    ap::fill(dl, b.rect, r.hovered ? theme::widget_hovered : theme::widget_idle, 3);
    ap::stroke_inside(dl, b.rect, theme::outline_quiet, 3);
    if (kGlyph[i][0])
      ap::text(dl, (b.rect.x0 + b.rect.x1) / 2, (b.rect.y0 + b.rect.y1) / 2, Anchor{Align::center, Align::center}, 10,
               kGlyph[i], r.hovered ? theme::white : theme::text_dim);
    else
      dl->AddCircle(ImVec2((b.rect.x0 + b.rect.x1) / 2, (b.rect.y0 + b.rect.y1) / 2), 5,
                    ap::im(r.hovered ? theme::white : theme::text_dim), 0, 1.5f);
    if (std::string_view(b.action) == "record_now")
      dl->AddCircleFilled(ImVec2(b.rect.x1 - 6, b.rect.y0 + 6), 2.5f, ap::im(rgb(0xdc, 0x4a, 0x41)));
    if (r.hovered) ImGui::SetTooltip("%s", kHover[i]);
    if (r.clicked) run_app_action(app, b.action);
    ++i;
  }
}

}  // namespace

void draw_header_column(App& app, const ArrangeFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Box& col = f.areas.headers;
  ap::fill(dl, col, kColumnFill);
  dl->PushClipRect(ImVec2(col.x0, col.y0), ImVec2(col.x1, col.y1), true);
  ArrangeEditState& es = app.arrange_edit;
  es.insert_chip_targets.clear();
  es.insert_slot_targets.clear();
  std::shared_ptr<const Project> keep = app.snapshot();
  const Project& project = *keep;
  const ColumnPlan plan = plan_header_column(project, f.rows.row_offsets, col.y0, col.y1, f.rows.scroll_y,
                                             app.track_h, col.x0);
  for (const ColumnRow& row : plan.rows) {
    const Track& t = project.tracks[row.index];
    if (row.shown_lanes > 0)
      draw_lane_headers(app, col, t.id, t.automation.lanes, header_lane_color(t.color, t.kind), row.lanes_top);
    if (row.visible)
      draw_track_header(app, Box{col.x0, row.row_top, col.x1, row.row_top + app.track_h}, row.index, t,
                        project.tracks);
  }
  if (ImGui::IsMouseClicked(0) && !es.header_pressed) es.header_insert_focus.reset();
  es.header_pressed = false;
  resolve_insert_drag(app);
  if (plan.master_header) {
    const Box mh = *plan.master_header;
    if (mh.y0 < col.y1) {
      ap::fill(dl, mh, rgb(0x20, 0x23, 0x27));
      ap::fill(dl, Box{mh.x0, mh.y0, mh.x0 + 5, mh.y1}, rgb(0x9a, 0xa0, 0xa9));
      ap::hline(dl, mh.x0, mh.x1, mh.y0, kLine);
      ap::hline(dl, mh.x0, mh.x1, mh.y1 - 1, kLine);
      ap::text(dl, mh.x0 + 30, (mh.y0 + mh.y1) / 2, kLeftMid, 12, "Master", theme::text);
    }
    draw_lane_headers(app, col, "master", project.master.automation.lanes, rgb(0x9a, 0xa0, 0xa9),
                      plan.master_lanes_top);
  }
  if (plan.add_row_visible) draw_add_row(app, col.x0, plan.add_top);
  dl->PopClipRect();
}

}  // namespace vornell
