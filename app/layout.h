#pragma once
// The main window's layout, drawn once per frame: the transport bar, the left
// panel, the arrangement, the lower dock, the assistant column and the status
// strip, with the splitters that resize them. Panels still to come are drawn
// as empty regions of their size and colour.
#include <string_view>

#include "app/layout_math.h"

namespace vornell {

class App;

// The layout input of the App's panel state this frame.
LayoutInput layout_input(const App& app);

// Lays out and draws the window below `top` (the menu bar's height).
void draw_layout(App& app, float top);

// The panel actions the layout owns ("sounds", "files", "lower_fold",
// "lower_full", "inspector", "assistant", "palette", "shortcuts"); true when
// the id was one of them.
bool run_layout_action(App& app, std::string_view id);

}  // namespace vornell
