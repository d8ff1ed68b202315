#pragma once
// The window shell: a GLFW window with an OpenGL 3.3 context, the toolkit's
// GLFW and OpenGL back ends, and the frame loop with its pacing. It reads the
// back buffer for screenshots before the swap.
#include <functional>
#include <memory>
#include <string>

#include "app/gui_context.h"
#include "engine/core/result.h"

namespace vornell {

struct WindowOptions {
  std::string title = "Vornell";
  float width = 1600, height = 1000;          // points
  float min_width = 1024, min_height = 540;   // points
};

// A window size within sane bounds: at least the minimum, at most 16384
// points, the default for a size that is not a finite number.
std::pair<float, float> clamp_window_size(float width, float height, const WindowOptions& defaults);

struct ShellCallbacks {
  // Once the window, its context and the toolkit exist.
  std::function<void(std::shared_ptr<GuiContext>)> create;
  // Once per frame, between the toolkit's new frame and its render.
  std::function<void()> frame;
  // Once when the window closes.
  std::function<void()> exit;
};

// Runs the window until it closes. An error sentence when no window could be
// opened.
Status run_gui_shell(const WindowOptions& options, ShellCallbacks callbacks);

}  // namespace vornell
