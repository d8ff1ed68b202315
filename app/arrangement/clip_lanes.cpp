#include "app/arrangement/clip_lanes.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/clip_paint.h"
#include "app/arrangement/hit_test.h"
#include "app/arrangement/lane_grid.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/peaks.h"
#include "app/arrangement/replies.h"
#include "app/imports.h"
#include "app/snapshot_lookups.h"
#include "engine/editing/crossfade.h"
#include "engine/tempo/tempo_map.h"
#include "panels/small_widgets.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;
using json = nlohmann::json;

namespace {

constexpr Color kLaneFill = rgb(0x12, 0x13, 0x15);
constexpr Color kRowLine = rgb(0x0a, 0x0b, 0x0c);
constexpr Color kDark = rgb(18, 19, 21);
constexpr Color kMutedGrey = rgb(96, 100, 106);
constexpr Color kBusGrey = rgb(154, 160, 169);

bool contains(std::span<const std::string> ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// --- one frame's pointer ---

struct Pointer {
  std::optional<ImVec2> pos;     // now
  std::optional<ImVec2> origin;  // where the primary press began
  bool alt = false, extend = false;
};

Pointer read_pointer() {
  const ImGuiIO& io = ImGui::GetIO();
  Pointer p;
  if (ImGui::IsMousePosValid(&io.MousePos)) p.pos = io.MousePos;
  if (ImGui::IsMousePosValid(&io.MouseClickedPos[0])) p.origin = io.MouseClickedPos[0];
  p.alt = io.KeyAlt;
  p.extend = io.KeyShift || io.KeyCtrl;
  return p;
}

bool inside(const Box& b, ImVec2 p) { return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1; }

void send_all(App& app, const std::vector<PendingCommand>& cmds) {
  for (const PendingCommand& c : cmds) app.send_command(c.name, c.args, default_reply_callback);
}

// --- painting one clip ---

struct PaintContext {
  App& app;
  const Project& project;
  const ArrangeFrame& f;
  ImDrawList* dl;
  std::span<const std::string> selected;
  std::optional<std::string> hovered;
};

void paint_midi_notes(const PaintContext& pc, const Clip& c, const Box& body, float hb, float x0, Color base) {
  if (c.notes.empty()) return;
  int lo_p = 127, hi_p = 0;
  for (const Note& n : c.notes) lo_p = std::min<int>(lo_p, n.pitch), hi_p = std::max<int>(hi_p, n.pitch);
  const double lo = lo_p - 2.0;
  const double range = hi_p + 2.0 - lo;
  const float area = body.y1 - hb;
  const float h = std::clamp(static_cast<float>(area / (range + 1)), 1.5f, 5.0f);
  const Color note_c = mix_color(base, theme::white, 0.55f);
  const TempoMap& map = pc.f.map;
  const bool single = map.tempo_segments().size() == 1;
  const double spb = 60.0 / pc.project.bpm;
  const double clip_beat = single ? 0.0 : map.seconds_to_beat(c.start);
  const double pps = pc.f.view.pps;
  auto time_of = [&](double beat) { return single ? c.start + beat * spb : map.beat_to_seconds(clip_beat + beat); };
  for (const Note& n : c.notes) {
    const double ts = time_of(n.start), te = time_of(n.start + n.length);
    const float left = x0 + static_cast<float>((ts - c.start) * pps);
    if (left > body.x1) continue;
    const float right = std::max(left + 1.5f, x0 + static_cast<float>((te - c.start) * pps) - 1);
    if (right < body.x0) continue;
    const float nb = (body.y1 - 2) - static_cast<float>((n.pitch - lo) / range) * (area - 4);
    const int a = static_cast<int>(std::floor((n.velocity * 0.55 / 127.0 + 0.45) * 255.0));
    const Color col = a >= 255 ? note_c : color_with_alpha(note_c, (static_cast<float>(std::clamp(a, 0, 255)) + 0.5f) / 255.0f);
    ap::fill(pc.dl, Box{left, nb - h, right, nb}, col);
  }
}

void paint_clip(const PaintContext& pc, const LaneClip& lc, const Track* track_for_look) {
  const App& app = pc.app;
  const Box& r = pc.f.areas.lanes;
  const float track_h = app.track_h;
  const Clip& c = lc.clip;
  const float y0 = pc.f.rows.row_top(lc.row);
  if (y0 > r.y1 || y0 + track_h < r.y0) return;
  const ClipSpan span = clip_span(c, pc.f.view);
  if (span.x0 > r.x1 || span.x1 < r.x0) return;
  if (!track_for_look) return;
  const Box body{span.x0, y0 + 2, span.x1, y0 + track_h - 2};
  const float hb = std::min(y0 + 16, body.y1);
  const bool selected = contains(pc.selected, c.id);
  const bool hovered = lc.moving || (pc.hovered && *pc.hovered == c.id);
  const ClipColors cc = clip_colors(*track_for_look, c, selected);
  ImDrawList* dl = pc.dl;

  ap::fill(dl, body, cc.body, 3);
  ap::fill(dl, Box{body.x0, body.y0, body.x1, hb}, cc.header, 3, ImDrawFlags_RoundCornersTop);

  const Box vis{std::max(body.x0, r.x0), std::max(body.y0, r.y0), std::min(body.x1, r.x1), std::min(body.y1, r.y1)};
  if (vis.x0 < vis.x1 && vis.y0 < vis.y1) {
    dl->PushClipRect(ImVec2(vis.x0, vis.y0), ImVec2(vis.x1, vis.y1), true);
    if (c.kind == ClipKind::midi) {
      paint_midi_notes(pc, c, body, hb, span.x0, cc.base);
    } else {
      const float cy = (hb + body.y1) / 2;
      ap::hline(dl, span.x0, span.x1, cy - 0.5f, color_with_alpha(cc.wave, 63.5f / 255.0f));
      if (c.asset) {
        auto a = pc.project.assets.find(*c.asset);
        if (a != pc.project.assets.end()) {
          if (auto peaks = request_asset_peaks(pc.app, *c.asset)) {
            const float gain = c.gain_db <= -60 ? 0.0f : static_cast<float>(std::pow(10.0, c.gain_db / 20.0));
            const Box target{span.x0 + 2, hb, span.x1, body.y1 - 2};
            paint_waveform(dl, waveform_columns(target, r, *peaks, a->second.duration, c.offset, c.length, gain),
                           cc.wave);
          }
        }
      }
      paint_clip_fades(dl, Box{span.x0, hb, span.x1, body.y1}, c, pc.f.view.pps,
                       span.x1 - span.x0 > 28 && (hovered || selected));
      if (body.y1 - hb >= 30 && span.x1 - span.x0 > 70 && std::fabs(c.gain_db) > 0.05) {
        char text[32];
        if (c.gain_db <= -59.95) std::snprintf(text, sizeof text, "-inf dB");
        else std::snprintf(text, sizeof text, "%.1f dB", c.gain_db);
        const float n = static_cast<float>(std::strlen(text));
        ap::fill(dl, Box{span.x0 + 3, body.y1 - 15, span.x0 + 3 + n * 5.6f + 8, body.y1 - 3}, Color{0, 0, 0, 150}, 2);
        ap::text(dl, span.x0 + 7, body.y1 - 9, Anchor{Align::min, Align::center}, 9, text, Color{215, 215, 215, 215},
                 true);
      }
    }
    if (span.x1 - span.x0 > 22) {
      const std::string name = c.kind == ClipKind::audio && c.original_asset ? c.name + "  (processed)" : c.name;
      const float left = vis.x0 + 5;
      const float right = span.x1 - 3;
      if (right > left) {
        dl->PushClipRect(ImVec2(left, y0 + 2), ImVec2(right, hb), true);
        ap::text(dl, left, (y0 + 2 + hb) / 2, Anchor{Align::min, Align::center}, 10.5f, name,
                 selected ? rgb(0x10, 0x10, 0x12) : Color{11, 11, 13, 235});
        dl->PopClipRect();
      }
    }
    dl->PopClipRect();
  }
  ap::stroke_inside(dl, body, cc.outline, 3);
}

void paint_new_track_zone(const PaintContext& pc, const ClipDragState& d, bool alt) {
  const Box& r = pc.f.areas.lanes;
  const float y0 = pc.f.rows.row_top(pc.project.tracks.size()) + 1;
  const float y1 = y0 + pc.app.track_h - 2;
  if (y0 > r.y1) return;
  ap::fill(pc.dl, Box{r.x0, y0, r.x1, y1}, Color{13, 10, 4, 15});
  ap::stroke_inside(pc.dl, Box{r.x0 + 1, y0 + 1, r.x1 - 1, y1 - 1}, Color{125, 91, 38, 140}, 3);
  const std::string name = d.source_track < pc.project.tracks.size() ? pc.project.tracks[d.source_track].name : "";
  const std::string text =
      std::string(alt ? "Copy to a new track" : "Move to a new track") + ": " + name + " copy, with its effects and sends";
  ap::text(pc.dl, r.x0 + 10, y0 + 10, Anchor{Align::min, Align::center}, 10.5f, text, theme::accent);
  if (!alt)
    ap::text(pc.dl, r.x1 - 10, y0 + 10, Anchor{Align::max, Align::center}, 10, "hold Alt to copy the clip",
             theme::caption);
}

// --- crossfades ---

struct CrossfadeView {
  CrossfadeSpan span;
  float row_top = 0;
  float xs = 0, xe = 0;
  Response resp;
};

std::vector<CrossfadeView> crossfade_handles(App& app, const ArrangeFrame& f, const Project& project) {
  std::vector<CrossfadeView> out;
  const Box& r = f.areas.lanes;
  const ClipDragState* drag = app.arrange.clip_drag ? &*app.arrange.clip_drag
                              : app.arrange.clip_drop_ghost ? &app.arrange.clip_drop_ghost->drag
                                                             : nullptr;
  for (size_t i = 0; i < project.tracks.size(); ++i) {
    const float top = f.rows.row_top(i);
    if (top > r.y1 || top + app.track_h < r.y0) continue;
    for (const CrossfadeSpan& s : list_track_crossfades(project.tracks[i])) {
      if (drag && (drag->before.id == s.left || drag->before.id == s.right)) continue;
      double centre = (s.start + s.end) / 2, length = s.end - s.start;
      const auto& cd = app.arrange.crossfade_drag;
      if (cd && cd->first == s.left && cd->second == s.right) centre = cd->centre, length = cd->length;
      float xs = f.view.x_of(centre - length / 2), xe = f.view.x_of(centre + length / 2);
      if (xe < r.x0 || xs > r.x1) continue;
      if (xe - xs < 12) {
        const float mid = (xs + xe) / 2;
        xs = mid - 6, xe = mid + 6;
      }
      const float mid = (xs + xe) / 2;
      CrossfadeView v{s, top, xs, xe, {}};
      ImRect hit(ImVec2(mid - 6, top + 0.5f), ImVec2(mid + 6, top + 17.5f));
      hit.ClipWith(ImRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1)));
      const ImGuiID id = ImHashStr(s.right.c_str(), 0, ImHashStr(s.left.c_str(), 0, salt_id("xfade")));
      if (hit.GetWidth() > 0 && hit.GetHeight() > 0) v.resp = interact(hit, id, Sense::click_and_drag);
      out.push_back(std::move(v));
    }
  }
  return out;
}

