#pragma once
// A headless toolkit frame with one full-size panel window, and a pointer the
// test moves and presses between frames.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "headless_gui.h"

namespace vornell::testing_support {

class PanelFrame {
 public:
  // One frame `dt` seconds after the previous one, with `draw` run inside
  // the panel window.
  void frame(const std::function<void()>& draw, double dt = 1.0 / 60.0) {
    ImGui::SetCurrentContext(gui.context());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = primary;
    io.MouseDown[1] = secondary;
    gui.begin(dt);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw();
    ImGui::End();
    gui.end();
  }
  // A press and release at `at`, a frame each.
  void click(ImVec2 at, const std::function<void()>& draw, double dt = 0.5) {
    pointer = at;
    primary = true;
    frame(draw, dt);
    primary = false;
    frame(draw, 1.0 / 60.0);
  }

  HeadlessGui gui;
  ImVec2 pointer{-1, -1};
  bool primary = false;
  bool secondary = false;
};

}  // namespace vornell::testing_support
