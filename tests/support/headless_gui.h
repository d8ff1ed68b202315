#pragma once
// A toolkit context with the window's fonts and theme but no window and no
// renderer: frames are begun and ended by hand, input goes through the same
// input layer the window uses.
#include <imgui.h>

#include <memory>

#include "app/gui_context.h"
#include "panels/fonts.h"

namespace vornell::testing_support {

class HeadlessGui {
 public:
  explicit HeadlessGui(float width = 1600, float height = 1000) : width_(width), height_(height) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    install_fonts(ctx_, 1.0f, find_font_files());
    gui = std::make_shared<GuiContext>();
    gui->set_ui_thread();
    gui->set_imgui(ctx_);
    gui->input().set_context(ctx_);
  }
  ~HeadlessGui() {
    ImGui::SetCurrentContext(ctx_);
    if (in_frame_) ImGui::EndFrame();
    ImGui::DestroyContext(ctx_);
  }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  // Begins a frame `dt` seconds after the previous one.
  void begin(double dt = 1.0 / 60.0) {
    ImGui::SetCurrentContext(ctx_);
    time_ += dt;
    gui->begin_frame(time_, dt, width_, height_);
    gui->input().begin_frame(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = static_cast<float>(dt > 0 ? dt : 1e-4);
    ImGui::NewFrame();
    in_frame_ = true;
  }
  void end() {
    ImGui::Render();
    in_frame_ = false;
  }
  void resize(float w, float h) { width_ = w, height_ = h; }

  // A key pressed (and released) between two frames, as the shell reports it.
  void tap(int key, int mods = 0, unsigned int character = 0) {
    press(key, mods);
    if (character) gui->input().char_event(character);
    gui->input().key_event(key, GLFW_RELEASE, mods);
  }
  void press(int key, int mods = 0) {
    auto& in = gui->input();
    if (mods & GLFW_MOD_CONTROL) in.key_event(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, mods);
    if (mods & GLFW_MOD_SHIFT) in.key_event(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, mods);
    if (mods & GLFW_MOD_ALT) in.key_event(GLFW_KEY_LEFT_ALT, GLFW_PRESS, mods);
    in.key_event(key, GLFW_PRESS, mods);
  }
  void release_modifiers() {
    auto& in = gui->input();
    in.key_event(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, 0);
    in.key_event(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, 0);
    in.key_event(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, 0);
  }
  double time() const { return time_; }
  ImGuiContext* context() const { return ctx_; }

  std::shared_ptr<GuiContext> gui;

 private:
  ImGuiContext* ctx_ = nullptr;
  float width_, height_;
  double time_ = 0;
  bool in_frame_ = false;
};

}  // namespace vornell::testing_support