void handle_crossfades(App& app, const ArrangeFrame& f, std::vector<CrossfadeView>& views, const Pointer& p) {
  for (CrossfadeView& v : views) {
    const Response& resp = v.resp;
    const CrossfadeSpan& s = v.span;
    auto& cd = app.arrange.crossfade_drag;
    const bool mine = cd && cd->first == s.left && cd->second == s.right;
    if (resp.double_clicked) {
      cd.reset();
      app.send_command("clip_crossfade", json{{"clip", s.left}, {"with", s.right}, {"length", 0}},
                       default_reply_callback);
      continue;
    }
    if (resp.drag_started) cd = CrossfadeDrag{s.left, s.right, (s.start + s.end) / 2, s.end - s.start};
    if (resp.dragged && cd && cd->first == s.left && p.pos) {
      cd->length = crossfade_drag_length(p.pos->x, f.view.x_of(cd->centre), f.view.pps);
    }
    if (resp.drag_stopped && mine) {
      const double len = cd->length;
      const bool changed = std::fabs(len - (s.end - s.start)) > 1e-6;
      cd.reset();
      if (changed)
        app.send_command("clip_crossfade", json{{"clip", s.left}, {"with", s.right}, {"length", round5(len)}},
                         default_reply_callback);
    }
    if (resp.hovered || resp.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (resp.hovered && !cd)
      ImGui::SetTooltip("Crossfade (%s). Drag to change its length; double-click removes it.",
                        s.equal_power ? "equal power" : "equal gain");
  }
}

void paint_crossfades(const PaintContext& pc, std::vector<CrossfadeView>& views) {
  ImDrawList* dl = pc.dl;
  const float track_h = pc.app.track_h;
  for (const CrossfadeView& v : views) {
    const auto& cd = pc.app.arrange.crossfade_drag;
    double length = v.span.end - v.span.start;
    float xs = v.xs, xe = v.xe;
    if (cd && cd->first == v.span.left && cd->second == v.span.right) {
      length = cd->length;
      xs = pc.f.view.x_of(cd->centre - length / 2), xe = pc.f.view.x_of(cd->centre + length / 2);
      if (xe - xs < 12) {
        const float m = (xs + xe) / 2;
        xs = m - 6, xe = m + 6;
      }
    }
    const float top = v.row_top;
    const Box over{xs, top + 16, xe, top + track_h - 2};
    ap::fill(dl, over, Color{0, 0, 0, 80});
    const auto fall = crossfade_curve_points(over, v.span.equal_power, false);
    const auto rise = crossfade_curve_points(over, v.span.equal_power, true);
    dl->AddPolyline(fall.data(), static_cast<int>(fall.size()), ap::im(Color{200, 200, 200, 200}), 0, 1.3f);
    dl->AddPolyline(rise.data(), static_cast<int>(rise.size()), ap::im(theme::accent), 0, 1.3f);
    const float mid = (xs + xe) / 2;
    const bool hot = v.resp.hovered || v.resp.dragged;
    const Box handle{mid - 6, top + 3.5f, mid + 6, top + 14.5f};
    ap::fill(dl, handle, hot ? theme::accent : Color{225, 225, 225, 225}, 2);
    dl->AddRect(ImVec2(handle.x0, handle.y0), ImVec2(handle.x1, handle.y1), ap::im(Color{0, 0, 0, 160}), 2, 0, 1);
    dl->AddLine(ImVec2(mid - 3, top + 6.5f), ImVec2(mid + 3, top + 11.5f), ap::im(rgb(0x16, 0x16, 0x18)), 1.2f);
    dl->AddLine(ImVec2(mid - 3, top + 11.5f), ImVec2(mid + 3, top + 6.5f), ap::im(rgb(0x16, 0x16, 0x18)), 1.2f);
    if (hot && top - 14 > pc.f.areas.lanes.y0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f ms", length * 1000.0);
      const float w = static_cast<float>(std::strlen(text)) * 6 + 10;
      ap::fill(dl, Box{mid - w / 2, top - 14, mid + w / 2, top + 1}, rgb(0x24, 0x27, 0x2c), 3);
      ap::text(dl, mid, top - 6.5f, Anchor{Align::center, Align::center}, 10, text, theme::text, true);
    }
  }
}

// --- dropped files ---

void place_dropped_files(App& app, const ArrangeFrame& f, const Pointer& p) {
  // The frame keeps the last drop in the App until a view takes it.
  auto& pending = app.dropped_files;
  if (!pending) return;
  if (p.pos && app.arrange.drop_claim) {
    const auto& [rect, at] = *app.arrange.drop_claim;
    if (app.frame_time - at < 0.25 && inside(rect, *p.pos)) return;
  }
  if (!p.pos && app.frame_time - app.dropped_files_at <= 0.8) {
    app.gui->request_repaint();
    return;
  }
  std::vector<std::string> paths = std::move(*pending);
  pending.reset();
  const Project& project = *app.snapshot();
  std::optional<std::pair<float, float>> at;
  if (p.pos && inside(f.areas.lanes, *p.pos)) at = std::make_pair(p.pos->x, p.pos->y);
  // Onto a comped clip's take lanes: every file becomes a take.
  if (at) {
    for (size_t i = 0; i < project.tracks.size(); ++i) {
      const Track& t = project.tracks[i];
      if (!app.arrange.take_lanes_shown.contains(t.id)) continue;
      const float top = f.rows.row_top(i) + app.track_h;
      const float h = take_lane_height(project, i, app.arrange.take_lanes_shown);
      if (!(at->second >= top && at->second < top + h)) continue;
      const double time = f.view.time_at(at->first);
      const Clip* best = nullptr;
      double best_d = 0;
      for (const Clip& c : t.clips) {
        if (c.kind != ClipKind::audio || !c.takes || c.takes->flat_at) continue;
        const double d = time < c.start ? c.start - time : time > c.start + c.length ? time - c.start - c.length : 0.0;
        if (!best || d < best_d) best = &c, best_d = d;
      }
      if (best) {
        for (const std::string& path : paths)
          app.send_command_threaded("take_add", json{{"target", best->id}, {"path", path}}, default_reply_callback);
        return;
      }
      break;
    }
  }
  const DropTarget target =
      drop_target(project, f.rows, app.track_h, f.view, at, app.snap, app.arrange.snap_setting);
  import_audio_files(app, paths, target.track, target.time);
}

// --- horizontal scroll bar ---

void scroll_bar(App& app, const ArrangeFrame& f, ImDrawList* dl, const Response& resp) {
  const Box& r = f.areas.lanes;
  const double w = r.width();
  const double visible = w / app.pps;
  const double total = scroll_extent(latest_clip_end(*app.snapshot()), app.scroll_x, visible);
  if (resp.dragged) {
    const float dx = ImGui::GetIO().MouseDelta.x;
    app.scroll_x = std::max(app.scroll_x + dx / w * total, 0.0);
  }
  if (total > visible) {
    const float a = r.x0 + static_cast<float>(w * app.scroll_x / total);
    const float b = r.x0 + static_cast<float>(w * (app.scroll_x + visible) / total);
    const uint8_t alpha = resp.hovered || resp.dragged ? 90 : 38;
    ap::fill(dl, Box{a, r.y1 - 7, b, r.y1 - 2}, Color{alpha, alpha, alpha, alpha}, 2);
  }
}

}  // namespace

