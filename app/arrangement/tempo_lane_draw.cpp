#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/grid.h"
#include "app/arrangement/meter_picker.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/tempo_lane.h"
#include "panels/widgets.h"

namespace vornell {

namespace ap = arrange_paint;

namespace {

constexpr Color kAccent = rgb(0xe3, 0xa5, 0x45);
constexpr Color kLine = rgb(0x0a, 0x0b, 0x0c);
constexpr Anchor kLeftMid{Align::min, Align::center};
constexpr Anchor kRightMid{Align::max, Align::center};

// The beat under a pointer x: snapped to the view grid unless snapping is off
// or Alt is held; always on the project's own map.
double pointer_beat(const App& app, const ArrangeFrame& f, float x, bool alt) {
  const double t = snapped_time(app.snap && !alt, app.pps, app.arrange.snap_setting, f.map, f.view.time_at(x));
  return f.map.seconds_to_beat(std::max(t, 0.0));
}

// A filled area under the lane's polyline down to `base`, shaded from `top`
// at the curve to `bottom` at the base.
void fill_under(ImDrawList* dl, const std::vector<TempoMarker>& v, float base, Color top, Color bottom) {
  std::vector<ImVec2> points;
  points.reserve(v.size());
  for (const TempoMarker& m : v) points.emplace_back(m.x, m.y);
  paint_curve_gradient_fill(dl, points, base, top, bottom);
}

void draw_meter_flags(App& app, const ArrangeFrame& f, const Box& lane, const TempoMap& preview) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Project& project = *app.snapshot();
  ArrangeEditState& es = app.arrange_edit;
  // The song's own meter at the start, then every change.
  struct Flag {
    int64_t bar;
    uint32_t num, den;
    bool own;
  };
  std::vector<Flag> flags{{0, project.time_sig[0], project.time_sig[1], true}};
  for (const SigPoint& s : project.tempo.sigs)
    if (s.bar > 0) flags.push_back({int64_t(s.bar), s.sig.first, s.sig.second, false});
  for (const Flag& fl : flags) {
    int64_t bar = fl.bar;
    const bool dragged = !fl.own && es.meter_flag_drag && es.meter_flag_drag->source_bar == fl.bar;
    if (dragged) bar = es.meter_flag_drag->target_bar;
    const float x = f.view.x_of(preview.bar_to_seconds(bar));
    if (fl.own && x < lane.x0 - 1) continue;
    if (x < lane.x0 - 60 || x > lane.x1) continue;
    const std::string label = std::to_string(fl.num) + "/" + std::to_string(fl.den);
    const float w = ap::text_width(10, label, true);
    const float top = lane.y0 + 13;
    bool hovered = false;
    if (!fl.own) {
      Response r = interact(ImRect(x - 3, top, x + w + 14, top + 16), salt_id("meter_flag", uint64_t(fl.bar)),
                            Sense::click_and_drag);
      hovered = r.hovered;
      if (r.hovered && !es.meter_flag_drag)
        ImGui::SetTooltip("%s", meter_flag_hover(fl.num, fl.den, fl.bar).c_str());
      if (r.drag_started) es.meter_flag_drag = MeterFlagDrag{fl.bar, fl.bar};
      // A click (not a drag) opens the meter picker for this change.
      const ImGuiID popup = salt_id(r.id, "popup");
      if (r.clicked && ImGui::GetIO().MouseDragMaxDistanceSqr[0] < 9) ImGui::OpenPopupEx(popup);
      ImGui::PushOverrideID(popup);
      if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                         ImGuiWindowFlags_NoSavedSettings)) {
        const std::vector<MeterPickerOption> from{{uint64_t(fl.bar + 1), "Bar " + std::to_string(fl.bar + 1) + " on"}};
        if (meter_picker(app, "flag" + std::to_string(fl.bar), {fl.num, fl.den}, from)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
      ImGui::PopID();
      if (r.dragged && es.meter_flag_drag && es.meter_flag_drag->source_bar == fl.bar) {
        es.meter_flag_drag->target_bar =
            meter_flag_target(preview, f.view.time_at(ImGui::GetIO().MousePos.x));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      if (r.drag_stopped && es.meter_flag_drag && es.meter_flag_drag->source_bar == fl.bar) {
        if (auto args = meter_flag_drop(es.meter_flag_drag->source_bar, es.meter_flag_drag->target_bar))
          app.send_command("meter_set", *args);
        es.meter_flag_drag.reset();
      }
    }
    const bool hi = hovered || dragged;
    ap::vline(dl, x, lane.y0, lane.y1, hi ? Color{71, 161, 180, 229} : Color{44, 99, 110, 140}, hi ? 1.5f : 1);
    const Box chip{x, top + 1, x + w + 11, top + 15};
    ap::fill(dl, chip, hi ? rgb(0x42, 0x8d, 0x9e) : rgb(0x31, 0x5f, 0x6b), 3, ImDrawFlags_RoundCornersRight);
    if (hi) ap::stroke_inside(dl, chip, Color{140, 140, 140, 140});
    ap::text(dl, x + 5, top + 8, kLeftMid, 10, label, theme::text, true);
    if (dragged) {
      const std::string b = "bar " + std::to_string(bar + 1);
      const float bw = ap::text_width(9.5f, b);
      dl->AddRectFilled(ImVec2(chip.x1 + 4, top + 1), ImVec2(chip.x1 + 4 + bw + 10, top + 15),
                        ap::im(Color{0, 0, 0, 200}), 2);
      ap::text(dl, chip.x1 + 9, top + 8, kLeftMid, 9.5f, b, theme::text, true);
    }
  }
}

}  // namespace

void draw_tempo_lane(App& app, const ArrangeFrame& f) {
  const Box band = f.areas.tempo_lane;
  if (band.height() < 4) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::shared_ptr<const Project> keep = app.snapshot();
  const Project& project = *keep;
  ArrangeEditState& es = app.arrange_edit;
  const Box cell{band.x0, band.y0, f.areas.lanes.x0, band.y1};
  const Box lane{f.areas.lanes.x0, band.y0, band.x1, band.y1};

  std::vector<TempoPoint> shown = points_during_drag(displayed_tempo_points(project), es.tempo_drag);
  const TempoMap preview = preview_tempo_map(project, shown);
  const TempoScale scale = tempo_scale(shown);
  const TempoPlot plot = tempo_plot(lane.y0, lane.y1);

  // Header cell.
  dl->PushClipRect(ImVec2(cell.x0, cell.y0), ImVec2(cell.x1, cell.y1), true);
  ap::fill(dl, cell, rgb(0x20, 0x23, 0x27));
  ap::hline(dl, cell.x0, cell.x1, cell.y1 - 1, kLine);
  ap::fill(dl, Box{cell.x0, cell.y0, cell.x0 + 5, cell.y1}, color_with_alpha(kAccent, 140.0f / 255));
  ap::text(dl, cell.x0 + 13, cell.y0 + 13, kLeftMid, 9.5f, "TEMPO \u00b7 METER", theme::text_dim);
  char bpm_text[32];
  std::snprintf(bpm_text, sizeof bpm_text, "%.1f", preview.bpm_at_seconds(app.status.position));
  ap::text(dl, cell.x0 + 13, cell.y1 - 17, kLeftMid, 15, bpm_text, theme::text, true);
  const BarPosition here = preview.position_at_seconds(std::max(app.status.position, 0.0));
  ap::text(dl, cell.x0 + 66, cell.y1 - 16, kLeftMid, 10.5f,
           "bpm   " + std::to_string(here.num) + "/" + std::to_string(here.den), theme::text_dim);
  layout_text(dl, ImRect(cell.x0 + 104, cell.y0 + 6, cell.x1 - 30, cell.y0 + 20),
              tempo_summary(shown.size(), project.tempo.sigs.size()), 9.5f, theme::caption);
  char scale_text[16];
  std::snprintf(scale_text, sizeof scale_text, "%.0f", scale.high);
  ap::text(dl, cell.x1 - 6, plot.top + 1, kRightMid, 8.5f, scale_text, theme::caption, true);
  std::snprintf(scale_text, sizeof scale_text, "%.0f", scale.low);
  ap::text(dl, cell.x1 - 6, plot.bottom - 1, kRightMid, 8.5f, scale_text, theme::caption, true);
  dl->PopClipRect();

  // Lane body.
  dl->PushClipRect(ImVec2(lane.x0, lane.y0), ImVec2(lane.x1, lane.y1), true);
  ap::fill(dl, lane, rgb(0x19, 0x1b, 0x1e));
  ap::hline(dl, lane.x0, lane.x1, lane.y1 - 1, kLine);
  ap::hline(dl, lane.x0, lane.x1, plot.top, Color{11, 11, 11, 11});
  ap::hline(dl, lane.x0, lane.x1, (plot.top + plot.bottom) / 2, Color{7, 7, 7, 7});
  ap::hline(dl, lane.x0, lane.x1, plot.bottom, Color{11, 11, 11, 11});
  {
    const double t0 = std::max(f.view.time_at(lane.x0), 0.0), t1 = f.view.time_at(lane.x1);
    const int64_t b0 = preview.position_at_seconds(t0).bar;
    for (int64_t b = b0; b < b0 + 4096; ++b) {
      const double s = preview.bar_to_seconds(b);
      if (s > t1) break;
      ap::vline(dl, f.view.x_of(s), lane.y0, lane.y1, Color{9, 9, 9, 9});
    }
  }
  std::vector<TempoMarker> markers;
  markers.reserve(shown.size());
  for (const TempoPoint& p : shown)
    markers.push_back({f.view.x_of(preview.beat_to_seconds(p.beat)), bpm_to_y(scale, plot, p.bpm)});
  const std::vector<TempoMarker> curve = tempo_curve(shown, markers, f.view.x_of(0), lane.x0, lane.x1);
  fill_under(dl, curve, lane.y1, Color{45, 33, 14, 51}, Color{4, 3, 1, 5});
  for (size_t i = 0; i + 1 < curve.size(); ++i)
    dl->AddLine(ImVec2(curve[i].x, curve[i].y), ImVec2(curve[i + 1].x, curve[i + 1].y), ap::im(kAccent), 1.5f);

  // The flags come first so that they take the pointer over the lane.
  draw_meter_flags(app, f, lane, preview);

  // Input.
  const ImGuiIO& io = ImGui::GetIO();
  const bool alt = io.KeyAlt;
  Response r = interact(ImRect(lane.x0, lane.y0, lane.x1, lane.y1), salt_id("tempo_lane"), Sense::click_and_drag);
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  es.tempo_hovered.reset();
  if (es.tempo_drag.active()) {
    es.tempo_hovered = size_t(es.tempo_drag.index);
  } else if (r.hovered && pointer_known) {
    es.tempo_hovered = tempo_point_hit(markers, io.MousePos.x, io.MousePos.y);
    if (es.tempo_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (r.drag_started) {
    const ImVec2 at = io.MouseClickedPos[0];
    if (std::optional<size_t> hit = tempo_point_hit(markers, at.x, at.y)) {
      const std::vector<TempoPoint> own = displayed_tempo_points(project);
      es.tempo_drag = TempoPointDrag{*hit, own[*hit].beat, own[*hit].bpm, TempoPointDrag::unchanged};
    }
  }
  if (r.dragged && es.tempo_drag.active() && pointer_known) {
    const double beat = pointer_beat(app, f, io.MousePos.x, alt);
    if (std::optional<double> bpm = bpm_from_pointer(scale, plot, io.MousePos.y, alt))
      update_tempo_drag(es.tempo_drag, project.tempo.points.empty() ? shown : project.tempo.points, beat, *bpm);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (es.tempo_drag.active() && !r.dragged && !ImGui::IsMouseDown(0)) {
    if (std::optional<nlohmann::json> args = finish_tempo_drag(es.tempo_drag))
      app.send_command_threaded("tempo_point_set", *args);
  }
  if (r.double_clicked && pointer_known && !tempo_point_hit(markers, io.MousePos.x, io.MousePos.y)) {
    const double beat = pointer_beat(app, f, io.MousePos.x, alt);
    if (std::optional<double> bpm = bpm_from_pointer(scale, plot, io.MousePos.y, false))
      if (std::optional<nlohmann::json> args = tempo_add_args(beat, *bpm))
        app.send_command_threaded("tempo_point_set", *args);
  }

  // Points and labels.
  for (size_t k = 0; k < shown.size(); ++k) {
    const float x = markers[k].x, y = markers[k].y;
    if (x < lane.x0 - 8 || x > lane.x1 + 8) continue;
    const bool hi = es.tempo_hovered == k;
    const float half = hi ? 4.5f : 3.5f;
    ap::fill(dl, Box{x - half, y - half, x + half, y + half}, hi ? theme::white : kAccent, 1);
    ap::stroke_inside(dl, Box{x - half, y - half, x + half, y + half}, kLine, 1);
    const bool room = k + 1 == shown.size() || markers[k + 1].x - x > 46;
    if (hi || room) {
      const std::string label = tempo_point_label(shown[k].bpm, shown[k].ramp && k + 1 < shown.size());
      const float ly = y - 9 > lane.y0 + 24 ? y - 8 : y + 9;
      ap::text(dl, x + 7, ly, kLeftMid, 9.5f, label, hi ? theme::text : theme::text_dim, true);
    }
  }
  if (es.tempo_drag.active()) {
    const std::string text = tempo_drag_readout(preview, es.tempo_drag.beat, es.tempo_drag.bpm);
    const float bx = std::min(markers[es.tempo_drag.index].x + 12, lane.x1 - 120);
    const float bw = 6.0f * float(text.size()) + 10;
    dl->AddRectFilled(ImVec2(bx, lane.y0 + 1), ImVec2(bx + bw, lane.y0 + 14), ap::im(Color{0, 0, 0, 200}), 2);
    ap::text(dl, bx + 5, lane.y0 + 7.5f, kLeftMid, 9.5f, text, theme::text, true);
  }
  dl->PopClipRect();
}

}  // namespace vornell
