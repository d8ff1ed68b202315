#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/arrangement/arrange_edit.h"
#include "app/arrangement/live_recording.h"
#include "app/arrangement/paint.h"
#include "app/arrangement/track_headers.h"

namespace vornell {

namespace ap = arrange_paint;

void draw_live_recording(App& app, const ArrangeFrame& f) {
  LiveView& view = app.arrange_edit.live;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Box& r = f.areas.lanes;
  std::shared_ptr<const Project> keep = app.snapshot();
  const Project& project = *keep;
  constexpr Color kRed = rgb(0xdc, 0x4a, 0x41);
  dl->PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), true);
  const bool live_on = view.live.recording || view.forced;
  std::optional<LiveSpan> span;
  if (live_view_shown(view, app.frame_time)) span = live_clip_span(view.live, app.status.recording, app.status.position);
  bool drawn = false;
  if (span) {
    for (size_t i = 0; i < project.tracks.size(); ++i) {
      const Track& t = project.tracks[i];
      auto it = view.peaks.find(t.id);
      if (t.kind != TrackKind::audio || it == view.peaks.end() || it->second.first.empty()) continue;
      if (!live_on) {
        // Lingering after the stop: the real clip has arrived.
        const bool arrived = std::any_of(t.clips.begin(), t.clips.end(), [&](const Clip& c) {
          return (std::abs(c.start - view.live.record_start) < 1e-6 || std::abs(c.start - span->start) < 1e-6) &&
                 !c.takes && c.asset;
        });
        if (arrived) continue;
      }
      const float y0 = f.rows.row_top(i);
      if (y0 + 2 > r.y1 || y0 + app.track_h - 2 < r.y0) continue;
      const float x0 = f.view.x_of(span->start), x1 = std::max(f.view.x_of(span->end), x0 + 2);
      if (x1 < r.x0 || x0 > r.x1) continue;
      drawn = true;
      const Color c = mix_color(header_lane_color(t.color, t.kind), kRed, 0.35f);
      const Box body{x0, y0 + 2, x1, y0 + app.track_h - 2};
      ap::fill(dl, body, mix_color(rgb(18, 19, 21), c, 0.3f), 3);
      const float hb = std::min(y0 + 16, body.y1);
      ap::fill(dl, Box{x0, body.y0, x1, hb}, rgb(0xaa, 0x3c, 0x36), 3, ImDrawFlags_RoundCornersTop);
      const float mid = (hb + body.y1) / 2;
      const Color wave = mix_color(c, theme::white, 0.45f);
      ap::hline(dl, x0, x1, mid, color_with_alpha(wave, 63.0f / 255));
      const auto& [mins, maxs] = it->second;
      if (span->duration > 0) {
        // One bin per 256 captured frames, from the pass's first frame on.
        const double bin_secs = 256.0 / view.live.sample_rate;
        const size_t first = size_t(double(span->pass_frame) / 256.0);
        const float xe = std::max(f.view.x_of(span->start + span->duration), x0 + 1);
        const float half = (body.y1 - 2 - (hb + 2)) / 2;
        for (float x = std::max(x0, r.x0); x < std::min(xe, r.x1); x += 1) {
          const size_t b = first + size_t(std::max(0.0, f.view.time_at(x) - span->start) / bin_secs);
          if (b >= mins.size()) break;
          dl->AddLine(ImVec2(x + 0.5f, mid - std::clamp(maxs[b], -1.0f, 1.0f) * half),
                      ImVec2(x + 0.5f, mid - std::clamp(mins[b], -1.0f, 1.0f) * half + 1), ap::im(wave));
        }
      }
      if (x1 - x0 > 40)
        layout_text(dl, ImRect(std::max(x0, r.x0) + 5, body.y0, x1 - 4, hb),
                    live_on ? t.name + "  \u00b7  recording" : t.name, 10.5f, rgb(0x14, 0x10, 0x10));
      ap::stroke_inside(dl, body, kRed, 3);
    }
    if (!live_on && !drawn) view.view_until = 0;
  }
  // Armed tracks without live audio: a red band from the recording's start
  // to the playhead.
  if (app.arrange.record_start) {
    for (size_t i = 0; i < project.tracks.size(); ++i) {
      const Track& t = project.tracks[i];
      if (!t.armed) continue;
      if (t.kind == TrackKind::audio && live_on && view.peaks.count(t.id)) continue;
      const float y0 = f.rows.row_top(i);
      const Box b{f.view.x_of(*app.arrange.record_start), y0 + 2, f.view.x_of(app.status.position),
                  y0 + app.track_h - 2};
      if (b.x1 <= b.x0) continue;
      ap::fill(dl, b, Color{61, 21, 18, 71}, 3);
      ap::stroke_inside(dl, b, kRed, 3);
    }
  }
  dl->PopClipRect();
}

}  // namespace vornell
