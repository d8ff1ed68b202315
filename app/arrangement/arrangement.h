#pragma once
// The arrangement: the timeline of tracks and clips drawn once per frame into
// the rectangle the window layout gives it.
#include <vector>

#include "app/arrangement/timeline.h"
#include "engine/tempo/tempo_map.h"

namespace vornell {

class App;

// Everything the painters of one frame share: the bands, the time mapping,
// the row layout and the project's tempo map. Built once per frame.
struct ArrangeFrame {
  Box area;
  ArrangeAreas areas;
  TimelineView view;
  RowLayout rows;
  RowMetrics metrics;
  bool tempo_lane = false;
  TempoMap map;
};

// Layout, fit, zoom and scroll, clamp, follow and record start of one frame
// (steps 1 to 7), changing the App's view fields; returns the frame.
ArrangeFrame prepare_arrange_frame(App& app, const Box& area);

// Draws the arrangement into `area` (called inside the layout's region).
void draw_arrangement(App& app, const Box& area);

}  // namespace vornell