Color row_fill(TrackKind kind, bool selected) {
  if (kind == TrackKind::bus) return selected ? rgb(0x1d, 0x1e, 0x21) : rgb(0x15, 0x16, 0x19);
  return selected ? rgb(0x1e, 0x20, 0x22) : rgb(0x16, 0x18, 0x1a);
}

double cut_margin(double pps) { return std::max(2.0 / pps, 0.001); }

bool cut_is_valid(const Clip& clip, double t, double pps) {
  const double m = cut_margin(pps);
  return clip.start + m < t && t < clip.start + clip.length - m;
}

std::vector<std::string> toggle_clip_in_selection(std::vector<std::string> selected, const std::string& id) {
  auto it = std::find(selected.begin(), selected.end(), id);
  if (it != selected.end()) selected.erase(it);
  else selected.insert(selected.begin(), id);
  return selected;
}

DropTarget drop_target(const Project& project, const RowLayout& rows, float track_h, const TimelineView& view,
                       std::optional<std::pair<float, float>> pointer, bool snap, SnapSetting setting) {
  DropTarget d;
  if (!pointer) return d;
  const auto row = rows.lane_row_at(pointer->second, track_h);
  if (!row || *row >= project.tracks.size()) return d;
  double t = std::max(view.time_at(pointer->first), 0.0);
  if (snap) t = snap_to_view_grid(view.pps, setting, project, t);
  d.time = t;
  const Track& track = project.tracks[*row];
  if (track.kind == TrackKind::audio) d.track = track.id;
  return d;
}

