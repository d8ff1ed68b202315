#pragma once
// The lane area right of the track headers: row backgrounds, the time grid,
// every clip, and what the pointer does there turned into engine commands.
#include "app/arrangement/arrangement.h"
#include "engine/model/project.h"
#include "panels/theme.h"

namespace vornell {

class App;

// A row's background; the selected track's row is lighter.
Color row_fill(TrackKind kind, bool selected);

void draw_clip_lanes(App& app, const ArrangeFrame& frame);

}  // namespace vornell
