#include "app/shell.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/window_icon.h"
#include "engine/core/log.h"
#include "panels/theme.h"

namespace vornell {

namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : "unknown error"; }

GuiContext* gui_of(GLFWwindow* window) { return static_cast<GuiContext*>(glfwGetWindowUserPointer(window)); }

void on_key(GLFWwindow* window, int key, int, int action, int mods) {
  GuiContext* gui = gui_of(window);
  gui->input().key_event(key, action, mods);
  gui->request_repaint();
}

void on_char(GLFWwindow* window, unsigned int c) {
  GuiContext* gui = gui_of(window);
  gui->input().char_event(c);
  gui->request_repaint();
}

void on_drop(GLFWwindow* window, int count, const char** paths) {
  GuiContext* gui = gui_of(window);
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i)
    if (paths[i]) list.emplace_back(paths[i]);
  gui->add_dropped_files(std::move(list));
  gui->request_repaint();
}

float monitor_scale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  float sx = 1, sy = 1;
  if (monitor) glfwGetMonitorContentScale(monitor, &sx, &sy);
  float s = std::max(sx, sy);
  return std::isfinite(s) ? std::clamp(s, 0.5f, 4.0f) : 1.0f;
}

// The back buffer of the frame just drawn, top row first, opaque.
WindowImage read_back_buffer(int width, int height) {
  auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> row(stride);
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = pixels->data() + y * stride;
    uint8_t* b = pixels->data() + (height - 1 - y) * stride;
    std::copy(a, a + stride, row.data());
    std::copy(b, b + stride, a);
    std::copy(row.data(), row.data() + stride, b);
  }
  for (size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  WindowImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.pixels = std::move(pixels);
  return image;
}

// Which OpenGL renderer draws the window, on standard error.
void report_renderer() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::string name = renderer ? renderer : "an unknown renderer";
  bool software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
                  name.find("swrast") != std::string::npos;
  log_line("drawing with " + name + " (OpenGL " + (version ? version : "?") + ", " +
           (software ? "cpu" : "gpu") + ")");
}

}  // namespace

std::pair<float, float> clamp_window_size(float width, float height, const WindowOptions& d) {
  if (!std::isfinite(width) || !std::isfinite(height)) return {d.width, d.height};
  return {std::clamp(width, d.min_width, 16384.0f), std::clamp(height, d.min_height, 16384.0f)};
}

Status run_gui_shell(const WindowOptions& options, ShellCallbacks callbacks) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return fail("cannot start the window system: " + g_glfw_error);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_ALPHA_BITS, 0);
  const float scale = monitor_scale();
  auto [w_pt, h_pt] = clamp_window_size(options.width, options.height, options);
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(std::lround(w_pt * scale)),
                                        static_cast<int>(std::lround(h_pt * scale)), options.title.c_str(), nullptr,
                                        nullptr);
  if (!window) {
    std::string error = "cannot open the window: " + g_glfw_error;
    glfwTerminate();
    return fail(error);
  }
  glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(options.min_width * scale)),
                          static_cast<int>(std::lround(options.min_height * scale)), GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (auto icon = load_window_icon()) {
    GLFWimage image{static_cast<int>(icon->width), static_cast<int>(icon->height), icon->rgba.data()};
    glfwSetWindowIcon(window, 1, &image);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  report_renderer();

  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  // Keys and characters go through the input layer, which hands them on.
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetDropCallback(window, on_drop);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  auto gui = std::make_shared<GuiContext>();
  gui->set_ui_thread();
  gui->set_imgui(ctx);
  gui->set_pixels_per_point(scale);
  gui->set_title(options.title);
  gui->input().set_context(ctx);
  gui->set_waker([] { glfwPostEmptyEvent(); });
  glfwSetWindowUserPointer(window, gui.get());
  if (callbacks.create) callbacks.create(gui);

  std::string shown_title = options.title;
  double last = glfwGetTime();
  bool first = true;
  const Color clear = theme::window_fill;
  while (!glfwWindowShouldClose(window) && !gui->close_requested()) {
    if (!first) {
      std::optional<double> wait = gui->seconds_until_frame();
      if (!wait) glfwWaitEvents();
      else if (*wait > 0) glfwWaitEventsTimeout(*wait);
      else glfwPollEvents();
      if (glfwWindowShouldClose(window)) break;
    } else {
      glfwPollEvents();
      first = false;
    }
    if (gui->title() != shown_title) {
      shown_title = gui->title();
      glfwSetWindowTitle(window, shown_title.c_str());
    }
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    const double now = glfwGetTime();
    gui->begin_frame(now, now - last, static_cast<float>(fb_w), static_cast<float>(fb_h));
    last = now;
    gui->input().begin_frame(ctx);

    auto started = std::chrono::steady_clock::now();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    if (callbacks.frame) callbacks.frame();
    ImGui::Render();
    const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    gui->set_previous_frame_cpu(cpu);

    if (fb_w > 0 && fb_h > 0) {
      glViewport(0, 0, fb_w, fb_h);
      glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      auto shots = gui->take_screenshot_requests();
      if (!shots.empty()) {
        WindowImage image = read_back_buffer(fb_w, fb_h);
        for (auto& shot : shots) shot->deliver(image);
      }
      glfwSwapBuffers(window);
    }
  }
  if (callbacks.exit) callbacks.exit();
  // Threads may still ask for frames; from now on nobody is woken.
  gui->set_waker(nullptr);
  glfwSetWindowUserPointer(window, nullptr);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx);
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

}  // namespace vornell
