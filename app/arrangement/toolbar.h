#pragma once
// The arrangement's corner toolbar (add track, tempo-lane switch, cut tool,
// snap and grid), and the overlays drawn last: the undo toast.
#include <optional>
#include <string>
#include <utility>

namespace vornell {

class App;
struct ArrangeFrame;

// Opacity of the undo toast `age` seconds after it was set: 1 until its last
// 0.4 s, then fading; none once it is older than 4 s (it is then dropped).
std::optional<float> undo_toast_opacity(double age);

// The tempo-lane switch stores the opposite of what it showed, leaving the
// automatic mode.
uint8_t tempo_lane_mode_after_click(bool shown);

void draw_corner_toolbar(App& app, const ArrangeFrame& f);
void draw_undo_toast(App& app, const ArrangeFrame& f);

}  // namespace vornell