double crossfade_drag_length(float pointer_x, float centre_x, double pps) {
  return std::max(2.0 * std::fabs(static_cast<double>(pointer_x) - centre_x) / pps, 0.001);
}

double scroll_extent(double latest_end, double scroll_x, double visible_seconds) {
  return std::max({0.5 * visible_seconds + latest_end, scroll_x + visible_seconds, 1.0});
}

std::vector<LaneClip> lane_paint_list(const Project& project, const ClipDragState* ghost,
                                      std::span<const std::string> selected) {
  std::vector<LaneClip> out;
  size_t total = 0;
  for (const Track& t : project.tracks) total += t.clips.size();
  out.reserve(total + 1);
  double delta = 0;
  if (ghost && ghost->zone == ClipZone::body) delta = ghost->ghost.start - ghost->before.start;
  const bool follow = std::fabs(delta) > 1e-9;
  for (size_t i = 0; i < project.tracks.size(); ++i) {
    for (const Clip& c : project.tracks[i].clips) {
      if (ghost && c.id == ghost->before.id) continue;
      LaneClip lc{c, i, false};
      if (follow && contains(selected, c.id)) {
        lc.clip.start = std::max(c.start + delta, 0.0);
        lc.moving = true;
      }
      out.push_back(std::move(lc));
    }
  }
  if (ghost) out.push_back(LaneClip{ghost->ghost, ghost->to_new_track ? project.tracks.size() : ghost->target_track, true});
  return out;
}

