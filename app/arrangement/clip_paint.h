#pragma once
// Painters the clip lanes share with the clip editors: a waveform from
// precomputed peaks, a clip's fades and handles, crossfade curves and the
// scissors of the cut tool. The arithmetic is in plain functions; painting
// adds their result to the draw list.
#include <memory>
#include <vector>

#include <imgui.h>

#include "app/arrangement/arrange_state.h"
#include "app/layout_math.h"
#include "panels/theme.h"

namespace vornell {

std::shared_ptr<const PeakLevels> build_peak_levels(PeakData base);

struct WaveColumn {
  float x = 0, top = 0, bottom = 0;
};

// One column per pixel of the target inside the visible rectangle (both
// ends included): the min/max of the peak entries its source slice touches,
// scaled by the gain and clamped to -1..1; a column under 1 px becomes a
// 1 px line. Empty when the duration or span is not positive, there are no
// peaks, or the target is narrower than 1 px.
std::vector<WaveColumn> waveform_columns(const Box& target, const Box& visible, const PeakData& peaks,
                                         double duration, double start, double span, float gain);

// The same, from the level of detail that suits the zoom.
std::vector<WaveColumn> waveform_columns(const Box& target, const Box& visible, const PeakLevels& peaks,
                                         double duration, double start, double span, float gain);

void paint_waveform(ImDrawList* dl, const std::vector<WaveColumn>& columns, Color color);

// Fade ramps of a clip rectangle, with their handles when asked; handle
// centres are kept within L + 4 .. R - 4.
struct FadeHandles {
  float fade_in_x = 0, fade_out_x = 0, y = 0;
};
FadeHandles fade_handle_positions(const Box& clip_rect, double fade_in, double fade_out, double pps);
void paint_clip_fades(ImDrawList* dl, const Box& clip_rect, const Clip& clip, double pps, bool handles);

// 25 points of a crossfade curve over the rectangle, k = 0 .. 24.
std::vector<ImVec2> crossfade_curve_points(const Box& rect, bool curved, bool rising);

void paint_scissors(ImDrawList* dl, float x, float y);

}  // namespace vornell