ClipColors clip_colors(const Track& track, const Clip& clip, bool selected) {
  ClipColors cc;
  Color c = color_from_hex(track.color);
  if (track.kind == TrackKind::bus) c = mix_color(c, kBusGrey, 0.35f);
  if (clip.muted || track.mute) c = mix_color(c, kMutedGrey, 0.8f);
  cc.base = c;
  cc.body = mix_color(kDark, c, selected ? 0.4f : 0.27f);
  cc.header = mix_color(kDark, c, selected ? 0.95f : 0.7f);
  cc.outline = selected ? rgb(0xf2, 0xf3, 0xf5) : mix_color(c, rgb(10, 11, 12), 0.55f);
  cc.wave = mix_color(c, theme::white, selected ? 0.55f : 0.38f);
  return cc;
}

void draw_clip_lanes(App& app, const ArrangeFrame& f) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Box& r = f.areas.lanes;
  if (r.tiny()) return;
  const EngineSnapshot snapshot = app.snapshot();  // held for the frame
  const Project& project = *snapshot;
  const auto& tracks = project.tracks;
  const size_t n = project.tracks.size();
  ArrangeState& st = app.arrange;
  const float track_h = app.track_h;
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);

  // 1-3. Background, rows, grid.
  ap::fill(dl, r, kLaneFill);
  for (size_t i = 0; i < n; ++i) {
    const float y0 = f.rows.row_top(i), y1 = y0 + track_h;
    if (y0 > r.y1 || y1 < r.y0) continue;
    const Track& t = project.tracks[i];
    ap::fill(dl, Box{r.x0, y0, r.x1, y1}, row_fill(t.kind, app.selection.track == t.id));
    ap::hline(dl, r.x0, r.x1, y1, kRowLine);
  }
  paint_lane_grid(f.map, st.snap_setting, f.view, r.y0, std::min(r.y1, f.rows.row_top(n)));

  // 4. The committed drag's ghost lasts until the engine's next state.
  if (st.clip_drop_ghost) {
    if (st.clip_drop_ghost->generation != app.snapshot_generation() ||
        app.frame_time - st.clip_drop_ghost->committed_at > 0.6)
      st.clip_drop_ghost.reset();
    else
      app.gui->request_repaint();
  }

  // Controls that lie over the lanes claim the pointer before the lanes do.
  std::vector<CrossfadeView> xfades = crossfade_handles(app, f, project);
  const Response bar = interact(ImRect(ImVec2(r.x0, r.y1 - 9), ImVec2(r.x1, r.y1)), salt_id("hscroll"),
                                Sense::click_and_drag);

  // The automation lanes under the rows take the pointer before the lanes do.
  draw_automation_lanes(app, f);

  // 5. The lanes as one interactive region.
  const Response resp = interact(ImRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1)), salt_id("lanes"), Sense::click_and_drag);
  const Pointer p = read_pointer();
  const bool snap_now = app.snap && !p.alt;
  auto time_at = [&](float x) { return f.view.time_at(x); };
  auto hit_at = [&](ImVec2 at) { return hit_test_clip(tracks, f.rows, track_h, f.view, at.x, at.y); };
  const std::vector<std::string> selected = selected_clip_ids(app);
  // A press becomes a drag once the pointer has moved past the toolkit's
  // threshold; a press that became a drag is no click.
  const bool press_was_drag = st.lanes_dragging;
  if (!resp.dragged) st.lanes_dragging = false;
  const bool drag_begins = resp.dragged && !st.lanes_dragging && ImGui::IsMouseDragging(0);
  if (drag_begins) st.lanes_dragging = true;
  const bool primary_click = resp.clicked && !press_was_drag;
  const bool any_click = primary_click || resp.secondary_clicked || (resp.double_clicked && !press_was_drag);

  // 6. A press in the lanes takes the keyboard from the editor.
  if ((resp.hovered && ImGui::IsAnyMouseDown()) || ImGui::IsItemActive() || primary_click) {
    app.ui.editor_focused = false;
    app.acts.editor_focused = false;
    app.selected_track_ids.clear();
  }
  std::optional<ClipHit> hovered;
  if (!st.clip_drag && p.pos && resp.hovered && inside(r, *p.pos)) hovered = hit_at(*p.pos);
  if (hovered && !app.acts.cut_tool_active) {
    if (hovered->zone == ClipZone::left_edge || hovered->zone == ClipZone::right_edge)
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (hovered->zone == ClipZone::fade_in || hovered->zone == ClipZone::fade_out)
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }

  // The cut tool's candidate.
  std::optional<std::pair<ClipHit, double>> cut;
  bool cut_over_clip = false;
  if (app.acts.cut_tool_active) {
    std::optional<ImVec2> at;
    if (st.cut_preview) {
      for (size_t i = 0; i < n; ++i)
        if (project.tracks[i].id == st.cut_preview->first)
          at = ImVec2(f.view.x_of(st.cut_preview->second), f.rows.row_top(i) + 0.55f * track_h);
    }
    if (p.pos && resp.hovered && inside(r, *p.pos)) at = *p.pos;
    if (at) {
      if (auto h = hit_at(*at)) {
        cut_over_clip = true;
        const double t = snapped_time(snap_now, f.view.pps, st.snap_setting, f.map, time_at(at->x));
        if (cut_is_valid(h->clip, t, f.view.pps)) cut = std::make_pair(*h, t);
      }
    }
    if (cut_over_clip) ImGui::SetMouseCursor(cut ? ImGuiMouseCursor_None : ImGuiMouseCursor_NotAllowed);
  }

  // Drag start: a clip under the press, or the rubber band on empty space.
  if (drag_begins && p.origin) {
    auto h = hit_at(*p.origin);
    if (h && !app.acts.cut_tool_active) {
      const bool in_sel = contains(selected, h->clip.id);
      if (!(in_sel && h->zone == ClipZone::body)) find_clip_index(app, h->clip.id);
      st.clip_drag = begin_clip_drag(*h, time_at(p.origin->x));
    } else if (!h) {
      st.marquee_origin = {p.origin->x, p.origin->y};
      st.marquee_base = p.extend ? selected : std::vector<std::string>{};
    }
  }
  // The rubber band follows the pointer.
  if (st.marquee_base) {
    const ImVec2 cur = p.pos ? *p.pos : ImVec2(st.marquee_origin.first, st.marquee_origin.second);
    const Box rect{std::min(st.marquee_origin.first, cur.x), std::min(st.marquee_origin.second, cur.y),
                   std::max(st.marquee_origin.first, cur.x), std::max(st.marquee_origin.second, cur.y)};
    if (rect.width() > 3 || rect.height() > 3)
      set_selected_clips(app, marquee_selection(*st.marquee_base, marquee_hits(tracks, f.rows, track_h, f.view, rect)));
    if (resp.dragged) {
      st.marquee_rect = Box{std::max(rect.x0, r.x0), std::max(rect.y0, r.y0), std::min(rect.x1, r.x1),
                            std::min(rect.y1, r.y1)};
    }
    if (!resp.dragged) st.marquee_base.reset();
  }
  // Drag update and end.
  if (st.clip_drag && resp.dragged && p.pos) {
    DragFrame df{project, f.map, f.rows, track_h, f.view.pps, st.snap_setting, snap_now};
    update_clip_drag(*st.clip_drag, df, time_at(p.pos->x), p.pos->y);
    const ClipZone z = st.clip_drag->zone;
    if (z == ClipZone::left_edge || z == ClipZone::right_edge) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (z == ClipZone::body) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (st.clip_drag && !resp.dragged) {
    ClipDragState d = std::move(*st.clip_drag);
    st.clip_drag.reset();
    const std::string gesture = multi_gesture_id(app.frame_time, ++st.gesture_sequence);
    const std::vector<PendingCommand> cmds = clip_drag_end_commands(d, project, selected_clip_ids(app), p.alt, gesture);
    if (!cmds.empty()) {
      if (cmds.front().name == "clip_to_new_track") {
        app.send_command(cmds.front().name, cmds.front().args, on_clip_to_new_track);
      } else {
        send_all(app, cmds);
        st.clip_drop_ghost = DropGhost{std::move(d), app.snapshot_generation(), app.frame_time};
      }
    }
  }

  // Clicks.
  bool click_done = false;
  if (app.acts.cut_tool_active && primary_click && p.pos) {
    if (auto h = hit_at(*p.pos)) {
      const double t = snapped_time(snap_now, f.view.pps, st.snap_setting, f.map, time_at(p.pos->x));
      if (cut_is_valid(h->clip, t, f.view.pps))
        app.send_command("clip_split", json{{"clip", h->clip.id}, {"time", round5(t)}}, on_split_reply);
      else
        app.show_notice("Too close to the clip's edge to cut there.", false);
      click_done = true;
    }
  }
  if (any_click && !click_done && p.pos) {
    const auto h = hit_at(*p.pos);
    const auto row = f.rows.lane_row_at(p.pos->y, track_h);
    st.context_clip = h ? std::optional<std::string>(h->clip.id) : std::nullopt;
    st.context_track = row && *row < n ? std::optional<std::string>(project.tracks[*row].id) : std::nullopt;
    st.context_time = snapped_time(snap_now, f.view.pps, st.snap_setting, f.map, time_at(p.pos->x));
    if (!h) {
      if (!p.extend) set_selected_clips(app, {});
      if (row && *row < n) {
        const Track& t = project.tracks[*row];
        app.selection.track = t.id;
        if (resp.double_clicked && t.kind == TrackKind::instrument) {
          const auto [start, length] = bar_span_at_seconds(f.map, std::max(time_at(p.pos->x), 0.0));
          app.send_command("midi_clip_create", json{{"track", t.id}, {"start", start}, {"length", length}},
                           on_midi_clip_created);
        }
      }
    } else if (p.extend && primary_click) {
      set_selected_clips(app, toggle_clip_in_selection(selected_clip_ids(app), h->clip.id));
    } else {
      const bool keep = resp.secondary_clicked && contains(selected, h->clip.id);
      if (!keep) find_clip_index(app, h->clip.id);
      if (resp.double_clicked) {
        app.tab = 1;
        app.ui.editor_focused = true;
        app.acts.editor_focused = true;
      }
    }
  }
  handle_crossfades(app, f, xfades, p);
  place_dropped_files(app, f, p);

  // 7. The clips.
  const std::vector<std::string> sel_now = selected_clip_ids(app);
  const ClipDragState* ghost = st.clip_drag ? &*st.clip_drag : st.clip_drop_ghost ? &st.clip_drop_ghost->drag : nullptr;
  PaintContext pc{app, project, f, dl, sel_now, hovered ? std::optional<std::string>(hovered->clip.id) : std::nullopt};
  if (ghost && ghost->to_new_track) paint_new_track_zone(pc, *ghost, p.alt);
  for (const LaneClip& lc : lane_paint_list(project, ghost, sel_now)) {
    const size_t look = lc.row < n ? lc.row : (ghost ? ghost->source_track : 0);
    paint_clip(pc, lc, look < n ? &project.tracks[look] : nullptr);
  }
  // 8. Crossfades.
  paint_crossfades(pc, xfades);
  // 9. The cut line.
  if (cut) {
    const float x = f.view.x_of(cut->second);
    const float top = f.rows.row_top(cut->first.track);
    ap::vline(dl, x - 0.5f, top + 3, top + track_h - 3, Color{0, 0, 0, 140}, 3);
    ap::vline(dl, x - 0.5f, top + 3, top + track_h - 3, theme::accent, 1);
    if (p.pos && inside(r, *p.pos)) paint_scissors(dl, p.pos->x, p.pos->y);
  }
  // 13. The rubber band.
  if (auto band = std::exchange(st.marquee_rect, std::nullopt)) {
    ap::fill(dl, *band, Color{22, 16, 7, 25}, 2);
    ap::stroke_inside(dl, *band, Color{158, 115, 48, 178}, 2);
  }
  // 14. The empty project's hint.
  if (n == 0)
    ap::text(dl, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, Anchor{Align::center, Align::center}, 13,
             "Drop audio files here, or add a track to start.", theme::caption);
  // 15. The scroll bar.
  scroll_bar(app, f, dl, bar);
  dl->PopClipRect();
}

}  // namespace vornell
